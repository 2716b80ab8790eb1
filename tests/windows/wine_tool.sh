#!/usr/bin/env bash
# The wine prefix that the Windows build's tests share.
#
#   wine_tool.sh WINE WINESERVER PREFIX start
#   wine_tool.sh WINE WINESERVER PREFIX stop
#
# start  makes PREFIX when it holds none, and leaves a wineserver running
#        for it, so the tests do not each start one; it stops five minutes
#        after the last program, should stop never come.  A first program
#        then starts wine's own services, which takes seconds: paid here,
#        not by the first test.
# stop   stops that wineserver.  The prefix stays for the next run.
set -u
wine=$1 wineserver=$2 prefix=$3 action=$4
SERVER_LINGER_SECONDS=300

export WINEPREFIX=$prefix WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no windows on a desktop.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
server() { "$wineserver" "$@" </dev/null >/dev/null 2>&1; }

case $action in
  start)
    # Wine's helper programs live on with the server: their output goes to
    # a file, never to the test's own.
    log=$prefix.log
    mkdir -p "$(dirname "$prefix")"
    if [ ! -f "$prefix/system.reg" ]; then
      server -k  # one left over from an interrupted run
      rm -rf "$prefix"
      if ! "$wine" wineboot --init </dev/null >"$log" 2>&1; then
        echo "FAIL: wineboot --init"; cat "$log"; exit 1
      fi
      server -w  # the prefix is complete once wineboot's processes are gone
      if [ ! -f "$prefix/system.reg" ]; then
        echo "FAIL: wineboot left no prefix in $prefix"; cat "$log"; exit 1
      fi
    fi
    server -p"$SERVER_LINGER_SECONDS"
    "$wine" cmd /c exit </dev/null >>"$log" 2>&1 || true
    echo "wine prefix ready: $prefix"
    ;;
  stop)
    server -k
    exit 0
    ;;
  *)
    echo "wine_tool.sh: unknown action $action" >&2; exit 2
    ;;
esac
