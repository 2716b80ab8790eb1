#!/usr/bin/env bash
# Builds a preset a second time, from a copy of the source in another folder,
# and checks that the two builds made the same bytes.
#
#   twin_build.sh SOURCE_DIR PRESET FILE   the file that the build makes
#                                          (build/release/mavo, say)
#   twin_build.sh SOURCE_DIR package DEB_DIR  the .deb that cpack wrote
#                                          to DEB_DIR
#
# The copy is every file of SOURCE_DIR but its build folder (.git among
# them, for the package's time).  Prints both sha256 sums; exits 0 when
# they agree, 1 when they do not, 2 when a step fails.
set -u
source=$(cd "$1" && pwd) preset=$2 first=$3

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-twin.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/source
mkdir "$copy"
tar -C "$source" --exclude=./build -cf - . | tar -C "$copy" -xf - || exit 2

step() {  # step LOG COMMAND...: runs COMMAND in the copy, its output to LOG
  local log=$scratch/$1
  shift
  if ! (cd "$copy" && "$@") >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAIL: $*"
    exit 2
  fi
}

if [ "$preset" = package ]; then
  debs=("$first"/*.deb)
  [ -f "${debs[0]}" ] || { echo "FAIL: no .deb in $first"; exit 2; }
  # The same page, the wasm build's, as the first build (DEB_DIR's parent)
  # took it.
  page=$(sed -n 's/^MAVO_PAGE_HTML:FILEPATH=//p' "$first/../CMakeCache.txt")
  first=${debs[0]}
  step configure.log cmake --preset package -DBUILD_TESTING=OFF "-DMAVO_PAGE_HTML=$page"
  step build.log cmake --build --preset package
  step cpack.log cpack --config build/package/CPackConfig.cmake -B "$scratch/deb"
  second=$scratch/deb/$(basename "$first")
else
  [ -f "$first" ] || { echo "FAIL: no $first"; exit 2; }
  step configure.log cmake --preset "$preset" -DBUILD_TESTING=OFF
  step build.log cmake --build --preset "$preset" --target mavo
  second=$copy/build/$preset/$(basename "$first")
fi
[ -f "$second" ] || { echo "FAIL: the second build made no $(basename "$first")"; exit 2; }

sha256sum "$first" "$second" | sed "s|$scratch|TWIN|"
if ! cmp -s "$first" "$second"; then
  echo "FAIL: $preset: two builds of one source, $(basename "$first") differs"
  exit 1
fi
echo "$preset: the same bytes from two folders"
