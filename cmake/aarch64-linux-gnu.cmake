# Cross build for Linux on 64-bit ARM (Debian: g++-aarch64-linux-gnu).
#
#   cmake --preset arm64              (or -DCMAKE_TOOLCHAIN_FILE=this file)
#
# The executable is linked statically, so the one file runs on the board
# without the ARM C and C++ runtimes beside it; on another machine,
# qemu-aarch64 (Debian: qemu-user) runs it as it stands.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# CMAKE_CXX_COMPILER given on the command line wins; the C compiler is
# taken from beside it.
set(MAVO_ARM64_PREFIX aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${MAVO_ARM64_PREFIX}-g++ PATHS /usr/bin REQUIRED)
get_filename_component(MAVO_ARM64_BIN ${CMAKE_CXX_COMPILER} DIRECTORY)
find_program(CMAKE_C_COMPILER NAMES ${MAVO_ARM64_PREFIX}-gcc HINTS ${MAVO_ARM64_BIN})

# Libraries and headers come from the cross sysroot only; programs run on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MAVO_ARM64_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
