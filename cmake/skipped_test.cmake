# A test that only reports itself skipped and why: what a build registers
# in place of a test that cannot run on its platform.
#
#   mavo_skipped_test(NAME LABEL REASON)
set(MAVO_SKIPPED 77)
function(mavo_skipped_test name label reason)
  add_test(NAME ${name} COMMAND sh -c "echo \"skipped: $1\"; exit ${MAVO_SKIPPED}" sh "${reason}")
  set_tests_properties(${name} PROPERTIES LABELS ${label} SKIP_RETURN_CODE ${MAVO_SKIPPED})
endfunction()
