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
power-cut-xfs                0      banner  none   posix root,mkfs.xfs,xfs_io
chmod-refused                0      banner  none   posix root,bindfs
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
  # shellcheck disable=SC2016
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
  private_mounts || skip "$NO_MOUNT_NS"
  # shellcheck disable=SC2016
  run "${MOUNT_NS[@]}" bash -c 'mount --bind elsewhere/DISC.TRC DISC.TRC && exec $0 "$@"' "${AS_RUNNER[*]}"
  holds elsewhere/DISC.TRC new
  holds DISC.TRC old  # the file under the mount
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

# A power cut right after a run on XFS, which unlike ext4 keeps no old data
# for a file renamed over another before its data is on the disk.  On a
# loop image in a private mount namespace, with the old outputs on the
# disk: the run, then xfs_io's shutdown (it writes the log and drops every
# write not yet on the disk), then the image mounted again.  Each output
# holds its whole new text: each was synced before its rename.
row_power-cut-xfs() {
  put_old TRC AUD CUE BAT
  unshare -m true 2>/dev/null || skip "no private mount namespace"
  { truncate -s 320M "$scratch/xfs.img" && mkfs.xfs -q -f "$scratch/xfs.img" 2>/dev/null; } ||
    skip "no XFS image could be made"
  mkdir -p "$scratch/after"
  # shellcheck disable=SC2016
  run unshare -m --propagation private bash -c '
    img=$1 after=$2; shift 2
    mkdir -p m && mount -o loop "$img" m 2>/dev/null || exit 98
    cp DISC.TOC DISC.TRC DISC.AUD DISC.CUE DISC.BAT m/ && sync -f m/DISC.TOC || exit 97
    (cd m && "$@"); s=$?
    xfs_io -x -c "shutdown -f" m && umount m && mount -o loop "$img" m || exit 96
    cp -a m/. "$after/"; umount m
    exit $s' power-cut "$scratch/xfs.img" "$scratch/after"
  [ "$status" != 98 ] || skip "no loop mount here"
  rmdir m 2>/dev/null
  for ext in "${OUTPUTS[@]}"; do holds "$scratch/after/DISC.$ext" new; done
}

# A file system that refuses every chmod (bindfs --chmod-deny, as FAT
# through FUSE does): a replaced output cannot take its old bits, so it is
# written in place; new outputs need none.  Every output is written.
row_chmod-refused() {
  put_old TRC AUD
  unshare -m true 2>/dev/null || skip "no private mount namespace"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  mkdir under over
  cp DISC.TOC DISC.TRC DISC.AUD under/
  rm DISC.TRC DISC.AUD
  # shellcheck disable=SC2016
  run unshare -m --propagation private bash -c '
    bindfs --chmod-deny under over 2>/dev/null || exit 98
    (cd over && "$@"); s=$?
    fusermount -u over 2>/dev/null || umount over
    exit $s' chmod-refused
  [ "$status" != 98 ] || skip "bindfs cannot mount here"
  for ext in "${OUTPUTS[@]}"; do holds "under/DISC.$ext" new; done
  [ -z "$(find under -name '.*' -type f)" ] || fail "temporary files left"
  rm -rf under over
}

run_table "$@"
