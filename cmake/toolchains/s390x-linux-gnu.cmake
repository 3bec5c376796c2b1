# s390x Linux with Debian's cross compiler (package g++-s390x-linux-gnu);
# programs built here run under qemu-user (package qemu-user), which ctest
# and the scripts use through CMAKE_CROSSCOMPILING_EMULATOR.
#   cmake -S . -B build-s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
# The prefixes of CMAKE_PREFIX_PATH (a tramuxm installed for this target)
# are roots too: packages are found there and in the target's root, never
# among this machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
