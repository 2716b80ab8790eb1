#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: injected system calls.  strace makes one system call of the
# replacement fail.  The harness and the table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
rename-fails                 2      banner  none   posix strace
fchmod-fails                 2      banner  none   posix strace
fchown-fails                 2      banner  none   posix strace
'

# One system call of the replacement fails (EIO, injected) at its Nth
# call: that output's temporary file goes, its old text stays, exit status
# 2; the others are replaced.
call_fails() {  # call_fails CALLS N EXT
  put_old TRC AUD CUE BAT
  listing=$PWD/DISC.TOC
  run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o /dev/null \
    -e trace="$1" -e inject="$1:error=EIO:when=$2"
  holds "DISC.$3" old
  for ext in "${OUTPUTS[@]}"; do [ "$ext" = "$3" ] || holds "DISC.$ext" new; done
}
# The cue sheet's rename is the third.
row_rename-fails() { call_fails rename,renameat,renameat2 3 CUE; }
# The bits of the audio track report, the second output, cannot be set.
row_fchmod-fails() { call_fails fchmod 2 AUD; }
# Nor can its group.
row_fchown-fails() { call_fails fchown 2 AUD; }

run_table "$@"
