#!/usr/bin/env bash
# The wine side of the Windows tests; they share one wine prefix.
#
#   wine_tool.sh WINE WINESERVER PREFIX create
#   wine_tool.sh WINE WINESERVER PREFIX run MAVO_EXE CASE_DIR
#   wine_tool.sh WINE WINESERVER PREFIX faults MAVO_EXE FAULTS_SH ROW
#   wine_tool.sh WINE WINESERVER PREFIX unit MAVO_TESTS_EXE
#   wine_tool.sh WINE WINESERVER PREFIX remove
#
# create  makes a fresh PREFIX and leaves a wineserver running for it, so the
#         cases do not each start one; it stops a minute after the last of
#         them, should remove never come.
# run     runs one end-to-end case (tests/e2e/run_case.sh) with MAVO_EXE under
#         wine.  A case folder holding a file named posix-only is skipped, its
#         first line saying why.
# faults  runs one row of the fault table (tests/faults/faults.sh) with
#         MAVO_EXE under wine.
# unit    runs the unit tests, cross-built, under wine.
# remove  stops that wineserver and deletes PREFIX.
# WINESERVER may be empty.  Exit status 77 means skipped.
set -u
wine=$1 wineserver=$2 prefix=$3 action=$4
here=$(cd "$(dirname "$0")" && pwd)
SKIPPED=77
SERVER_LINGER_SECONDS=60

export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no windows on a desktop.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

[ -x "$wine" ] || { echo "skipped: no wine at $wine"; exit "$SKIPPED"; }
server() { [ -z "$wineserver" ] || "$wineserver" "$@" </dev/null >/dev/null 2>&1; }

case $action in
  create)
    server -k  # one left over from an interrupted run
    rm -rf "$prefix"
    mkdir -p "$(dirname "$prefix")"
    log=$prefix.log
    if ! "$wine" wineboot --init </dev/null >"$log" 2>&1; then
      echo "FAIL: wineboot --init"; cat "$log"; exit 1
    fi
    server -w  # the prefix is complete once wineboot's processes are gone
    if [ ! -f "$prefix/system.reg" ]; then
      echo "FAIL: wineboot left no prefix in $prefix"; cat "$log"; exit 1
    fi
    server -p"$SERVER_LINGER_SECONDS"
    # The first program in a new prefix starts wine's own services, which
    # takes seconds: pay for it here, not in the first case's time limit.
    "$wine" cmd /c exit </dev/null >>"$log" 2>&1 || true
    echo "wine prefix ready: $prefix"
    ;;
  run)
    exe=$5 case_dir=$6
    if [ -f "$case_dir/posix-only" ]; then
      echo "skipped under wine: $(head -n 1 "$case_dir/posix-only")"
      exit "$SKIPPED"
    fi
    [ -f "$prefix/system.reg" ] || { echo "FAIL: no wine prefix in $prefix"; exit 1; }
    # A case's time limit is the tool's; wine's own start-up, a second or
    # more on a busy machine, comes on top of it.
    MAVO_TIME_SCALE=${MAVO_TIME_SCALE:-3} MAVO_WRAPPER=$wine \
      exec bash "$here/../e2e/run_case.sh" "$exe" "$case_dir"
    ;;
  faults)
    exe=$5 script=$6 row=$7
    [ -f "$prefix/system.reg" ] || { echo "FAIL: no wine prefix in $prefix"; exit 1; }
    MAVO_WRAPPER=$wine exec bash "$script" "$exe" "$row"
    ;;
  unit)
    [ -f "$prefix/system.reg" ] || { echo "FAIL: no wine prefix in $prefix"; exit 1; }
    # Their scratch folders go to the prefix's own temporary folder.  The
    # output goes through a file: wine's helper processes, which live on
    # with the wineserver, must not hold the test's output open.
    log=$(mktemp "${TMPDIR:-/tmp}/mavo-unit.XXXXXX")
    trap 'rm -f "$log"' EXIT
    (cd "$prefix" && "$wine" "$5" --gtest_brief=1 </dev/null >"$log" 2>&1)
    status=$?
    cat "$log"
    exit "$status"
    ;;
  remove)
    server -k
    rm -rf "$prefix" "$prefix.log"
    ;;
  *)
    echo "wine_tool.sh: unknown action $action" >&2; exit 2
    ;;
esac
