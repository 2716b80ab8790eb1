#!/usr/bin/env bash
# Installs the build into a scratch root and runs the installed tool.
#
#   install_test.sh CMAKE BUILD_DIR CONFIG PREFIX BINDIR MANDIR SOURCE_DIR
#
# `cmake --install` with DESTDIR must leave exactly the tool and its manual
# page, the page with the bytes of doc/mavo.1, and the installed tool must
# pass the report-example-table end-to-end case.
set -u
cmake=$1 build=$2 config=$3 prefix=$4 bindir=$5 mandir=$6 source=$7

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root

under_prefix() { case $1 in /*) echo "$1" ;; *) echo "$prefix/$1" ;; esac; }
tool=$(under_prefix "$bindir")/mavo
page=$(under_prefix "$mandir")/man1/mavo.1

if ! DESTDIR=$root "$cmake" --install "$build" ${config:+--config "$config"} \
     >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

installed=$(cd "$root" && find . ! -type d | sed 's|^\.||' | sort)
wanted=$(printf '%s\n' "$tool" "$page" | sed 's|//*|/|g' | sort)
if [ "$installed" != "$wanted" ]; then
  fail "installed files differ"
  diff <(echo "$wanted") <(echo "$installed")
fi
[ -x "$root$tool" ] || fail "$tool is not executable"
[ -f "$root$page" ] && ! cmp -s "$source/doc/mavo.1" "$root$page" &&
  fail "$page differs from doc/mavo.1"
if [ -x "$root$tool" ]; then
  bash "$source/tests/e2e/run_case.sh" "$root$tool" \
       "$source/tests/e2e/cases/report-example-table" || fail "the installed tool"
fi
[ "$failures" -eq 0 ]
