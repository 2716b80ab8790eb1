# A test that only reports itself skipped and why: what a suite registers in
# place of its tests when a program they need is missing or switched off.
#
#   mavo_skipped_test(NAME LABEL REASON)
set(MAVO_SKIPPED 77)
function(mavo_skipped_test name label reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit ${MAVO_SKIPPED}" sh "${reason}")
  set_tests_properties(${name} PROPERTIES LABELS ${label} SKIP_RETURN_CODE ${MAVO_SKIPPED})
endfunction()

# The opening of a suite that tests a build of its own, made from this
# native build (a cross build, the web page): nothing in a cross build, and
# one skipped test when SWITCH is off.  It ends the calling file early.
#
#   mavo_suite_switch(SWITCH NAME LABEL)
macro(mavo_suite_switch switch name label)
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()
  if(NOT ${switch})
    mavo_skipped_test(${name} ${label} "switched off: ${switch} is OFF")
    return()
  endif()
endmacro()

# Finds a program the suite needs into VAR; without it the suite is one
# skipped test saying REASON, and the calling file ends there.
#
#   mavo_need_program(VAR NAME LABEL REASON PROGRAM...)
macro(mavo_need_program var name label reason)
  find_program(${var} NAMES ${ARGN})
  if(NOT ${var})
    mavo_skipped_test(${name} ${label} "${reason}")
    return()
  endif()
endmacro()
