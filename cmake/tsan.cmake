# ThreadSanitizer build (scripts/tsan.sh configures it): everything compiled
# and linked with -fsanitize=thread, so that the tests in which players render
# side by side in threads report any data race between them.
option(TRAMUXM_TSAN "Build with ThreadSanitizer" OFF)
if(TRAMUXM_TSAN)
  if(TRAMUXM_SANITIZE)
    message(FATAL_ERROR "TRAMUXM_TSAN and TRAMUXM_SANITIZE cannot be combined: ThreadSanitizer excludes AddressSanitizer")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=thread)
endif()
