# wine as the emulator of a Windows build (the toolchain file includes this).
# Every program of the build runs in the build's own wine prefix,
# build/windows/wine-prefix, which tests/windows makes and keeps up (the
# fixture windows.wine-prefix): the unit tests' listing, run by ctest before
# any test, finds it too.  No window and no Mono or Gecko installer prompt.
#
# env(1) execs wine in its own process, so that a test which kills the tool
# (faults.killed-at-random) kills the program itself, not a parent of it.
find_program(MAVO_WINE wine)
if(NOT MAVO_WINE)
  set(MAVO_TOOLCHAIN_MISSING "no wine: install wine and wine64")
  return()
endif()
find_program(MAVO_ENV env)
mark_as_advanced(MAVO_ENV)
set(MAVO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${MAVO_ENV} -u DISPLAY -u WAYLAND_DISPLAY
    WINEPREFIX=${MAVO_WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml="
    ${MAVO_WINE})
