# Read by cpack before it packs (CPACK_PROJECT_CONFIG_FILE): the time of
# every file in the package is SOURCE_DATE_EPOCH, so that two builds of one
# source give the same .deb.  Unless the caller sets it, it is the time of
# the source's last commit, or without git the date of doc/changelog's
# latest entry.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  set(mavo_epoch)
  find_program(mavo_git git)
  if(mavo_git)
    execute_process(COMMAND ${mavo_git} log -1 --format=%ct
                    WORKING_DIRECTORY ${CPACK_MAVO_SOURCE_DIR}
                    OUTPUT_VARIABLE mavo_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET)
  endif()
  if(NOT mavo_epoch MATCHES "^[0-9]+$")
    file(STRINGS ${CPACK_MAVO_SOURCE_DIR}/doc/changelog mavo_trailer
         REGEX "^ -- .*>  " LIMIT_COUNT 1)
    string(REGEX REPLACE "^ -- .*>  " "" mavo_date "${mavo_trailer}")
    execute_process(COMMAND date -u -d "${mavo_date}" +%s
                    OUTPUT_VARIABLE mavo_epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(NOT mavo_epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "no time for the package: no git log and no date in doc/changelog")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${mavo_epoch})
endif()
