# Cross build for Linux on 64-bit ARM (Debian: g++-aarch64-linux-gnu), its
# tests run under qemu-aarch64 (Debian: qemu-user).
#
#   cmake --preset arm64              (or -DCMAKE_TOOLCHAIN_FILE=this file)
#
# The executable is linked statically, so the one file runs on the board
# without the ARM C and C++ runtimes beside it; the unit tests link them
# dynamically, and qemu finds them in the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# CMAKE_CXX_COMPILER given on the command line wins; the C compiler is
# taken from beside it.
set(MAVO_ARM64_PREFIX aarch64-linux-gnu)
if(NOT CMAKE_CXX_COMPILER)
  find_program(CMAKE_CXX_COMPILER NAMES ${MAVO_ARM64_PREFIX}-g++ PATHS /usr/bin)
  if(NOT CMAKE_CXX_COMPILER)
    set(MAVO_TOOLCHAIN_MISSING "no ${MAVO_ARM64_PREFIX}-g++: install g++-aarch64-linux-gnu")
    return()
  endif()
endif()
get_filename_component(MAVO_ARM64_BIN ${CMAKE_CXX_COMPILER} DIRECTORY)
find_program(CMAKE_C_COMPILER NAMES ${MAVO_ARM64_PREFIX}-gcc HINTS ${MAVO_ARM64_BIN})

# What runs the programs of this build on the build machine.
find_program(MAVO_QEMU_AARCH64 qemu-aarch64)
if(NOT MAVO_QEMU_AARCH64)
  set(MAVO_TOOLCHAIN_MISSING "no qemu-aarch64: install qemu-user")
  return()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${MAVO_QEMU_AARCH64} -L /usr/${MAVO_ARM64_PREFIX})

# Libraries and headers come from the cross sysroot only; programs run on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MAVO_ARM64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
