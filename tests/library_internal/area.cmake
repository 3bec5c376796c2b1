# test_library_internal checks the library's own parts (library_internal::)
# below the C API. test_library links the static library, whose object keeps
# only the tramuxm_ functions global, so these link the library's sources.
target_link_libraries(test_${area} PRIVATE tramuxm_api)
