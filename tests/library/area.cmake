# test_library drives the C API of include/tramuxm/tramuxm.h as a program that
# links the static library does; some tests compare with the tramuxm tool's
# output, so the tool and its plug-in are built first when they are part of
# the build. (The static library brings threads with it, as it does to any
# program.)
target_link_libraries(test_${area} PRIVATE tramuxm_player_static)
target_include_directories(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/include)
if(TARGET tramuxm_cli)
  add_dependencies(test_${area} tramuxm_cli)
  target_compile_definitions(test_${area} PRIVATE TRAMUXM_HAVE_CLI=1)
endif()
if(TARGET tramuxm_plugin)
  add_dependencies(test_${area} tramuxm_plugin)
endif()
