target_link_libraries(test_${area} PRIVATE tramuxm_host tramuxm_kyr ${CMAKE_DL_LIBS})
add_dependencies(test_${area} tramuxm_plugin)
add_test(NAME plugin_exports COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/player/check_exports.sh $<TARGET_FILE:tramuxm_plugin>)
