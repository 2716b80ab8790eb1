#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: owners, modes and ACLs.  Permission bits kept and made, an
# ordinary user in folders of root's, root replacing a user's file, a POSIX
# ACL, and the temporary file's bits never wider than the output's.  The
# harness and the table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
permission-bits              0      banner  none   posix -
folder-user-may-not-add-to   0      banner  none   posix root,setpriv
sticky-folder                0      banner  none   posix root,setpriv
posix-acl                    0      banner  none   posix setfacl
plain-folder-other-users     0      banner  none   posix root,setpriv
root-keeps-owner             0      banner  none   posix root
temporary-never-wider        0      banner  none   posix strace
'

# Replaced files keep their bits exactly; new ones get 0666 less the umask
# (027, then none).
row_permission-bits() {
  put_old TRC CUE BAT
  chmod 640 DISC.TRC
  chmod 604 DISC.CUE
  chmod 755 DISC.BAT
  umask 027
  run
  mode_is DISC.AUD 640
  rm -f DISC.AUD
  umask 000
  run
  umask 022
  mode_is DISC.TRC 640
  mode_is DISC.CUE 604
  mode_is DISC.BAT 755
  mode_is DISC.AUD 666
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# An ordinary user in a folder of root's (0755) with outputs that the user
# may write: no temporary file can be made there, so those are written in
# place (the same file); the read-only one and the missing one are skipped.
row_folder-user-may-not-add-to() {
  local user=$USER_ID
  prepare_for_user
  put_old TRC AUD CUE
  chown "$user" DISC.AUD
  chmod 666 DISC.TRC
  chmod 644 DISC.CUE DISC.TOC
  chmod 755 .
  local inodes
  inodes=$(inode DISC.TRC)/$(inode DISC.AUD)
  run_as_user
  holds DISC.TRC new
  holds DISC.AUD new
  holds DISC.CUE old
  holds DISC.BAT absent
  [ "$(inode DISC.TRC)/$(inode DISC.AUD)" = "$inodes" ] ||
    fail "the outputs were not written in place"
}

# An ordinary user in a sticky folder of root's (1777, as /tmp): root's file
# that the user may write cannot be renamed over, so it is written in place;
# the user's own file is replaced, a new one created, root's read-only one
# skipped.
row_sticky-folder() {
  local user=$USER_ID
  prepare_for_user
  put_old TRC CUE BAT
  chmod 666 DISC.TRC
  chown "$user" DISC.CUE
  chmod 644 DISC.BAT DISC.TOC
  chmod 1777 .
  local trc cue
  trc=$(inode DISC.TRC) cue=$(inode DISC.CUE)
  run_as_user
  for ext in TRC AUD CUE; do holds "DISC.$ext" new; done
  holds DISC.BAT old
  [ "$(inode DISC.TRC)" = "$trc" ] || fail "root's DISC.TRC was not written in place"
  [ "$(inode DISC.CUE)" != "$cue" ] || fail "the user's DISC.CUE was written in place"
  [ "$(stat -c %u DISC.AUD)" = "$user" ] || fail "DISC.AUD is not the user's"
}

# A POSIX ACL, which a new file would not get: written in place, it stays.
row_posix-acl() {
  put_old TRC AUD CUE BAT
  setfacl -m "u:$USER_ID:rw" DISC.TRC || skip "no POSIX ACL on this file system"
  local trc
  trc=$(inode DISC.TRC)
  run
  getfacl -n DISC.TRC 2>/dev/null | grep -qx "user:$USER_ID:rw-" || fail "DISC.TRC lost its ACL"
  [ "$(inode DISC.TRC)" = "$trc" ] || fail "DISC.TRC was not written in place"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# An ordinary user in a plain folder that anyone may write (0777): root's
# file that the user may write is written in place, root's owner kept; the
# user's own read-only file is skipped; the user's own writable file is
# replaced; root's read-only file is skipped.
row_plain-folder-other-users() {
  local user=$USER_ID trc bat
  prepare_for_user
  put_old TRC AUD CUE BAT
  chmod 666 DISC.TRC
  chmod 644 DISC.AUD DISC.TOC
  chown "$user" DISC.CUE DISC.BAT
  chmod 444 DISC.CUE
  chmod 777 .
  trc=$(inode DISC.TRC) bat=$(inode DISC.BAT)
  run_as_user
  holds DISC.TRC new
  holds DISC.AUD old
  holds DISC.CUE old
  holds DISC.BAT new
  [ "$(stat -c %u "DISC.TRC")" = 0 ] || fail "DISC.TRC is no longer root's"
  [ "$(inode DISC.TRC)" = "$trc" ] || fail "root's DISC.TRC was not written in place"
  [ "$(inode DISC.BAT)" != "$bat" ] || fail "the user's DISC.BAT was written in place"
  mode_is DISC.CUE 444
}

# Root replaces a user's output: it stays the user's, with its bits.
row_root-keeps-owner() {
  put_old TRC AUD CUE BAT
  chown "$USER_ID:$USER_ID" DISC.TRC
  chmod 640 DISC.TRC
  local trc
  trc=$(inode DISC.TRC)
  run
  [ "$(stat -c %u:%g DISC.TRC)" = "$USER_ID:$USER_ID" ] ||
    fail "DISC.TRC is now $(stat -c %u:%g DISC.TRC)'s, expected $USER_ID:$USER_ID"
  mode_is DISC.TRC 640
  [ "$(inode DISC.TRC)" != "$trc" ] || fail "DISC.TRC was written in place"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# The system calls of a run: a 0600 output's temporary file is made 0600
# with O_EXCL, and gets its bits (0600 again) only after its text, just
# before the rename; the new .AUD is made the same way (0666 less the umask
# 022), never opened by its own name.
row_temporary-never-wider() {
  put_old TRC CUE BAT
  chmod 600 DISC.TRC
  local trace=$scratch/trace
  umask 022
  run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o "$trace" \
    -e trace=open,openat,creat,write,fchmod,chmod,fchmodat,rename,renameat,renameat2
  mode_is DISC.TRC 600
  mode_is DISC.AUD 644
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
  grep -E 'chmod\(|fchmodat\(' "$trace" | grep -v '^fchmod(' && fail "a chmod by name"
  grep -E '"DISC\.(TRC|AUD|CUE|BAT)", O_' "$trace" && fail "an output opened by its own name"
  awk -v want_trc=0600 -v want_aud=0644 '
    /^open(at)?\(.*"\.DISC\.(TRC|AUD)\./ {
      ext = $0; sub(/.*"\.DISC\./, "", ext); ext = substr(ext, 1, 3)
      if ($0 !~ /O_EXCL/ || $0 !~ /, 0600\) = [0-9]+$/) { print "FAIL: " $0; bad++ }
      open_at[ext] = NR; writes[ext] = 0; next }
    /^write\(/ { for (e in open_at) if (!(e in chmod_at)) last_write[e] = NR; next }
    /^fchmod\(/ {
      for (e in open_at) if (!(e in chmod_at)) { chmod_at[e] = NR; mode[e] = $0; break }
      next }
    /^rename(at2?)?\(.*"\.DISC\.(TRC|AUD)\./ {
      ext = $0; sub(/.*"\.DISC\./, "", ext); ext = substr(ext, 1, 3); rename_at[ext] = NR }
    END {
      split("TRC AUD", exts, " ")
      for (i in exts) {
        e = exts[i]; want = e == "TRC" ? want_trc : want_aud
        if (!(e in open_at) || !(e in rename_at)) { print "FAIL: no temporary file for DISC." e; bad++; continue }
        if (!(e in chmod_at) || mode[e] !~ (", " want "\\)")) { print "FAIL: DISC." e ": " mode[e]; bad++ }
        if (chmod_at[e] < last_write[e] || chmod_at[e] > rename_at[e]) { print "FAIL: DISC." e "'"'"'s bits set before its last write or after its rename"; bad++ }
      }
      exit bad > 0 }' "$trace" || fail "the temporary files' system calls (above)"
}

run_table "$@"
