#!/usr/bin/env bash
# mavo.exe with a console window for standard error, as in cmd.exe: wine
# gives a program one when it runs on a terminal, here a pseudo-terminal
# made by script(1).  The tool then turns the console's interpretation of
# the banner's sequences on; the run must still write every output with the
# bytes that it writes to files and pipes, and end with status 0.  (What the
# console shows is wine's rendering, not the tool's bytes, and is not
# compared.)
#
#   console_test.sh WINE PREFIX MAVO_EXE CASE_DIR
#
# CASE_DIR is an end-to-end case without setup, status or time limit.
# Exits 77 (skipped) without script(1) or the wine prefix.
set -u
wine=$1 prefix=$2 exe=$3 case_dir=$4
command -v script >/dev/null || { echo "skipped: no script (Debian: bsdutils)"; exit 77; }
[ -f "$prefix/system.reg" ] || { echo "skipped: no wine prefix in $prefix"; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-console.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -RL "$case_dir/in/." "$scratch/"
args=$(tr '\n' ' ' < "$case_dir/args")
# script -e passes on the status of the command that it ran.
(cd "$scratch" && timeout 60 script -qec "$(printf '%q ' "$wine" "$exe") $args" /dev/null \
   </dev/null >"$scratch.console" 2>&1)
status=$?
rm -f "$scratch.console"

failures=0
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status on a console"; failures=1; }
for want in "$case_dir"/expect/*; do
  f=$(basename "$want")
  cmp -s "$want" "$scratch/$f" || { echo "FAIL: $f differs on a console"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ]
