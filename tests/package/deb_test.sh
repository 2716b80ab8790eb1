#!/usr/bin/env bash
# Builds the Debian package, reads its control data and file list, unpacks
# it into a scratch root and runs the packaged tool.
#
#   deb_test.sh CPACK CPACK_CONFIG CONFIG VERSION SOURCE_DIR
#
# Exits 77 (skipped) when cpack or dpkg-deb is missing.
set -u
cpack=$1 cpack_config=$2 config=$3 version=$4 source=$5

command -v "$cpack" >/dev/null || { echo "SKIP: no cpack"; exit 77; }
command -v dpkg-deb >/dev/null || { echo "SKIP: no dpkg-deb"; exit 77; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

if ! "$cpack" -G DEB --config "$cpack_config" ${config:+-C "$config"} \
     -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$scratch"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb, got: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

arch=$(dpkg --print-architecture 2>/dev/null || dpkg-deb --print-architecture 2>/dev/null)
[ "$(basename "$deb")" = "mavo_${version}_${arch}.deb" ] ||
  fail "package file $(basename "$deb"), expected mavo_${version}_${arch}.deb"

dpkg-deb -I "$deb" >"$scratch/info" || fail "dpkg-deb -I"
field() {  # the value of a control field, from the output of dpkg-deb -I
  sed -n "s/^ $1: //p" "$scratch/info"
}
check_field() {  # check_field NAME EXPECTED
  [ "$(field "$1")" = "$2" ] || fail "$1: '$(field "$1")', expected '$2'"
}
check_field Package mavo
check_field Version "$version"
check_field Architecture "$arch"
check_field Maintainer "MAVO authors <mavo@example.org>"
check_field Section utils
check_field Description \
  "track reports, cue sheet and clip batch from a CD table of contents"
# The long description: continuation lines of the Description field.
sed -n '/^ Description:/,/^ [A-Z][A-Za-z-]*:/p' "$scratch/info" |
  grep -q '^  mavo reads the table of contents' || fail "no long description"
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends," == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends: '$depends' lacks $library"
done

# Regular files and links only: directories come with them.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
wanted=$(printf '%s\n' "-rw-r--r-- root/root ./usr/share/man/man1/mavo.1" \
                       "-rwxr-xr-x root/root ./usr/bin/mavo" | sort)
if [ "$files" != "$wanted" ]; then
  fail "package contents differ"
  diff <(echo "$wanted") <(echo "$files")
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
cmp -s "$source/doc/mavo.1" "$root/usr/share/man/man1/mavo.1" ||
  fail "the packaged manual page differs from doc/mavo.1"
if [ -x "$root/usr/bin/mavo" ]; then
  bash "$source/tests/e2e/run_case.sh" "$root/usr/bin/mavo" \
       "$source/tests/e2e/cases/example-table" || fail "the packaged tool"
else
  fail "no executable usr/bin/mavo"
fi

if [ "$failures" -gt 0 ]; then
  cat "$scratch/info"
  exit 1
fi
