#!/usr/bin/env bash
# Runs listings through two builds of the tool, the native one and the one
# under test, and checks that they leave the same bytes: the outputs, the
# console and the exit status.
#
#   same_bytes.sh NATIVE_MAVO OTHER_MAVO WRAPPER FILE_OR_FOLDER...
#
# WRAPPER runs OTHER_MAVO (qemu-aarch64, say).  A folder stands for the
# regular files in it but its notes (*.md).  One listing more is made here:
# every byte value in every field of a track line, at the start of one and
# in the header and lead-out lines, over all 99 track slots; the bytes
# above 127 are those that plain char reads as negative on one machine and
# as positive on the other.
set -u
# Exits 77 (skipped) when NATIVE_MAVO is not there (no native build yet).
native=$1 other=$2 wrapper=$3
shift 3
if [ ! -x "$native" ]; then
  echo "skipped: no native build at $native (build the default preset first)"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-same.XXXXXX")
trap '[ -n "${MAVO_KEEP:-}" ] || rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

listings=()
for arg in "$@"; do
  if [ -d "$arg" ]; then
    while IFS= read -r f; do listings+=("$f"); done < <(find -L "$arg" -maxdepth 1 -type f ! -name '*.md' | sort)
  else
    listings+=("$arg")
  fi
done
[ "${#listings[@]}" -gt 0 ] || { echo "FAIL: no listings in $*"; exit 1; }

# Every byte but line feed, carriage return and Ctrl-Z, which end lines and
# the listing and are read alike everywhere.
every_byte=$scratch/EVERY-BYTE.TOC
# Each byte is its escape \ooo in printf's format, which makes it the byte.
# shellcheck disable=SC2059
{
  printf 'Table of contents\r\n'
  for b in $(seq 0 255); do
    case $b in 10 | 13 | 26) continue ;; esac
    c=$(printf '\\%03o' "$b")
    printf "Trk $c Typ\r\n"
  done
  printf 'Trk  Typ     MM:SS:FF       LBA\r\n'
  n=0
  for b in $(seq 0 255); do
    case $b in 10 | 13 | 26) continue ;; esac
    c=$(printf '\\%03o' "$b")
    n=$((n % 99 + 1))
    printf "%02d   Mode$c   0$c:02:0$c    0001$c$c\r\n" "$n"
    printf "0$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c$c\r\n"
    printf "${c}1   Audio   00:02:00    000000\r\n"
  done
  # The last track line read gives the number of tracks: all 99 of them.
  printf '99   Audio   79:00:00    355350\r\n'
  printf 'Leadout: 7\\377:14:57      35900\\377\r\n'
} > "$every_byte"
listings+=("$every_byte")

run() {  # run DIR LISTING COMMAND...: the tool on a copy of LISTING in DIR
  local dir=$1 listing=$2
  shift 2
  mkdir -p "$dir"
  cp "$listing" "$dir/DISC.TOC"
  (cd "$dir" && "$@" DISC.TOC </dev/null >"$dir.stdout" 2>"$dir.stderr")
  echo $? >"$dir.status"
}

i=0
for listing in "${listings[@]}"; do
  i=$((i + 1))
  name=$(basename "$listing")
  run "$scratch/$i.native" "$listing" "$native"
  # shellcheck disable=SC2086
  run "$scratch/$i.other" "$listing" $wrapper "$other"
  for part in status stdout stderr; do
    cmp -s "$scratch/$i.native.$part" "$scratch/$i.other.$part" || fail "$name: $part differs"
  done
  files_native=$(cd "$scratch/$i.native" && find . -type f | sort)
  files_other=$(cd "$scratch/$i.other" && find . -type f | sort)
  if [ "$files_native" != "$files_other" ]; then
    fail "$name: the files left differ"
    diff <(echo "$files_native") <(echo "$files_other")
    continue
  fi
  while IFS= read -r f; do
    if ! cmp -s "$scratch/$i.native/$f" "$scratch/$i.other/$f"; then
      fail "$name: $f differs"
      diff <(od -c "$scratch/$i.native/$f") <(od -c "$scratch/$i.other/$f") | head -n 20
    fi
  done <<< "$files_native"
done
echo "${#listings[@]} listings, $failures difference(s)"
[ "$failures" -eq 0 ]
