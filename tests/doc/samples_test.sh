#!/usr/bin/env bash
# The samples in README.md and doc/mavo.1 are the tool's own bytes: the
# listing examples/GAME.TOC and the four files written from it must each
# appear whole as one code block of both (CR dropped; in the manual page with
# "\-" for "-" and a leading "\&" taken off).
#
#   samples_test.sh MAVO SOURCE_DIR
#
# MAVO_WRAPPER, when set, is put in front of the command, as in the
# end-to-end cases.
set -u
mavo=$1 source=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-samples.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/run" "$scratch/readme" "$scratch/man"
cp "$source/examples/GAME.TOC" "$scratch/run/"
# shellcheck disable=SC2086
(cd "$scratch/run" && ${MAVO_WRAPPER:-} "$mavo" GAME.TOC 2>/dev/null) ||
  { echo "FAIL: mavo GAME.TOC: exit status $?"; exit 1; }

# One file per fenced block of the README, and per .EX block of the page.
awk -v dir="$scratch/readme" '
  /^```/ { if (open) { close(f); open = 0 } else { f = dir "/" ++n; printf "" > f; open = 1 }
           next }
  open   { print > f }' "$source/README.md"
awk -v dir="$scratch/man" '
  /^\.EE/ { close(f); open = 0; next }
  /^\.EX/ { f = dir "/" ++n; printf "" > f; open = 1; next }
  open    { gsub(/\\-/, "-"); sub(/^\\&/, ""); print > f }' "$source/doc/mavo.1"

failures=0
for name in GAME.TOC GAME.TRC GAME.AUD GAME.CUE GAME.BAT; do
  tr -d '\r' < "$scratch/run/$name" > "$scratch/$name"
  for doc in readme man; do
    found=no
    for block in "$scratch/$doc"/*; do
      [ -f "$block" ] && cmp -s "$block" "$scratch/$name" && found=yes
    done
    if [ "$found" = no ]; then
      echo "FAIL: $doc has no block with the bytes of $name"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ]
