#!/usr/bin/env bash
# Reads the Debian package's control data and file list, checks its files
# against the sources, unpacks it into a scratch root and runs the packaged
# tool.
#
#   deb_test.sh DEB_DIR VERSION SOURCE_DIR PAGE
#
# DEB_DIR is the folder that cpack wrote the package to, PAGE the page in
# one file that the package build took from the wasm build.  Exits 77
# (skipped) when dpkg-deb or readelf is missing.
set -u
deb_dir=$1 version=$2 source=$3 page=$4

command -v dpkg-deb >/dev/null || { echo "skipped: no dpkg-deb"; exit 77; }
command -v readelf >/dev/null || { echo "skipped: no readelf (Debian: binutils)"; exit 77; }

debs=("$deb_dir"/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one .deb in $deb_dir, got: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-deb.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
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
# Worked out from the libraries linked: each with the least version needed.
depends=$(field Depends)
for library in libc6 libstdc++6; do
  [[ ", $depends," == *", $library (>= "[0-9]*")"[,]* ]] ||
    fail "Depends: '$depends' lacks $library with a version"
done

# Regular files and links only: directories come with them.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort)
wanted=$(printf '%s\n' "-rwxr-xr-x root/root ./usr/bin/mavo" \
                       "-rw-r--r-- root/root ./usr/share/man/man1/mavo.1.gz" \
                       "-rw-r--r-- root/root ./usr/share/doc/mavo/copyright" \
                       "-rw-r--r-- root/root ./usr/share/doc/mavo/changelog.gz" \
                       "-rw-r--r-- root/root ./usr/share/mavo/mavo.html" \
                       "-rw-r--r-- root/root ./usr/share/lintian/overrides/mavo" | sort)
if [ "$files" != "$wanted" ]; then
  fail "package contents differ"
  diff <(echo "$wanted") <(echo "$files")
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x"
doc=$root/usr/share/doc/mavo

# Gzipped at the highest level, with no name and no time stamp in them:
# the very bytes of gzip -9n, whenever and wherever the package was built.
check_gzipped() {  # check_gzipped SOURCE PACKAGED
  [ -f "$2" ] || return
  gzip -9n -c "$1" | cmp -s - "$2" || fail "${2#"$root"} is not gzip -9n of ${1#"$source"/}"
}
check_gzipped "$source/doc/mavo.1" "$root/usr/share/man/man1/mavo.1.gz"
check_gzipped "$source/doc/changelog" "$doc/changelog.gz"
[ -f "$doc/changelog.gz" ] && ! gzip -dc "$doc/changelog.gz" | head -n 1 |
  grep -qxF "mavo ($version) unstable; urgency=medium" &&
  fail "the changelog's last entry is not that of version $version"

# The page, as the wasm build made it.  lintian's one override is for it,
# and for nothing else.
if [ -f "$root/usr/share/mavo/mavo.html" ]; then
  cmp -s "$page" "$root/usr/share/mavo/mavo.html" ||
    fail "usr/share/mavo/mavo.html is not the wasm build's $page"
fi
overrides=$root/usr/share/lintian/overrides/mavo
[ -f "$overrides" ] && [ "$(grep -v '^#' "$overrides")" != \
  "mavo: package-contains-documentation-outside-usr-share-doc [usr/share/mavo/mavo.html]" ] &&
  fail "lintian overrides: $(grep -v '^#' "$overrides")"

# The copyright file, machine-readable, holds LICENSE's permission text in
# its last paragraph, and names what the page carries.
if [ -f "$doc/copyright" ]; then
  head -n 1 "$doc/copyright" |
    grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "copyright: not in the machine-readable format"
  grep -qxF "Copyright: 2026 MAVO authors" "$doc/copyright" || fail "copyright: no Copyright line"
  licence_text=$(tac "$doc/copyright" | sed '/^License: Expat$/q' | tac | tail -n +2 |
                 sed 's/^ //; s/^\.$//')
  [ "$licence_text" = "$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")" ] ||
    fail "copyright: the licence text differs from LICENSE"
  for holder in "Arjun Barrett (fflate" "The Emscripten Authors"; do
    grep -qF "$holder" "$doc/copyright" || fail "copyright: no $holder"
  done
fi

tool=$root/usr/bin/mavo
if [ -x "$tool" ]; then
  # Linked dynamically, hardened (read-only relocations, bound at start),
  # stripped of symbols and of the compilers' notes.
  readelf -d "$tool" >"$scratch/dynamic" 2>&1
  grep -q '(NEEDED).*\[libc\.so\.6\]' "$scratch/dynamic" || fail "mavo does not link libc.so.6"
  grep -q '(FLAGS).*BIND_NOW' "$scratch/dynamic" || fail "mavo is not linked with -z now"
  readelf -lW "$tool" | grep -q GNU_RELRO || fail "mavo has no read-only relocations"
  readelf -SW "$tool" >"$scratch/sections" 2>&1
  grep -qE ' \.(symtab|comment) ' "$scratch/sections" && fail "mavo is not stripped"
  bash "$source/tests/e2e/run_case.sh" "$tool" "$source/tests/e2e/cases/report-example-table" ||
    fail "the packaged tool"
else
  fail "no executable usr/bin/mavo"
fi

if [ "$failures" -gt 0 ]; then
  cat "$scratch/info"
  exit 1
fi
