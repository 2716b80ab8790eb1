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
temporary-open-refused       0      banner  none   posix strace
temporary-open-fails         2      banner  none   posix strace
group-or-bits-refused        0      banner  none   posix strace
group-or-bits-fail           2      banner  none   posix strace
close-fails                  2      banner  none   posix strace
fdatasync-fails              2      banner  none   posix strace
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

# Every output's old text put back, as a file of the runner's.
fresh_olds() { rm -f DISC.TRC DISC.AUD DISC.CUE DISC.BAT; put_old TRC AUD CUE BAT; }

# One run in which the first CALL on DISC.EXT's temporary file (its open,
# for openat) answers ERROR; the trace must show that the fault fired.
temporary_call_answers() {  # temporary_call_answers CALL ERROR EXT
  local n trace=$scratch/trace
  listing=$PWD/DISC.TOC
  n=$(temporary_call "$1" "$3")
  [ -n "$n" ] || { fail "$1 $2: a dry run made no $1 on the temporary file of DISC.$3"; return 1; }
  run "${TRACED[@]}" -o "$trace" -e trace="$1" -e inject="$1:error=$2:when=$n"
  grep -q "^$1(.* = -1 $2 .*(INJECTED)$" "$trace" || fail "$1 $2: the fault did not fire (call $n)"
}

# A folder that takes no new file answers the temporary file's open with
# EACCES, EPERM or EROFS: the output is then written in place, the same
# file, and the run ends well.
row_temporary-open-refused() {
  local e trc ext
  for e in EACCES EPERM EROFS; do
    fresh_olds
    trc=$(inode DISC.TRC)
    temporary_call_answers openat "$e" TRC
    [ "$status" = 0 ] || fail "$e: exit status $status"
    [ "$(inode DISC.TRC)" = "$trc" ] || fail "$e: DISC.TRC was not written in place"
    for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
  done
}

# Any other failure of that open (EIO, a full quota, a full disk) fails
# the output: exit status 2, its old text kept, the other outputs written
# but the audio track report, which needs the track info report.
row_temporary-open-fails() {
  local e ext
  for e in EIO EDQUOT ENOSPC; do
    fresh_olds
    temporary_call_answers openat "$e" TRC
    [ "$status" = 2 ] || fail "$e: exit status $status"
    for ext in TRC AUD; do holds "DISC.$ext" old; done
    for ext in CUE BAT; do holds "DISC.$ext" new; done
  done
}

# The audio track report is 0640 (and, for root, of another group than
# its temporary file's).  A file system that refuses it its old group or
# bits (EPERM, EOPNOTSUPP) has it written in place: the same file, its
# bits kept.
row_group-or-bits-refused() {
  local call e aud ext
  for call in fchown fchmod; do
    for e in EPERM EOPNOTSUPP; do
      fresh_olds
      chmod 640 DISC.AUD
      [ "$(id -u)" != 0 ] || chgrp 100 DISC.AUD
      aud=$(inode DISC.AUD)
      temporary_call_answers "$call" "$e" AUD
      [ "$status" = 0 ] || fail "$call $e: exit status $status"
      [ "$(inode DISC.AUD)" = "$aud" ] || fail "$call $e: DISC.AUD was not written in place"
      mode_is DISC.AUD 640
      for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
    done
  done
}

# Any other failure there (a full quota) fails the output: exit status 2,
# its old text kept, the others written.
row_group-or-bits-fail() {
  local call ext
  for call in fchown fchmod; do
    fresh_olds
    [ "$(id -u)" != 0 ] || chgrp 100 DISC.AUD
    temporary_call_answers "$call" EDQUOT AUD
    [ "$status" = 2 ] || fail "$call EDQUOT: exit status $status"
    holds DISC.AUD old
    for ext in TRC CUE BAT; do holds "DISC.$ext" new; done
  done
}

# The close of the track info report's temporary file fails (as NFS or a
# FUSE file system reports a full quota when a file is closed): exit status
# 2, the old text kept, the temporary file gone; the other outputs written.
row_close-fails() {
  fresh_olds
  temporary_call_answers close EDQUOT TRC
  holds DISC.TRC old
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

# So does a sync of it that fails.
row_fdatasync-fails() {
  fresh_olds
  temporary_call_answers fdatasync EIO TRC
  holds DISC.TRC old
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

run_table "$@"
