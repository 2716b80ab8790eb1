# How a test is registered, in one place for every folder.
#
#   mavo_add_test(NAME name LABELS label... [TIMEOUT seconds] [TOOL]
#                 COMMAND command...)
#
# gives the test its labels, its hang guard (TIMEOUT, default 60 s, times the
# platform's time scale), the skip code 77 (a test that cannot run here
# exits 77, after a line "skipped: why"), and, with TOOL (the command runs
# this build's programs), the platform's emulator as MAVO_WRAPPER and its
# fixture.  tests/CMakeLists.txt names the platform once, with
# mavo_test_platform(); until then a test is a native one.  A time limit only
# catches a hang: speed is measured in bench/.
#
#   mavo_test_properties(VARIABLE [TIMEOUT seconds] [TOOL] LABELS label...)
#
# puts the same properties in VARIABLE, for gtest_discover_tests.
#
#   mavo_skipped_test(NAME LABEL REASON)
#
# registers a test that only reports itself skipped and why: what a build
# has in place of a test that cannot run on its platform.
set(MAVO_SKIPPED 77)

# mavo_test_platform(TIME_SCALE n WRAPPER text FIXTURE name)
function(mavo_test_platform)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TIME_SCALE;WRAPPER;FIXTURE" "")
  set_property(GLOBAL PROPERTY MAVO_TIME_SCALE ${arg_TIME_SCALE})
  set_property(GLOBAL PROPERTY MAVO_WRAPPER "${arg_WRAPPER}")
  set_property(GLOBAL PROPERTY MAVO_TOOL_FIXTURE "${arg_FIXTURE}")
endfunction()

function(mavo_test_properties out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TOOL" "TIMEOUT" "LABELS")
  get_property(scale GLOBAL PROPERTY MAVO_TIME_SCALE)
  get_property(fixture GLOBAL PROPERTY MAVO_TOOL_FIXTURE)
  if(NOT scale)
    set(scale 1)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 60)
  endif()
  math(EXPR timeout "${arg_TIMEOUT} * ${scale}")
  set(properties LABELS ${arg_LABELS} TIMEOUT ${timeout} SKIP_RETURN_CODE ${MAVO_SKIPPED})
  if(arg_TOOL AND fixture)
    list(APPEND properties FIXTURES_REQUIRED ${fixture})
  endif()
  set(${out} ${properties} PARENT_SCOPE)
endfunction()

function(mavo_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "TOOL" "NAME;TIMEOUT" "LABELS;COMMAND")
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set(tool)
  if(arg_TOOL)
    set(tool TOOL)
  endif()
  mavo_test_properties(properties TIMEOUT ${arg_TIMEOUT} LABELS ${arg_LABELS} ${tool})
  set_tests_properties(${arg_NAME} PROPERTIES ${properties})
  get_property(wrapper GLOBAL PROPERTY MAVO_WRAPPER)
  get_property(scale GLOBAL PROPERTY MAVO_TIME_SCALE)
  if(arg_TOOL AND wrapper)
    set_property(TEST ${arg_NAME} APPEND PROPERTY ENVIRONMENT
                 "MAVO_WRAPPER=${wrapper}" "MAVO_TIME_SCALE=${scale}")
  endif()
endfunction()

function(mavo_skipped_test name label reason)
  mavo_add_test(NAME ${name} LABELS ${label}
                COMMAND sh -c "echo \"skipped: $1\"; exit ${MAVO_SKIPPED}" sh "${reason}")
endfunction()

# At the end of every ctest run in this build, one line: how many tests
# were skipped, and why (tests/skipped_summary.sh reads ctest's log), and
# how many unit tests the build left out (LEFT_OUT, without GoogleTest).
function(mavo_skip_summary left_out)
  file(WRITE ${PROJECT_BINARY_DIR}/CTestCustom.cmake
       "set(CTEST_CUSTOM_POST_TEST \"bash \\\"${PROJECT_SOURCE_DIR}/tests/skipped_summary.sh\\\" \\\"${PROJECT_BINARY_DIR}/Testing/Temporary/LastTest.log\\\" ${left_out}\")\n")
endfunction()
mavo_skip_summary(0)
