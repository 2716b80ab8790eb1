# Cross build for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64),
# its tests run under wine (Debian: wine, wine64).
#
#   cmake --preset windows            (or -DCMAKE_TOOLCHAIN_FILE=this file)
#
# The executable links its C and C++ runtimes statically, so mavo.exe needs
# nothing beside it but the DLLs that come with Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model where there is a choice: GoogleTest needs std::mutex,
# which the win32 model of GCC 12 lacks.  CMAKE_CXX_COMPILER given on the
# command line wins; the other tools are taken from beside it.
set(MAVO_MINGW_PREFIX x86_64-w64-mingw32)
if(NOT CMAKE_CXX_COMPILER)
  find_program(CMAKE_CXX_COMPILER NAMES ${MAVO_MINGW_PREFIX}-g++-posix ${MAVO_MINGW_PREFIX}-g++
               PATHS /usr/bin)
  if(NOT CMAKE_CXX_COMPILER)
    set(MAVO_TOOLCHAIN_MISSING "no ${MAVO_MINGW_PREFIX}-g++: install g++-mingw-w64-x86-64")
    return()
  endif()
endif()
get_filename_component(MAVO_MINGW_BIN ${CMAKE_CXX_COMPILER} DIRECTORY)
find_program(CMAKE_C_COMPILER NAMES ${MAVO_MINGW_PREFIX}-gcc-posix ${MAVO_MINGW_PREFIX}-gcc
             HINTS ${MAVO_MINGW_BIN})
find_program(CMAKE_RC_COMPILER NAMES ${MAVO_MINGW_PREFIX}-windres HINTS ${MAVO_MINGW_BIN})

# What runs the programs of this build on the build machine: wine, in a
# prefix of the build's own.
include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)

# Libraries and headers come from the cross sysroot only; programs run on
# the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MAVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# printf and friends: MinGW-w64's own C99 implementation rather than that of
# msvcrt.dll, whatever the compiler's default (libstdc++ asks for it too).
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
# No link time in the PE header: two builds of one source give one mavo.exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
