#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: names.  Temporary names that someone else tries to foresee,
# and output paths as long as the system takes.  The harness and the
# table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
temporary-names-foreseen     0      banner  none   posix root,unshare
path-of-4095-bytes           0      banner  none   posix -
temporary-name-form          0      banner  none   posix strace
temporary-name-taken         0      banner  none   posix strace
'

# Someone who knows the process id of a run (here 1, the first process of
# a new pid namespace, as in a container) holds every temporary name that a
# name made from it could take: the process id times 100 plus the attempt,
# in six characters of 0-9A-Za-z.  The run's names are random: it goes on.
row_temporary-names-foreseen() {
  unshare --pid --fork true 2>/dev/null || skip "no pid namespace here"
  put_old TRC AUD CUE BAT
  local digits=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz
  local ext n a suffix held=0
  for ext in "${OUTPUTS[@]}"; do
    for ((a = 0; a < 100; a++)); do
      n=$((1 * 100 + a)) suffix=
      while [ "${#suffix}" -lt 6 ]; do suffix=${digits:n % 62:1}$suffix; n=$((n / 62)); done
      printf 'held by someone else\n' > ".DISC.$ext.$suffix"
      held=$((held + 1))
    done
  done
  run unshare --pid --fork
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
  [ "$(cat .DISC.*.* | grep -c '^held by someone else$')" = "$held" ] ||
    fail "a file held under a temporary name was changed"
  rm -f .DISC.*.*
}

# Outputs whose paths are 4093, 4094 and 4095 bytes long (PATH_MAX less
# its terminator), deep in folders, with names short enough (D.TRC) that a
# temporary path beside them, with its eight bytes more, would not fit:
# each is still replaced, through a temporary file made from its folder.
row_path-of-4095-bytes() {
  local length folder part ext
  for length in 4093 4094 4095; do
    folder=
    while [ $(( length - 5 - ${#folder} )) -gt 256 ]; do
      folder+=$(printf 'F%.0s' $(seq 200))/
    done
    part=$(( length - 5 - ${#folder} - 1 ))
    folder+=$(printf 'G%.0s' $(seq "$part"))/
    mkdir -p "$folder"
    cp "$ref/listing" "${folder}D.TOC"
    for ext in "${OUTPUTS[@]}"; do cp "$ref/old/DISC.$ext" "${folder}D.$ext"; done
    listing=${folder}D.TOC
    [ "${#listing}" = "$length" ] || { fail "the listing's path is ${#listing} bytes, not $length"; continue; }
    run
    [ "$status" = 0 ] || fail "$length bytes: exit status $status"
    for ext in "${OUTPUTS[@]}"; do holds "${folder}D.$ext" new; done
    [ -z "$(find "${folder%%/*}" -name '.*' -type f)" ] || fail "$length bytes: temporary files left"
    rm -rf "${folder%%/*}"
  done
}

# Twenty-five runs: every temporary name is the output's own with a dot
# before it and a dot and six characters of 0-9A-Za-z after it, one name for
# each output of each run, no two alike.
row_temporary-name-form() {
  local r names=$scratch/names bad
  : > "$names"
  for r in $(seq 25); do
    rm -f DISC.TRC DISC.AUD DISC.CUE DISC.BAT
    put_old TRC AUD CUE BAT
    run "${TRACED[@]}" -o "$scratch/trace" -e trace=%file
    [ "$status" = 0 ] || fail "run $r: exit status $status"
    grep -o '"\.DISC[^"]*"' "$scratch/trace" | tr -d '"' | sort -u > "$scratch/run-names"
    [ "$(cut -d. -f3 "$scratch/run-names" | sort | tr '\n' ' ')" = "AUD BAT CUE TRC " ] ||
      fail "run $r: not one temporary name for each output: $(tr '\n' ' ' < "$scratch/run-names")"
    cat "$scratch/run-names" >> "$names"
  done
  bad=$(grep -Ev '^\.DISC\.(TRC|AUD|CUE|BAT)\.[0-9A-Za-z]{6}$' "$names")
  [ -z "$bad" ] || fail "$(wc -l <<< "$bad") temporary names of another form, such as: $(head -n 4 <<< "$bad" | tr '\n' ' ')"
  [ "$(sort "$names" | uniq -d)" = "" ] || fail "a temporary name came twice"
  [ "$(wc -l < "$names")" = 100 ] || fail "$(wc -l < "$names") temporary names, not 100"
}

# The first three names tried for the track info report's temporary file
# are taken (strace answers their opens with EEXIST): the run tries other
# names, each new, and the fourth replaces the output.
row_temporary-name-taken() {
  local n trc tried
  put_old TRC AUD CUE BAT
  listing=$PWD/DISC.TOC
  trc=$(inode DISC.TRC)
  n=$(temporary_call openat TRC)
  [ -n "$n" ] || { fail "a dry run made no temporary file for DISC.TRC"; return; }
  run "${TRACED[@]}" -o "$scratch/trace" -e trace=openat -e inject="openat:error=EEXIST:when=$n..$((n + 2))"
  [ "$(grep -c '"\.DISC\.TRC\..* = -1 EEXIST .*(INJECTED)$' "$scratch/trace")" = 3 ] ||
    fail "the three names were not all taken"
  tried=$(grep -o '"\.DISC\.TRC\.[^"]*"' "$scratch/trace")
  [ "$(sort -u <<< "$tried" | wc -l)" = 4 ] || fail "not four names tried, each new: $(tr '\n' ' ' <<< "$tried")"
  [ "$(inode DISC.TRC)" != "$trc" ] || fail "DISC.TRC was written in place, not replaced"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

run_table "$@"
