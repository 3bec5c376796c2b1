# Installation: cmake --install BUILD [--prefix PREFIX]
#
#   bin/tramuxm                           the tool
#   lib/tramuxm/libtramuxm.so             its plug-in, where the tool looks for it
#   lib/libtramuxm-player.so.*, .a        the library, shared (with its soname
#                                         links) and static
#   include/tramuxm/tramuxm.h             the library's C API
#   lib/pkgconfig/tramuxm.pc              pkg-config module tramuxm
#   lib/cmake/tramuxm/                    find_package(tramuxm CONFIG): targets
#                                         tramuxm::tramuxm (shared) and
#                                         tramuxm::tramuxm_static
#   share/man/man1/tramuxm.1              the tool's manual page
#
# The folders are those of GNUInstallDirs (lib may be lib64 or a multiarch
# folder).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TRAMUXM_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tramuxm)
set(TRAMUXM_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tramuxm)

# The tool and its plug-in. The tool finds the plug-in next to itself (as in
# the build folder) or, installed, in this folder relative to its own.
if(TARGET tramuxm_cli)
  file(RELATIVE_PATH TRAMUXM_PLUGIN_DIR_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/tramuxm)
  target_compile_definitions(tramuxm_cli PRIVATE TRAMUXM_PLUGIN_DIR_FROM_BIN="${TRAMUXM_PLUGIN_DIR_FROM_BIN}")
  install(TARGETS tramuxm_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET tramuxm_plugin)
  if(WIN32)
    # The DLL alone: nothing links the plug-in, so its import library stays out.
    install(FILES $<TARGET_FILE:tramuxm_plugin> DESTINATION ${TRAMUXM_PLUGIN_INSTALL_DIR})
  else()
    install(TARGETS tramuxm_plugin LIBRARY DESTINATION ${TRAMUXM_PLUGIN_INSTALL_DIR})
  endif()
endif()
install(FILES ${PROJECT_SOURCE_DIR}/man/tramuxm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The library (TRAMUXM_LIBRARY_TARGETS, from library/CMakeLists.txt), its
# header and its CMake package.
if(TARGET tramuxm_player)  # WebAssembly has none
  set_target_properties(tramuxm_player PROPERTIES EXPORT_NAME tramuxm)
endif()
set_target_properties(tramuxm_player_static PROPERTIES EXPORT_NAME tramuxm_static)
set(TRAMUXM_EXTRA_INCLUDES)
if(NOT CMAKE_INSTALL_INCLUDEDIR STREQUAL "include")
  # The targets name include/ for installed headers already.
  set(TRAMUXM_EXTRA_INCLUDES INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()
install(TARGETS ${TRAMUXM_LIBRARY_TARGETS}
  EXPORT tramuxmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ${TRAMUXM_EXTRA_INCLUDES})
install(FILES ${PROJECT_SOURCE_DIR}/include/tramuxm/tramuxm.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tramuxm)

install(EXPORT tramuxmTargets
  NAMESPACE tramuxm::
  FILE tramuxmTargets.cmake
  DESTINATION ${TRAMUXM_CMAKE_INSTALL_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tramuxmConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/tramuxmConfig.cmake
  INSTALL_DESTINATION ${TRAMUXM_CMAKE_INSTALL_DIR})
# Compatible as far as the soname is (library/CMakeLists.txt).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/tramuxmConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${TRAMUXM_COMPATIBILITY})
install(FILES
  ${PROJECT_BINARY_DIR}/package/tramuxmConfig.cmake
  ${PROJECT_BINARY_DIR}/package/tramuxmConfigVersion.cmake
  DESTINATION ${TRAMUXM_CMAKE_INSTALL_DIR})

# pkg-config module. Its prefix is the one installed to (cmake --install
# --prefix may differ from the configured one), so the file is written at
# install time, from a template whose folders below the prefix are filled in
# now. Each install writes its own copy first: installs may run at once.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(TRAMUXM_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(TRAMUXM_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(TRAMUXM_PC_DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(TRAMUXM_PC_DESTINATION "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# The static library's needs (library/CMakeLists.txt), for pkg-config --static.
find_package(Threads REQUIRED)
set(TRAMUXM_PC_LIBS_PRIVATE)
foreach(runtime ${TRAMUXM_STATIC_RUNTIME})
  string(APPEND TRAMUXM_PC_LIBS_PRIVATE " -l${runtime}")
endforeach()
if(EMSCRIPTEN)
  # One thread there: no -pthread (library/CMakeLists.txt).
elseif(CMAKE_THREAD_LIBS_INIT)
  string(APPEND TRAMUXM_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
elseif(CMAKE_USE_PTHREADS_INIT)
  string(APPEND TRAMUXM_PC_LIBS_PRIVATE " -pthread")
endif()
string(STRIP "${TRAMUXM_PC_LIBS_PRIVATE}" TRAMUXM_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tramuxm.pc.in ${PROJECT_BINARY_DIR}/package/tramuxm.pc.in @ONLY)
install(CODE "
  file(READ \"${PROJECT_BINARY_DIR}/package/tramuxm.pc.in\" tramuxm_pc)
  get_filename_component(tramuxm_prefix \"\${CMAKE_INSTALL_PREFIX}\" ABSOLUTE)
  string(REPLACE \"%PREFIX%\" \"\${tramuxm_prefix}\" tramuxm_pc \"\${tramuxm_pc}\")
  string(RANDOM LENGTH 16 tramuxm_pc_tag)
  set(tramuxm_pc_file \"${PROJECT_BINARY_DIR}/package/tramuxm-\${tramuxm_pc_tag}.pc\")
  file(WRITE \"\${tramuxm_pc_file}\" \"\${tramuxm_pc}\")
  file(INSTALL DESTINATION \"${TRAMUXM_PC_DESTINATION}\" TYPE FILE RENAME tramuxm.pc FILES \"\${tramuxm_pc_file}\")
  file(REMOVE \"\${tramuxm_pc_file}\")
")
