#!/usr/bin/env bash
# The manual page must format without a single warning, for print and for a
# terminal, and carry the project's version.
#
#   man_test.sh PAGE VERSION
#
# Exits 77 (skipped) when groff is missing.
set -u
page=$1 version=$2
command -v groff >/dev/null || { echo "skipped: no groff (Debian: groff-base)"; exit 77; }

failures=0
for device in ps utf8; do
  warnings=$(groff -man -ww -z -T"$device" "$page" 2>&1 >/dev/null)
  status=$?
  if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
    echo "FAIL: groff -man -ww -z -T$device: status $status"
    echo "$warnings"
    failures=$((failures + 1))
  fi
done
if ! grep -q "^\.TH MAVO 1 [0-9-]* \"mavo $version\" " "$page"; then
  echo "FAIL: the .TH line does not name mavo $version"
  grep '^\.TH' "$page"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
