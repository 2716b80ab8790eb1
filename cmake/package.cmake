# What `cmake --install` puts where and, in a build for the Debian package
# (MAVO_PACKAGE, the `package` preset), the package that cpack makes.
#
# Every build installs the tool and its manual page.  The package build
# installs them as Debian lays a package out: the manual page gzipped, the
# licence as /usr/share/doc/mavo/copyright in Debian's machine-readable
# format, and doc/changelog as changelog.gz beside it, and the web page in
# one file as /usr/share/mavo/mavo.html; its tool links the C
# and C++ runtimes dynamically, is built with Debian's hardening flags and
# is stripped, and its Depends come from the libraries that it links.
include(GNUInstallDirs)

option(MAVO_PACKAGE "Build for the Debian package (the package preset)" OFF)

install(TARGETS mavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT MAVO_PACKAGE)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/mavo.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  return()
endif()

if(MAVO_STATIC)
  message(FATAL_ERROR "MAVO_PACKAGE: a Debian package links its libraries "
                      "dynamically; turn MAVO_STATIC off")
endif()

# The hardening that Debian's build flags give (dpkg-buildflags, with
# bindnow); position-independent executables are the compiler's default.
# _FORTIFY_SOURCE needs the optimiser, which a Debug build lacks.
foreach(target mavo_core mavo_main mavo)
  target_compile_options(${target} PRIVATE -fstack-protector-strong)
  target_compile_definitions(${target} PRIVATE
                             $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endforeach()
target_link_options(mavo PRIVATE LINKER:-z,relro LINKER:-z,now)
# The compilers' names and versions, which the C runtime's start-up files
# bring in whatever the compile flags, go from the installed tool, as
# Debian's own strip step does.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:mavo>\"
  COMMAND_ERROR_IS_FATAL ANY)")

# The documentation files, gzipped as Debian wants them: at the highest
# level and without a name or a time stamp, so the bytes are the same at
# every build.
find_program(MAVO_GZIP gzip REQUIRED)
mark_as_advanced(MAVO_GZIP)
set(MAVO_PACKAGE_DOC_DIR ${PROJECT_BINARY_DIR}/package-doc)
function(mavo_gzipped source name)
  set(copy ${MAVO_PACKAGE_DOC_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${MAVO_GZIP} -9nf ${copy}
                     DEPENDS ${source}
                     VERBATIM)
endfunction()
set(MAVO_MAN_GZ ${MAVO_PACKAGE_DOC_DIR}/mavo.1.gz)
set(MAVO_CHANGELOG_GZ ${MAVO_PACKAGE_DOC_DIR}/changelog.gz)
mavo_gzipped(${PROJECT_SOURCE_DIR}/doc/mavo.1 mavo.1)
mavo_gzipped(${PROJECT_SOURCE_DIR}/doc/changelog changelog)
add_custom_target(mavo_package_doc ALL DEPENDS ${MAVO_MAN_GZ} ${MAVO_CHANGELOG_GZ})

# The copyright file: LICENSE's permission text under the machine-readable
# header, every line indented by one space and an empty one written " .".
# Debian's short name for this licence is Expat.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE mavo_license)
string(FIND "${mavo_license}" "Permission is hereby granted" mavo_permission_at)
if(mavo_permission_at LESS 0)
  message(FATAL_ERROR "LICENSE: no permission text")
endif()
string(SUBSTRING "${mavo_license}" ${mavo_permission_at} -1 mavo_license)
string(STRIP "${mavo_license}" mavo_license)
string(REPLACE "\n\n" "\n.\n" mavo_license "${mavo_license}")
string(REPLACE "\n" "\n " mavo_license "${mavo_license}")
# The page carries, beside the tool, the zip library fflate and the
# WebAssembly runtime and C library of emscripten, under the same licence.
file(WRITE ${MAVO_PACKAGE_DOC_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: mavo
Upstream-Contact: MAVO authors <mavo@example.org>
Source: https://mavo.example.org/

Files: *
Copyright: 2026 MAVO authors
License: Expat

Files: usr/share/mavo/mavo.html
Copyright: 2026 MAVO authors
 2026 Arjun Barrett (fflate, the page's zip library)
 2010-2022 The Emscripten Authors (the WebAssembly runtime and its C library)
License: Expat

License: Expat
 ${mavo_license}
")

install(FILES ${MAVO_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The web page in one file, as /usr/share/mavo/mavo.html: the same on every
# architecture, it is built once, by the wasm preset in its own build tree,
# and taken from there as an input of the package like the files of doc/
# (the package preset names build/wasm/mavo.html).  The package build never
# runs another build: the wasm workflow runs first.
set(MAVO_PAGE_HTML "" CACHE FILEPATH
    "The page in one file, from the wasm build, for /usr/share/mavo/mavo.html")
if(NOT EXISTS "${MAVO_PAGE_HTML}")
  message(FATAL_ERROR "MAVO_PAGE_HTML: no page in one file at '${MAVO_PAGE_HTML}': "
                      "build it first with `cmake --workflow --preset wasm` "
                      "(tests/all-platforms runs wasm before package)")
endif()
install(FILES ${MAVO_PAGE_HTML} DESTINATION ${CMAKE_INSTALL_DATADIR}/mavo RENAME mavo.html)
# lintian takes any .html outside /usr/share/doc for documentation; its
# override says why this one is not.
install(FILES ${PROJECT_SOURCE_DIR}/cmake/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME mavo)
install(FILES ${MAVO_PACKAGE_DOC_DIR}/copyright ${MAVO_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_STRIP_FILES ON)
# The files' times: the last commit's (cmake/package_time.cmake).
set(CPACK_MAVO_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_time.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME mavo)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "MAVO authors <mavo@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The architecture comes from `dpkg --print-architecture`, the Depends from
# dpkg-shlibdeps (package dpkg-dev), which reads them off the libraries
# that the tool links.
find_program(MAVO_DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
mark_as_advanced(MAVO_DPKG_SHLIBDEPS)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
