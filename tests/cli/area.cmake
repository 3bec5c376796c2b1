# test_cli runs the built tramuxm executable (and the plug-in next to it), and
# checks the song-length scan and the raw sample conversion directly. It reads
# audio files back with libsndfile, writes archives with libarchive, parses JSON, and drives the plug-in itself
# to compare floats.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEST_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(TEST_ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(nlohmann_json 3 REQUIRED CONFIG)
target_link_libraries(test_${area} PRIVATE tramuxm_api tramuxm_host PkgConfig::TEST_SNDFILE PkgConfig::TEST_ARCHIVE
  nlohmann_json::nlohmann_json util)
if(TARGET tramuxm_cli)
  add_dependencies(test_${area} tramuxm_cli)
endif()
if(TARGET tramuxm_plugin)
  add_dependencies(test_${area} tramuxm_plugin)
endif()
# The order of play's list is checked on the class itself.
target_sources(test_${area} PRIVATE ${PROJECT_SOURCE_DIR}/cli/playlist.cpp)
# A libsndfile that writes WAV and FLAC only (stub-sndfile/libsndfile.so.1),
# which the tool loads in place of the real one through LD_LIBRARY_PATH.
enable_language(C)
add_library(test_stub_sndfile SHARED ${CMAKE_CURRENT_LIST_DIR}/stub/sndfile_stub.c)
target_include_directories(test_stub_sndfile PRIVATE $<TARGET_PROPERTY:PkgConfig::TEST_SNDFILE,INTERFACE_INCLUDE_DIRECTORIES>)
set_target_properties(test_stub_sndfile PROPERTIES
  OUTPUT_NAME sndfile
  SUFFIX ".so.1"
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/stub-sndfile)
add_dependencies(test_${area} test_stub_sndfile)
