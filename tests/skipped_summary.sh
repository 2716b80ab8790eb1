#!/usr/bin/env bash
# The last line of a ctest run: how many of its tests were skipped, and why.
#
#   skipped_summary.sh LAST_TEST_LOG [LEFT_OUT]
#
# A test that cannot run here exits 77 after a line "skipped: why"; ctest's
# log (Testing/Temporary/LastTest.log, still LastTest.log.tmp while ctest
# runs this at its end) holds each test's output, and a test
# whose output ends with such a line is counted under its reason (a unit
# test skipped by GTEST_SKIP under the message after "Skipped").  Reasons
# given by several tests are counted together, the commonest first.  A run
# of no test (ctest -N) prints nothing.  LEFT_OUT is the number of unit
# tests the build left out for want of GoogleTest; the line ends with them.
log=$1
left_out=${2:-0}
[ -f "$log.tmp" ] && log=$log.tmp
[ -f "$log" ] || exit 0
awk -v left_out="$left_out" '
  /^Output:$/ { inside = 1; last = ""; gtest = ""; after = 0; getline; next }
  inside && /^<end of output>$/ {
    inside = 0; tests++
    if (last ~ /^skipped: /) { sub(/^skipped: /, "", last); why[last]++; skipped++ }
    else if (gtest != "") { why[gtest]++; skipped++ }
    next }
  inside && after { gtest = $0; after = 0 }
  inside && /: Skipped$/ { after = 1 }
  inside && NF { last = $0 }
  END {
    if (!tests) exit
    unit = left_out > 0 ? sprintf("; %d unit tests left out (GoogleTest not found)", left_out) : ""
    if (!skipped) { printf "skipped: none of %d tests%s\n", tests, unit; exit }
    n = 0
    for (w in why) order[++n] = w
    for (i = 2; i <= n; i++)  # by count, then by reason
      for (j = i; j > 1 && (why[order[j]] > why[order[j-1]] || (why[order[j]] == why[order[j-1]] && order[j] < order[j-1])); j--) {
        t = order[j]; order[j] = order[j-1]; order[j-1] = t }
    line = ""
    for (i = 1; i <= n; i++) line = line (i > 1 ? "; " : "") why[order[i]] " " order[i]
    printf "skipped: %d of %d tests: %s%s\n", skipped, tests, line, unit
  }' "$log"
