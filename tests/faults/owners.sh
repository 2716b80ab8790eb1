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
folder-default-acl           0      banner  none   posix setfacl
user-keeps-group             0      banner  none   posix root,setpriv
root-and-another-users-file  0      banner  none   posix root,setpriv
set-id-bits-dropped          0      banner  none   posix root,setpriv
others-file-of-users-group   0      banner  none   posix root,setpriv
own-files-in-locked-folder   0      banner  none   posix -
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
  chown "$user:$user" DISC.CUE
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

# A POSIX ACL: the new file takes it, with the old bits, before its first
# byte; the output is replaced, not written in place.
row_posix-acl() {
  put_old TRC AUD CUE BAT
  chmod 640 DISC.TRC
  setfacl -m "u:$USER_ID:rw" DISC.TRC || skip "no POSIX ACL on this file system"
  local trc
  trc=$(inode DISC.TRC)
  run
  getfacl -n DISC.TRC 2>/dev/null | grep -qx "user:$USER_ID:rw-" || fail "DISC.TRC lost its ACL"
  mode_is DISC.TRC 660  # owner rw, the ACL's mask rw, others nothing
  [ "$(inode DISC.TRC)" != "$trc" ] || fail "DISC.TRC was written in place, not replaced"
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
  chown "$user:$user" DISC.CUE DISC.BAT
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

# Root's run meets a user's output: it is written in place, as any program
# would write it (so the kernel's protections decide), and stays the user's,
# with its bits.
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
  [ "$(inode DISC.TRC)" = "$trc" ] || fail "DISC.TRC was replaced, not written in place"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# The system calls of a run: a 0600 output's temporary file is made 0600
# with O_EXCL and gets its old bits (0600 again) before its first byte; the
# new .AUD's is made 0666 with O_EXCL, so that the umask (022) gives it 0644,
# and is never given bits; no output is opened by its own name.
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
  awk '
    /^open(at)?\(.*"\.DISC\.(TRC|AUD)\./ {
      ext = $0; sub(/.*"\.DISC\./, "", ext); ext = substr(ext, 1, 3)
      want = ext == "TRC" ? "0600" : "0666"
      if ($0 !~ /O_EXCL/ || $0 !~ (", " want "\\) = [0-9]+$")) { print "FAIL: " $0; bad++ }
      open_at[ext] = NR; current = ext; next }
    /^write\(/ { if (current != "" && !(current in first_write)) first_write[current] = NR; next }
    /^fchmod\(/ { if (current != "") { chmod_at[current] = NR; mode[current] = $0 }; next }
    /^rename(at2?)?\(.*"\.DISC\.(TRC|AUD)\./ {
      ext = $0; sub(/.*"\.DISC\./, "", ext); ext = substr(ext, 1, 3); rename_at[ext] = NR; current = "" }
    END {
      if (!("TRC" in open_at) || !("TRC" in rename_at) || !("AUD" in open_at) || !("AUD" in rename_at)) {
        print "FAIL: a temporary file missing"; exit 1 }
      if (!("TRC" in chmod_at) || mode["TRC"] !~ /, 0600\)/) { print "FAIL: DISC.TRC: " mode["TRC"]; bad++ }
      if (chmod_at["TRC"] > first_write["TRC"]) { print "FAIL: DISC.TRC'"'"'s bits set after its first byte"; bad++ }
      if ("AUD" in chmod_at) { print "FAIL: the new DISC.AUD given bits: " mode["AUD"]; bad++ }
      exit bad > 0 }' "$trace" || fail "the temporary files' system calls (above)"
}

# A folder with a default ACL (a named user may write, others nothing):
# new outputs get it as a plain open gives it, with no bits set over it.
row_folder-default-acl() {
  setfacl -d -m "u:$USER_ID:rw,o::-" . 2>/dev/null || skip "no default ACL on this file system"
  umask 022
  run
  local ext
  for ext in "${OUTPUTS[@]}"; do
    holds "DISC.$ext" new
    getfacl -n -E "DISC.$ext" 2>/dev/null | grep -qx "user:$USER_ID:rw-" ||
      fail "DISC.$ext lost the folder's entry for user $USER_ID"
    mode_is "DISC.$ext" 660  # owner rw, the ACL's mask rw, others nothing
  done
}

# An ordinary user's output of another of the user's groups (640
# user:100): replaced, it keeps that group and its bits.
row_user-keeps-group() {
  local group=100 cue
  prepare_for_user
  put_old TRC AUD CUE BAT
  chown -R "$USER_ID:$USER_ID" .
  chgrp "$group" DISC.CUE
  chmod 640 DISC.CUE
  cue=$(inode DISC.CUE)
  run setpriv --reuid="$USER_ID" --regid="$USER_ID" --groups="$group"
  [ "$(stat -c %g DISC.CUE)" = "$group" ] || fail "DISC.CUE's group is now $(stat -c %g DISC.CUE), not $group"
  mode_is DISC.CUE 640
  [ "$(inode DISC.CUE)" != "$cue" ] || fail "DISC.CUE was written in place, not replaced"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# A user plants a file of theirs under an output name in a sticky folder
# that anyone may write (as /tmp); a run as root writes it in place, as any
# program would, so fs.protected_regular refuses the open: that output is
# skipped, and the file stays the user's, untouched.
row_root-and-another-users-file() {
  set_sysctl fs.protected_regular 1
  chmod 755 "$scratch"
  chmod 1777 .
  put_old CUE BAT
  setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups sh -c 'printf mine > DISC.TRC' ||
    { fail "the ordinary user could not plant the file"; return; }
  sysctl_holds fs.protected_regular 1
  run
  [ "$(cat DISC.TRC)" = mine ] || fail "the user's DISC.TRC was written"
  [ "$(stat -c %u DISC.TRC)" = "$USER_ID" ] || fail "DISC.TRC is no longer the user's"
  holds DISC.AUD absent
  for ext in CUE BAT; do holds "DISC.$ext" new; done
  rm -f DISC.TRC
}

# An ordinary user's outputs with a set-user-id and a set-group-id bit:
# replaced, the new files take the old bits less those two, as the kernel
# drops them from a file that an ordinary user writes.
row_set-id-bits-dropped() {
  local bat
  prepare_for_user
  put_old TRC AUD CUE BAT
  chown -R "$USER_ID:$USER_ID" .
  chmod 4755 DISC.BAT
  chmod 2755 DISC.CUE
  bat=$(inode DISC.BAT)
  run_as_user
  mode_is DISC.BAT 755
  mode_is DISC.CUE 755
  [ "$(inode DISC.BAT)" != "$bat" ] || fail "DISC.BAT was written in place, not replaced"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# An ordinary user in a folder that anyone may write (0777) meets root's
# file of the user's own group, which the group may write (0664): another
# user's file, it is written in place, root's and of its group still.
row_others-file-of-users-group() {
  local trc ext
  prepare_for_user
  put_old TRC AUD CUE BAT
  chown "$USER_ID:$USER_ID" DISC.AUD DISC.CUE DISC.BAT
  chown "0:$USER_ID" DISC.TRC
  chmod 664 DISC.TRC
  chmod 777 .
  trc=$(inode DISC.TRC)
  run_as_user
  [ "$(stat -c %u:%g DISC.TRC)" = "0:$USER_ID" ] ||
    fail "DISC.TRC is now $(stat -c %u:%g DISC.TRC)'s, expected 0:$USER_ID"
  [ "$(inode DISC.TRC)" = "$trc" ] || fail "DISC.TRC was replaced, not written in place"
  mode_is DISC.TRC 664
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# The runner's own outputs in a folder of the runner's that takes no new
# file (0555): each is written in place, the same file.  Root may add to
# any folder, so for root the row runs as an ordinary user, whose folder
# and files they then are.
row_own-files-in-locked-folder() {
  local before after ext
  put_old TRC AUD CUE BAT
  if [ "$(id -u)" = 0 ]; then
    command -v setpriv >/dev/null || skip "no setpriv, to run as an ordinary user, whose folder's bits hold"
    prepare_for_user
    chown -R "$USER_ID:$USER_ID" .
  fi
  before=$(for ext in "${OUTPUTS[@]}"; do inode "DISC.$ext"; done)
  chmod 555 .
  if [ "$(id -u)" = 0 ]; then run_as_user; else run; fi
  chmod 755 .
  after=$(for ext in "${OUTPUTS[@]}"; do inode "DISC.$ext"; done)
  [ "$before" = "$after" ] || fail "outputs were replaced, not written in place"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

run_table "$@"
