# Builds for another Debian architecture with Debian's cross compiler
# (QUORVEL_CROSS_TRIPLET, such as s390x-linux-gnu), for running under qemu-user with
# "-L /usr/TRIPLET", where that machine's shared libraries lie. scripts/cross-test sets it
# up; by hand:
#   cmake -B build/cross-s390x -DCMAKE_TOOLCHAIN_FILE=tests/cross/toolchain.cmake \
#     -DQUORVEL_CROSS_TRIPLET=s390x-linux-gnu -DQUORVEL_ALWAYS_STATIC=ON
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${QUORVEL_CROSS_TRIPLET}")
set(CMAKE_C_COMPILER ${QUORVEL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVEL_CROSS_TRIPLET}-g++)
# CMake's checks build programs with this file too, and need the triplet there.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_CROSS_TRIPLET)

# Libraries and headers of the target alone; programs of this machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
