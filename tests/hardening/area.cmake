# The plug-in fuzzer's inputs are replayed against the plug-in library through
# the host stand-in, when both are part of the build.
if(TARGET tramuxm_host AND TARGET tramuxm_plugin)
  target_link_libraries(test_${area} PRIVATE tramuxm_host ${CMAKE_DL_LIBS})
  add_dependencies(test_${area} tramuxm_plugin)
  target_compile_definitions(test_${area} PRIVATE TRAMUXM_PLUGIN_PATH="$<TARGET_FILE:tramuxm_plugin>")
endif()
