# The compile options of this project's own targets. They are set on each
# target, never with add_compile_options, so that they hold where another
# project adds tramuxm with add_subdirectory or FetchContent, and stay off
# that project's own targets.
#
# The output is bit-exact only when every float operation is rounded as
# written: no fused multiply-add (GCC fuses on AArch64, s390x and x86-64-v3
# unless told not to), no fast-math, no x87 extended precision, and no SLP
# vectorizer (GCC 12 drops a float rounding when it pairs double->float->double
# conversions). A build from these sources with other tools must keep exactly
# these: IEEE single and double precision, rounded to nearest, no contraction,
# no reassociation.

function(tramuxm_target_options target)
  if(MSVC)
    # /fp:precise: no contraction (since Visual Studio 2022, only /fp:contract
    # fuses) and no reassociation; SSE2 is the x64 default.
    target_compile_options(${target} PRIVATE /W4 /fp:precise)
    return()
  endif()
  target_compile_options(${target} PRIVATE -Wall -Wextra -ffp-contract=off -fno-fast-math)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-tree-slp-vectorize)
  endif()
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86_64|AMD64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
  endif()
endfunction()

# Every target defined in `dir` or below it, but not in folders outside this
# project's sources (GoogleTest built from /usr/src in the 32-bit build).
function(tramuxm_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${subdir}" NORMALIZE inside)
    if(inside)
      tramuxm_collect_targets(${subdir} below)
      list(APPEND targets ${below})
    endif()
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once at the end of the top-level list file: every compiled target of
# the project gets the options.
function(tramuxm_apply_target_options)
  tramuxm_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      tramuxm_target_options(${target})
    endif()
  endforeach()
endfunction()
