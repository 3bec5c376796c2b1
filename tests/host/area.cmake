# test_host: the host object model and the host stand-in, with a tiny plug-in
# that the stand-in loads through dlopen.
target_link_libraries(test_${area} PRIVATE tramuxm_host)

add_library(test_host_plugin MODULE ${CMAKE_CURRENT_LIST_DIR}/plugin/counter_plugin.cpp)
set_target_properties(test_host_plugin PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_libraries(test_host_plugin PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tramuxm_kyr>")
target_link_options(test_host_plugin PRIVATE -Wl,--no-undefined)
add_dependencies(test_${area} test_host_plugin)
target_compile_definitions(test_${area} PRIVATE
  TEST_HOST_PLUGIN="$<TARGET_FILE:test_host_plugin>")
