# The page's two forms to keep, made from build/wasm/web by web/keep.js
# under node:
#
# - build/wasm/mavo.html, the page in one file that needs no other: it
#   works opened from disk, and the Debian package installs it;
# - the folder's web app manifest and service worker (mavo-sw.js), with
#   the script that registers it: served over http, the folder installs as
#   an app and opens with no network.
set(MAVO_KEEP_SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/keep.js)
set(MAVO_SINGLE_PAGE ${PROJECT_BINARY_DIR}/mavo.html)

set(MAVO_OFFLINE_FILES mavo-offline.js manifest.webmanifest)
foreach(page_file ${MAVO_OFFLINE_FILES})
  configure_file(${page_file} ${MAVO_PAGE_DIR}/${page_file} COPYONLY)
endforeach()

# Every file of the folder but the service worker, which lists them.
set(mavo_page_inputs ${MAVO_PAGE_DIR}/mavo.js ${MAVO_PAGE_DIR}/mavo.1.html
    ${MAVO_PAGE_DIR}/examples/GAME.TOC)
foreach(page_file ${MAVO_PAGE_FILES} ${MAVO_OFFLINE_FILES})
  list(APPEND mavo_page_inputs ${MAVO_PAGE_DIR}/${page_file})
endforeach()

# The single file holds the manual too, as text, where the folder links to
# its HTML (Debian: groff-base).
find_program(MAVO_GROFF groff)
set(MAVO_MANUAL_TEXT ${CMAKE_CURRENT_BINARY_DIR}/mavo.1.txt)
set(mavo_single_manual)
if(MAVO_GROFF)
  add_custom_command(
    OUTPUT ${MAVO_MANUAL_TEXT}
    COMMAND ${MAVO_GROFF} -man -Tutf8 -P-cbou ${PROJECT_SOURCE_DIR}/doc/mavo.1
            > ${MAVO_MANUAL_TEXT}.part
    COMMAND ${CMAKE_COMMAND} -E rename ${MAVO_MANUAL_TEXT}.part ${MAVO_MANUAL_TEXT}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/mavo.1
    COMMENT "Writing the manual as text for the page in one file")
  set(mavo_single_manual ${MAVO_MANUAL_TEXT})
endif()

add_custom_command(
  OUTPUT ${MAVO_SINGLE_PAGE}
  COMMAND ${MAVO_NODE} ${MAVO_KEEP_SCRIPT} single ${MAVO_PAGE_DIR} ${MAVO_SINGLE_PAGE}
          ${mavo_single_manual}
  DEPENDS ${MAVO_KEEP_SCRIPT} ${mavo_page_inputs} ${mavo_single_manual}
  COMMENT "Writing the page in one file, mavo.html"
  VERBATIM)
add_custom_command(
  OUTPUT ${MAVO_PAGE_DIR}/mavo-sw.js
  COMMAND ${MAVO_NODE} ${MAVO_KEEP_SCRIPT} service-worker ${MAVO_PAGE_DIR}
          ${CMAKE_CURRENT_SOURCE_DIR}/mavo-sw.js ${MAVO_PAGE_DIR}/mavo-sw.js
  DEPENDS ${MAVO_KEEP_SCRIPT} ${CMAKE_CURRENT_SOURCE_DIR}/mavo-sw.js ${mavo_page_inputs}
  COMMENT "Writing the page's service worker, web/mavo-sw.js"
  VERBATIM)
add_custom_target(mavo_page_kept ALL DEPENDS ${MAVO_SINGLE_PAGE} ${MAVO_PAGE_DIR}/mavo-sw.js)
