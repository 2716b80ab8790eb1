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

run_table "$@"
