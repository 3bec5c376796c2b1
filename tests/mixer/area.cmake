# The fast-path tests load corpus modules through the host stream classes.
target_link_libraries(test_${area} PRIVATE tramuxm_kyr)
