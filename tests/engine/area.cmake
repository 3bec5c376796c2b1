# The sequencer releases discarded songs through the XM reader, which reads
# through host streams: the sanitizer build's type checks need the host
# object model.
target_link_libraries(test_${area} PRIVATE tramuxm_kyr)
