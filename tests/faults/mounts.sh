#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: mounts, inodes and full disks.  A file-size limit, a file
# system without a free inode, a bind-mounted output.  The harness and the
# table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
file-size-limit              2      banner  none   posix -
long-name-file-size-limit    2      banner  none   posix -
no-free-inode                2      banner  none   posix unshare
bind-mounted-output          0      banner  none   posix unshare
'

# The 99-track .TRC (9437 bytes) is the one output past 9 KiB.
row_file-size-limit() {
  put_old TRC AUD CUE BAT
  ulimit -f 9
  run
  ulimit -f unlimited 2>/dev/null
  holds DISC.TRC old
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

# No free inode: no temporary file can be made, and that fails each output
# (exit status 2) with its old text kept.
row_no-free-inode() {
  put_old TRC AUD CUE BAT
  run_in_namespace '
    mount -t tmpfs -o size=1m,nr_inodes=8 mavo-faults "$d" || exit 98
    cp -p DISC.TOC DISC.TRC DISC.AUD DISC.CUE DISC.BAT "$d/"
    i=0; while : 2>/dev/null >"$d/FILL.$i"; do i=$((i + 1)); done'
  [ "$status" != 98 ] || skip "no tmpfs here"
  for ext in "${OUTPUTS[@]}"; do holds "$scratch/after/DISC.$ext" old; done
  [ -z "$(find "$scratch/after" -name '.*' -type f)" ] || fail "temporary files left"
}

# An output name of 251 bytes still gets a temporary file (its name cut to
# fit): past the file-size limit the old text is kept, never torn.
row_long-name-file-size-limit() {
  local name ext
  name=$(printf 'L%.0s' $(seq 247))
  cp "$ref/listing" "$name.TOC"
  for ext in "${OUTPUTS[@]}"; do cp "$ref/old/DISC.$ext" "$name.$ext"; done
  listing=$name.TOC
  ulimit -f 9
  run
  ulimit -f unlimited 2>/dev/null
  holds "$name.TRC" old
  for ext in AUD CUE BAT; do holds "$name.$ext" new; done
  cmp -s "$name.TOC" "$ref/listing" || fail "the long listing changed"
}

# A file bind-mounted on the output (as containers mount them) cannot be
# renamed over: it is written in place.
row_bind-mounted-output() {
  put_old TRC AUD CUE BAT
  mkdir elsewhere
  cp "$ref/old/DISC.TRC" elsewhere/DISC.TRC
  unshare -m true 2>/dev/null || skip "no private mount namespace"
  run unshare -m --propagation private bash -c 'mount --bind elsewhere/DISC.TRC DISC.TRC && exec "$@"' bind
  holds elsewhere/DISC.TRC new
  holds DISC.TRC old  # the file under the mount
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

run_table "$@"
