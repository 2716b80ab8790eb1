#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: the replacement's own edges.  What a replacement keeps (a hard
# link to a file with an ACL or a set-id bit), an in-place open that finds
# another file than the look saw, a look that fails, a bind mount that the
# look cannot tell, a folder renamed away mid-run, a random source, group
# and bits and ACL that a file system refuses, and the temporary names
# tried.  The races are held at their system call by strace, never left to
# luck.  The harness and the table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                                  status stderr  stdout where needs
ROWS='
hard-link-to-acl-or-set-id-file        0      banner  none   posix setfacl
hard-link-planted-by-another-user      0      banner  none   posix root,setpriv,setfacl
link-swapped-after-look                -      banner  none   posix strace
look-fails                             -      banner  none   posix strace
mount-check-without-statx-attribute    0      banner  none   posix unshare,cc
folder-renamed-away-mid-run            0      banner  none   posix strace,setfacl
random-source-fails                    2      banner  none   posix strace
properties-refused                     -      banner  none   posix strace,setfacl
fifo-gone-before-open                  2      banner  none   posix strace
fifo-gone-its-number-given-again       2      banner  none   posix strace,cc
others-fifo-gone-before-open           2      banner  none   posix root,setpriv,strace
temporary-names-tried                  -      banner  none   posix strace
'

# Builds the C source on standard input into SHIM, a library to preload
# into the tool: calls of the C library that the shim defines are its, and
# so is what they answer.  The source finds the headers it needs included,
# and shim_called() marks the file that SHIM_MARK names, so that a row can
# tell that the shim met the tool.  The row skips where no shim can reach
# the tool or none builds.
make_shim() {  # make_shim SHIM < SOURCE
  ldd "$mavo" 2>/dev/null | grep -q 'libc\.so' || skip "a statically linked tool, which no shim reaches"
  {
    cat <<'EOF'
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static void shim_called(void) {
  int fd = open(getenv("SHIM_MARK"), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd >= 0) { write(fd, "x", 1); close(fd); }
}
EOF
    cat
  } > "$scratch/shim.c"
  cc -shared -fPIC -o "$1" "$scratch/shim.c" -ldl 2>/dev/null || skip "the shim does not build here"
}

strace_run() {  # strace_run TRACE OPTIONS...: run, under strace, logged to TRACE
  local trace=$1
  shift
  run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o "$trace" "$@"
}

# Runs the tool under strace OPTIONS, which hold one call; once the trace
# shows that call (PATTERN) begun, SWAP (bash lines) changes the folder while
# the tool waits.  The row fails unless strace did hold that call.
held_run() {  # held_run PATTERN SWAP OPTIONS...
  local pattern=$1 swap=$2 trace=$scratch/trace i job
  shift 2
  rm -f "$trace"
  (strace_run "$trace" "$@"; echo "$status" > "$scratch/status") &
  job=$!
  for i in $(seq 500); do  # strace writes the call's start before it holds it
    grep -q "$pattern" "$trace" 2>/dev/null && break
    sleep 0.02
  done
  eval "$swap"
  wait "$job"
  status=$(cat "$scratch/status")
  grep "$pattern" "$trace" | grep -q DELAYED || fail "strace did not hold the call ($pattern)"
}
# strace options that hold the in-place open of DISC.TRC two seconds, with
# OPTIONS (the tool's environment) first.  It is the first open after the
# listing's, whose number a dry run on a missing listing gives (-P cannot
# name it: it would resolve a link, and misses names relative to a folder's
# descriptor).
hold_in_place_open() {  # hold_in_place_open [OPTIONS...]
  local dry=$scratch/dry n
  (cd "$scratch" && strace -qq -o "$dry" "$@" -e trace=openat "$mavo" NO-SUCH.TOC) >/dev/null 2>&1
  n=$(( $(grep -c . "$dry") + 1 ))
  in_place_open=("$@" -e trace=openat -e "inject=openat:delay_enter=2000000:when=$n")
}

# Catches a planted hard link written through: DISC.TRC, DISC.CUE and
# DISC.BAT are hard links to files of the runner's with an access ACL, a
# set-group-id bit and a set-user-id bit (another user can plant such links
# in a sticky folder where fs.protected_hardlinks is 0).  Each output is
# replaced: the linked files keep their text and bits, and the outputs take
# the old ACL and the old bits less the set-id ones.
row_hard-link-to-acl-or-set-id-file() {
  put_old AUD
  mkdir kept
  cp "$ref/old/DISC.TRC" kept/ACL.TRC
  cp "$ref/old/DISC.CUE" kept/SGID.CUE
  cp "$ref/old/DISC.BAT" kept/SUID.BAT
  chmod 600 kept/ACL.TRC
  setfacl -m "u:4242:r" kept/ACL.TRC || skip "no POSIX ACL on this file system"
  chmod 2755 kept/SGID.CUE
  chmod 4755 kept/SUID.BAT
  { ln kept/ACL.TRC DISC.TRC && ln kept/SGID.CUE DISC.CUE && ln kept/SUID.BAT DISC.BAT; } ||
    skip "no hard links here"
  local modes
  modes=$(stat -c %a kept/*)
  run
  holds kept/ACL.TRC old
  holds kept/SGID.CUE old
  holds kept/SUID.BAT old
  [ "$(stat -c %a kept/*)" = "$modes" ] || fail "the linked files' bits changed"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
  getfacl -n DISC.TRC 2>/dev/null | grep -qx "user:4242:r--" || fail "DISC.TRC did not get the ACL"
  mode_is DISC.TRC 640  # owner rw, the ACL's mask r, others nothing
  mode_is DISC.CUE 755
  mode_is DISC.BAT 755
}

# The same as another user plants it: in a sticky folder that anyone may
# write (as /tmp), with fs.protected_hardlinks 0, the user links DISC.TRC to
# root's 0600 file with an ACL.  Root's run replaces DISC.TRC: root's file
# keeps its text, and the new DISC.TRC is root's, with the ACL.
row_hard-link-planted-by-another-user() {
  set_sysctl fs.protected_hardlinks 0
  local victim=$scratch/victim.txt
  printf 'precious\n' > "$victim"
  chmod 600 "$victim"
  setfacl -m "u:4242:r" "$victim" || skip "no POSIX ACL on this file system"
  chmod 755 "$scratch"
  chmod 1777 .
  put_old CUE BAT
  sysctl_holds fs.protected_hardlinks 0
  setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups ln "$victim" DISC.TRC ||
    { fail "the ordinary user could not plant the link"; return; }
  run
  [ "$(cat "$victim")" = precious ] || fail "root's file was written through the planted link"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
  [ "$(stat -c %u:%h DISC.TRC)" = 0:1 ] || fail "DISC.TRC is not root's file of one name"
  getfacl -n DISC.TRC 2>/dev/null | grep -qx "user:4242:r--" || fail "DISC.TRC did not get the ACL"
}

# Catches a link not checked after the open: between the look and the
# in-place open, a dangling link becomes a hard link to another file of the
# runner's, and a link to kept/DISC.TRC becomes a link to that file.  Each
# time the open finds another file than the look allowed: that output fails
# (exit 2), the file untouched, and nothing is made where the links led.
row_link-swapped-after-look() {
  local victim=$scratch/victim.txt case in_place_open
  hold_in_place_open
  for case in dangling kept; do
    rm -rf DISC.* made kept
    cp "$ref/listing" DISC.TOC
    put_old AUD CUE BAT
    printf 'precious\n' > "$victim"
    mkdir made kept
    cp "$ref/old/DISC.TRC" kept/DISC.TRC
    if [ "$case" = dangling ]; then
      ln -s made/DISC.TRC DISC.TRC
      # shellcheck disable=SC2016  # the swap's own words: held_run expands them
      held_run 'DISC\.TRC", O_WRONLY' 'ln "$victim" swap && mv -f swap DISC.TRC' "${in_place_open[@]}"
    else
      ln -s kept/DISC.TRC DISC.TRC
      # shellcheck disable=SC2016  # the swap's own words: held_run expands them
      held_run 'DISC\.TRC", O_WRONLY' 'ln -s "$victim" swap && mv -f swap DISC.TRC' "${in_place_open[@]}"
    fi
    [ "$status" = 2 ] || fail "$case: exit status $status, expected 2"
    [ "$(cat "$victim")" = precious ] || fail "$case: the file swapped in was written"
    holds kept/DISC.TRC old
    holds made/DISC.TRC absent
    holds DISC.AUD old  # no track info report, so no audio track report
    for ext in CUE BAT; do holds "DISC.$ext" new; done
  done
  rm -f DISC.TRC
}

# Catches a look that fails in silence: the look at each output (statx)
# fails as a seccomp filter or a failing disk would answer.  The tool cannot
# tell what is there: every output fails (exit 2) with its old text.
row_look-fails() {
  local error trace=$scratch/trace
  for error in EPERM EIO; do
    put_old TRC AUD CUE BAT
    strace_run "$trace" -e trace=statx -e inject=statx:error="$error"
    grep -q 'DISC\.TRC.*INJECTED' "$trace" || skip "the tool looks at its outputs with another call than statx"
    [ "$status" = 2 ] || fail "$error: exit status $status, expected 2"
    for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" old; done
  done
}

# Catches a mount check lost on kernels without the statx attribute (before
# 5.8, here a preloaded shim that takes the attribute out of statx's
# answers): DISC.CUE, bound from a file of another file system (/dev/shm),
# is told by its device, DISC.TRC, bound from the folder's own file system,
# by its refused rename (EBUSY).  Both are written in place, through the
# mount; the files under the mounts keep their old text.
row_mount-check-without-statx-attribute() {
  private_mounts || skip "$NO_MOUNT_NS"
  local shim=$scratch/no-mount-attribute.so mark=$scratch/shim-called
  make_shim "$shim" <<'EOF'
int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *x) {
  int (*real)(int, const char *, int, unsigned int, struct statx *) =
      (int (*)(int, const char *, int, unsigned int, struct statx *))dlsym(RTLD_NEXT, "statx");
  int r = real(dirfd, path, flags, mask, x);
  if (r == 0 && (x->stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
    x->stx_attributes_mask &= ~(__u64)STATX_ATTR_MOUNT_ROOT;
    x->stx_attributes &= ~(__u64)STATX_ATTR_MOUNT_ROOT;
    shim_called();
  }
  return r;
}
EOF
  { [ -d /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" = tmpfs ]; } || skip "no tmpfs at /dev/shm"
  local shm
  shm=$(mktemp /dev/shm/mavo-faults.XXXXXX) || skip "no file in /dev/shm"
  at_exit+=("rm -f '$shm'")
  cp "$ref/old/DISC.CUE" "$shm"
  put_old TRC AUD CUE BAT
  mkdir elsewhere
  cp "$ref/old/DISC.TRC" elsewhere/DISC.TRC
  # shellcheck disable=SC2016
  run "${MOUNT_NS[@]}" bash -c '
    runner=$1 shm=$2 shim=$3 mark=$4; shift 4
    { mount --bind elsewhere/DISC.TRC DISC.TRC && mount --bind "$shm" DISC.CUE; } || exit 98
    $runner env SHIM_MARK="$mark" LD_PRELOAD="$shim" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" "$@"' \
    bind "${AS_RUNNER[*]}" "$shm" "$shim" "$mark"
  [ "$status" != 98 ] || skip "no bind mount here"
  [ -s "$mark" ] || fail "the shim took no mount attribute out: the tool did not meet it"
  holds elsewhere/DISC.TRC new
  cmp -s "$shm" "$ref/new/DISC.CUE" || fail "the file bound on DISC.CUE did not get the new text"
  for ext in TRC CUE; do holds "DISC.$ext" old; done  # the files under the mounts
  for ext in AUD BAT; do holds "DISC.$ext" new; done
}

# Catches an output found two ways: once the tool has opened the listing's
# folder sub/ and before its first look, sub/ is renamed away and sub
# becomes a link to other/.  Every output is still found from the folder
# opened: the replaced ones take the bits and ACLs of the files there (none
# of other/'s), the one in place (a link to kept/DISC.BAT) goes where that
# folder's link leads, and other/ is never touched.
row_folder-renamed-away-mid-run() {
  local ext
  mkdir sub other kept
  cp "$ref/listing" sub/DISC.TOC
  for ext in TRC AUD CUE; do
    cp "$ref/old/DISC.$ext" "sub/DISC.$ext"
    cp "$ref/old/DISC.$ext" "other/DISC.$ext"
  done
  cp "$ref/old/DISC.BAT" other/DISC.BAT
  cp "$ref/old/DISC.BAT" kept/DISC.BAT
  ln -s ../kept/DISC.BAT sub/DISC.BAT
  chmod 640 sub/DISC.TRC
  chmod 604 other/DISC.TRC
  { setfacl -m u:4242:r sub/DISC.AUD && setfacl -m u:4243:rw other/DISC.CUE; } ||
    skip "no POSIX ACL on this file system"
  listing=sub/DISC.TOC
  # The first statx is the look at sub/DISC.TRC.
  held_run 'statx(' 'mv sub sub.old && ln -s other sub' \
    -e trace=statx -e inject=statx:delay_enter=2000000:when=1
  for ext in TRC AUD CUE; do
    holds "sub.old/DISC.$ext" new
    holds "other/DISC.$ext" old
  done
  holds kept/DISC.BAT new
  holds other/DISC.BAT old
  link_is sub.old/DISC.BAT ../kept/DISC.BAT
  mode_is sub.old/DISC.TRC 640
  mode_is other/DISC.TRC 604
  getfacl -n sub.old/DISC.AUD 2>/dev/null | grep -qx "user:4242:r--" || fail "sub.old/DISC.AUD lost its ACL"
  if getfacl -n sub.old/DISC.CUE 2>/dev/null | grep -q "^user:4243:"; then
    fail "sub.old/DISC.CUE got other/DISC.CUE's ACL"
  fi
  cmp -s sub.old/DISC.TOC "$ref/listing" || fail "sub.old/DISC.TOC changed"
}

# Catches a fixed temporary name: the system gives no random bytes
# (getrandom fails, as under a seccomp filter or on an old kernel).  No
# temporary name can be made that no one could foresee: every output fails
# (exit 2) with its old text, and no name without its random end is tried.
row_random-source-fails() {
  local trace=$scratch/trace
  put_old TRC AUD CUE BAT
  strace_run "$trace" -e trace=getrandom,openat -e inject=getrandom:error=ENOSYS
  grep -q 'getrandom(.*INJECTED' "$trace" || fail "getrandom was never called"
  if grep -E '"\.DISC\.[A-Z]{3}\."' "$trace"; then
    fail "a temporary name without its random end was tried"
  fi
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" old; done
}

# Catches a file system without chown (fusefat answers fchown with
# ENOSYS): the replaced outputs cannot take their old group, so they are
# written in place, exit 0.  So too where the bits (fchmod) or the ACL
# (fsetxattr) are refused; an ACL that fails to be written otherwise (EIO)
# fails that output with its old text.  DISC.TRC has an ACL throughout.
row_properties-refused() {
  local c call error want trc
  for c in fchown:ENOSYS:0 fchmod:ENOSYS:0 fsetxattr:EOPNOTSUPP:0 fsetxattr:ENOSYS:0 fsetxattr:EIO:2; do
    IFS=: read -r call error want <<< "$c"
    rm -f DISC.TRC
    put_old TRC AUD CUE BAT
    setfacl -m "u:4242:r" DISC.TRC || skip "no POSIX ACL on this file system"
    trc=$(inode DISC.TRC)
    strace_run "$scratch/trace" -e trace="$call" -e inject="$call:error=$error"
    grep -q INJECTED "$scratch/trace" || fail "$c: $call was never called"
    [ "$status" = "$want" ] || fail "$c: exit status $status, expected $want"
    if [ "$want" = 0 ]; then
      holds DISC.TRC new
      [ "$(inode DISC.TRC)" = "$trc" ] || fail "$c: DISC.TRC was not written in place"
      getfacl -n DISC.TRC 2>/dev/null | grep -qx "user:4242:r--" || fail "$c: DISC.TRC lost its ACL"
      for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
    else
      for ext in TRC AUD; do holds "DISC.$ext" old; done  # no .TRC, so no .AUD
      for ext in CUE BAT; do holds "DISC.$ext" new; done
    fi
  done
}

# Catches a made file left behind: between the look at DISC.TRC, a FIFO,
# and its open in place, the FIFO is removed, so that the open makes an empty
# file.  That is not the file looked at: the output fails (exit 2) and the
# file the open made goes again.
row_fifo-gone-before-open() {
  local in_place_open
  hold_in_place_open
  put_old AUD CUE BAT
  mkfifo DISC.TRC
  held_run 'DISC\.TRC", O_WRONLY' 'rm DISC.TRC' "${in_place_open[@]}"
  holds DISC.TRC absent
  holds DISC.AUD old
  for ext in CUE BAT; do holds "DISC.$ext" new; done
}

# The same where the file system gives the file that the open makes the
# number that the removed FIFO had, as ext4 often does: a shim makes every
# look at the file made report that number, so that the number alone cannot
# tell the two apart.  Their types and owners can.
row_fifo-gone-its-number-given-again() {
  local in_place_open shim=$scratch/number-given-again.so mark=$scratch/shim-called
  make_shim "$shim" <<'EOF'
static unsigned long long seen, made;  /* the FIFO's number; the made file's */
int statx(int dirfd, const char *path, int flags, unsigned int mask, struct statx *x) {
  int (*real)(int, const char *, int, unsigned int, struct statx *) =
      (int (*)(int, const char *, int, unsigned int, struct statx *))dlsym(RTLD_NEXT, "statx");
  int r = real(dirfd, path, flags, mask, x);
  if (r != 0) return r;
  if (!seen && strcmp(path, "DISC.TRC") == 0 && S_ISFIFO(x->stx_mode)) seen = x->stx_ino;
  else if (seen && !made && (flags & AT_EMPTY_PATH) && x->stx_ino != seen) {
    made = x->stx_ino;
    shim_called();
  }
  if (made && x->stx_ino == made) x->stx_ino = seen;
  return r;
}
int fstatat(int dirfd, const char *path, struct stat *st, int flags) {
  int (*real)(int, const char *, struct stat *, int) =
      (int (*)(int, const char *, struct stat *, int))dlsym(RTLD_NEXT, "fstatat");
  int r = real(dirfd, path, st, flags);
  if (r == 0 && made && st->st_ino == made) st->st_ino = seen;
  return r;
}
EOF
  hold_in_place_open -E SHIM_MARK="$mark" -E LD_PRELOAD="$shim" \
    -E ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:verify_asan_link_order=0"
  put_old AUD CUE BAT
  mkfifo DISC.TRC
  held_run 'DISC\.TRC", O_WRONLY' 'rm DISC.TRC' "${in_place_open[@]}"
  [ -s "$mark" ] || fail "the shim gave no number again: the tool did not meet it"
  holds DISC.TRC absent
  holds DISC.AUD old
  for ext in CUE BAT; do holds "DISC.$ext" new; done
}

# The same in a sticky folder that anyone may write (as /tmp): the FIFO is
# another user's, who removes it while root's run is held at the open.  The
# empty file root's open made goes again, so that it does not take the
# other user's name.
row_others-fifo-gone-before-open() {
  local in_place_open
  hold_in_place_open
  chmod 755 "$scratch"
  chmod 1777 .
  put_old AUD CUE BAT
  setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups mkfifo DISC.TRC ||
    { fail "the ordinary user could not make the FIFO"; return; }
  # shellcheck disable=SC2016  # the removal's own words: held_run expands them
  held_run 'DISC\.TRC", O_WRONLY' \
    'setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups rm DISC.TRC' "${in_place_open[@]}"
  holds DISC.TRC absent
  holds DISC.AUD old
  for ext in CUE BAT; do holds "DISC.$ext" new; done
}

# A taken temporary name (EEXIST, injected at the open of the .TRC's
# temporary files) gives way to a new random one, up to 100 names: with 99
# taken the 100th is the output's, with 100 taken the output fails (exit 2,
# its old text kept, and so no .AUD either) and the run goes on.
row_temporary-names-tried() {
  local trace=$scratch/trace first taken last
  put_old TRC AUD CUE BAT
  strace_run "$trace" -e trace=openat
  first=$(grep -n '"\.DISC\.TRC\.' "$trace" | head -n 1 | cut -d: -f1)
  [ -n "$first" ] || { fail "no temporary file for DISC.TRC in a dry run"; return; }
  for taken in 99 100; do
    put_old TRC AUD CUE BAT
    last=$((first + taken - 1))
    strace_run "$trace" -e trace=openat -e inject=openat:error=EEXIST:when="$first..$last"
    [ "$(grep -c '"\.DISC\.TRC\..*EEXIST' "$trace")" = "$taken" ] ||
      fail "$taken taken: $(grep -c '"\.DISC\.TRC\..*EEXIST' "$trace") names refused, expected $taken"
    [ "$(grep -o '"\.DISC\.TRC\.[^"]*"' "$trace" | sort -u | wc -l)" = "$(grep -c '"\.DISC\.TRC\.' "$trace")" ] ||
      fail "$taken taken: a name was tried twice"
    if [ "$taken" = 99 ]; then
      [ "$status" = 0 ] || fail "99 taken: exit status $status, expected 0"
      for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
    else
      [ "$status" = 2 ] || fail "100 taken: exit status $status, expected 2"
      [ "$(grep -c '"\.DISC\.TRC\.' "$trace")" = 100 ] || fail "100 taken: a 101st name was tried"
      for ext in TRC AUD; do holds "DISC.$ext" old; done
      for ext in CUE BAT; do holds "DISC.$ext" new; done
    fi
  done
}

run_table "$@"
