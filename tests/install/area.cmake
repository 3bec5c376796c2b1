# test_install installs this build into a scratch prefix with cmake --install
# and uses the result as a program outside the tree would: the files, the
# pkg-config module and the CMake package (building the examples with them),
# the library's exports and soname, and the installed tool with its plug-in.
include(GNUInstallDirs)
foreach(target tramuxm_cli tramuxm_plugin tramuxm_player tramuxm_player_static)
  if(TARGET ${target})
    add_dependencies(test_${area} ${target})
  endif()
endforeach()
# The examples are built with this build's compilers and flags (-m32, the
# sanitizers), warnings as errors.
set(install_test_extra_flags "")
if(TRAMUXM_SANITIZE)
  set(install_test_extra_flags "-fsanitize=address,undefined")
endif()
target_compile_definitions(test_${area} PRIVATE
  INSTALL_TEST_CMAKE="${CMAKE_COMMAND}"
  INSTALL_TEST_CONFIG="$<CONFIG>"
  INSTALL_TEST_CC="${CMAKE_C_COMPILER}"
  INSTALL_TEST_CXX="${CMAKE_CXX_COMPILER}"
  INSTALL_TEST_CFLAGS="${CMAKE_C_FLAGS} ${install_test_extra_flags}"
  INSTALL_TEST_CXXFLAGS="${CMAKE_CXX_FLAGS} ${install_test_extra_flags}"
  INSTALL_TEST_LDFLAGS="${install_test_extra_flags}"
  INSTALL_TEST_SANITIZE=$<BOOL:${TRAMUXM_SANITIZE}>
  INSTALL_TEST_TOOLCHAIN="${CMAKE_TOOLCHAIN_FILE}"
  INSTALL_TEST_EMULATOR="$<JOIN:${CMAKE_CROSSCOMPILING_EMULATOR}, >"
  INSTALL_TEST_HAVE_TOOL=$<TARGET_EXISTS:tramuxm_cli>
  INSTALL_TEST_BINDIR="${CMAKE_INSTALL_BINDIR}"
  INSTALL_TEST_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  INSTALL_TEST_INCLUDEDIR="${CMAKE_INSTALL_INCLUDEDIR}"
  INSTALL_TEST_MANDIR="${CMAKE_INSTALL_MANDIR}"
  INSTALL_TEST_VERSION="${PROJECT_VERSION}"
  INSTALL_TEST_SOVERSION="${TRAMUXM_SOVERSION}")
