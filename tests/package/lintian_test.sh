#!/usr/bin/env bash
# lintian, Debian's package checker, must find nothing in the package: no
# error, no warning and no information tag.
#
#   lintian_test.sh DEB_DIR
#
# Exits 77 (skipped) when lintian is missing.  As root, lintian says on
# standard error that it should not run as root; only tags count, the lines
# that begin with a letter and a colon (E: errors, W: warnings, I: notes).
set -u
deb_dir=$1
command -v lintian >/dev/null || { echo "skipped: no lintian"; exit 77; }
debs=("$deb_dir"/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $deb_dir, got: ${debs[*]}"
  exit 1
fi
output=$(lintian --display-info "${debs[0]}" 2>&1)
status=$?
echo "$output"
if grep -qE '^[A-Z]: ' <<< "$output"; then
  echo "FAIL: lintian tags on $(basename "${debs[0]}")"
  exit 1
fi
[ "$status" -eq 0 ] || { echo "FAIL: lintian exit status $status"; exit 1; }
