# Crafted-file tests read through a KYR_Object stream, which needs the host object model.
target_link_libraries(test_${area} PRIVATE tramuxm_kyr)
