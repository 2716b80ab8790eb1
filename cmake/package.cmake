# What `cmake --install` puts where, and the Debian package that
# `cpack -G DEB` makes of the same files.
include(GNUInstallDirs)

install(TARGETS mavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/mavo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME mavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "MAVO authors")
set(CPACK_PACKAGE_CONTACT "MAVO authors <mavo@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://mavo.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "track reports, cue sheet and clip batch from a CD table of contents")
# Wrapped by hand: the Debian control file keeps the lines as they are.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "mavo reads the table of contents of a CD written disc-at-once, as a\n"
    "text listing made by another program, and writes four DOS text files\n"
    "beside it: a track report with every track's sector range, size and\n"
    "time; an audio-track report counted from the first audio track; a\n"
    "disc-at-once cue sheet with one image file for each run of like tracks;\n"
    "and a DOS batch file of clip commands that cut those image files out\n"
    "of the disc.")
# The package ships the tool, not its debug information.
set(CPACK_STRIP_FILES ON)

if(NOT WIN32)
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_DEBIAN_PACKAGE_NAME mavo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MAVO authors <mavo@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The architecture comes from `dpkg --print-architecture`.  The exact library
# versions come from dpkg-shlibdeps where it is installed (package dpkg-dev).
find_program(MAVO_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(MAVO_DPKG_SHLIBDEPS)
if(MAVO_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
