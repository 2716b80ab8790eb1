#!/usr/bin/env bash
# Faults of the machine around one run, a table row each: what the run must
# end with, what reaches the console, and which file then holds which bytes.
#
#   faults.sh MAVO ROW   run one row (exit 0 passed, 1 failed, 77 skipped)
#   faults.sh --list [both]  the rows, one a line (both: those that also
#                        run on Windows)
#
# Each row runs in a fresh folder holding DISC.TOC (the 99-track listing)
# and, unless the row says otherwise, the old outputs of an earlier run:
# every old output is a text that the run never writes.  After every row the
# listing must hold its bytes and no temporary file (a hidden name) may be
# left beside an output.  Before and after every row the machine's /dev/full
# must still be a character device: a row that points an output at a device
# makes its own, in a private mount namespace.  MAVO_WRAPPER, when set, goes in front of the tool (wine); rows
# marked posix then report themselves skipped.  MAVO_KILL_RUNS sets the
# number of killed runs (default 200; 40 under a wrapper).
set -u
here=$(cd "$(dirname "$0")" && pwd)
SKIPPED=77
OUTPUTS=(TRC AUD CUE BAT)

# The table.  status: the exit status; stderr and stdout: what reaches the
# console (banner, gone: a reader that has gone, none: nothing); where: both
# or posix; needs: an outside program or -.
#
# row                        status stderr  stdout where needs
ROWS='
old-outputs-replaced         0      banner  none   both  -
console-error-reader-gone    0      gone    none   both  -
console-output-reader-gone   1      banner  gone   both  -
output-pipe-closed-early     2      banner  none   posix strace
file-size-limit              2      banner  none   posix -
fifo-without-reader          0      banner  none   posix -
symbolic-link                0      banner  none   posix -
dangling-link                0      banner  none   posix -
hard-link                    0      banner  none   both  -
permission-bits              0      banner  none   posix -
folder-user-may-not-add-to   0      banner  none   posix setpriv
sticky-folder                0      banner  none   posix setpriv
killed-at-random             -      -       -      both  -
planted-link                 0      banner  none   posix setpriv
link-to-parent-folder        0      banner  none   posix -
link-loop                    0      banner  none   posix -
link-to-standard-output      0      banner  cue    posix -
no-free-inode                2      banner  none   posix unshare
long-name-file-size-limit    2      banner  none   posix -
bind-mounted-output          0      banner  none   posix unshare
posix-acl                    0      banner  none   posix setfacl
plain-folder-other-users     0      banner  none   posix setpriv
root-keeps-owner             0      banner  none   posix -
temporary-never-wider        0      banner  none   posix strace
fifo-slow-reader             0      banner  none   posix perl
standard-input-closed        0      banner  none   both  -
rename-fails                 2      banner  none   posix strace
fchmod-fails                 2      banner  none   posix strace
fchown-fails                 2      banner  none   posix strace
concurrent-runs              -      -       -      both  -
interrupted-by-sigint        -      -       -      posix perl
interrupted-by-sigterm       -      -       -      posix perl
interrupted-by-sighup        -      -       -      posix perl
interrupted-by-sigquit       -      -       -      posix perl
interrupted-while-replacing  -      -       -      posix strace
'

if [ "${1:-}" = --list ]; then
  awk -v w="${2:-}" 'NF && (w == "" || $5 == w) { print $1 }' <<< "$ROWS"
  exit 0
fi
mavo=$1 row=$2
read -r _ want_status want_stderr want_stdout where needs < <(awk -v r="$row" '$1 == r' <<< "$ROWS")
[ -n "${where:-}" ] || { echo "faults.sh: no row $row" >&2; exit 2; }
wrapper=${MAVO_WRAPPER:-}
if [ -n "$wrapper" ] && [ "$where" = posix ]; then
  echo "skipped: the row needs POSIX links, FIFOs, limits or users"
  exit "$SKIPPED"
fi
if [ "$needs" != - ] && ! command -v "$needs" >/dev/null; then
  echo "skipped: no $needs"
  exit "$SKIPPED"
fi

# A row that replaced the machine's /dev/full would make every later
# full-disk test pass or fail falsely: that ends the table loudly.
machine_devices_intact() {
  [ ! -e /dev/full ] || [ -c /dev/full ] ||
    { echo "FAIL: /dev/full is no longer a character device: restore it (mknod -m 666 /dev/full c 1 7)"; exit 1; }
}
machine_devices_intact

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-faults.XXXXXX")
at_exit=()  # commands that undo a row's change to the machine
main_pid=$BASHPID  # a background job forked from this script, signalled before its exec, runs the trap too
trap '[ "$BASHPID" = "$main_pid" ] || exit; for c in "${at_exit[@]}"; do eval "$c"; done; chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; exit "$SKIPPED"; }

# The new bytes: the tool's own outputs in a clean folder (the end-to-end
# case ninety-nine-tracks pins them).  The old bytes: a text of each name.
ref=$scratch/ref
mkdir -p "$ref/new" "$ref/old" "$scratch/run"
cp "$here/../../bench/DISC99.TOC" "$ref/new/DISC.TOC"
cp "$ref/new/DISC.TOC" "$ref/listing"
(cd "$ref/new" && ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>&1) ||
  { echo "FAIL: the reference run"; exit 1; }
for ext in "${OUTPUTS[@]}"; do
  [ -s "$ref/new/DISC.$ext" ] || { echo "FAIL: the reference run wrote no .$ext"; exit 1; }
  for i in $(seq 200); do printf 'old text of DISC.%s from an earlier run, line %d\r\n' "$ext" "$i"; done \
    > "$ref/old/DISC.$ext"
done

cd "$scratch/run" || exit 1
cp "$ref/listing" DISC.TOC
put_old() { local ext; for ext in "$@"; do cp "$ref/old/DISC.$ext" "DISC.$ext"; done; }

status= stdout_file=$scratch/stdout stderr_file=$scratch/stderr
gone=  # stdout or stderr: that stream's reader has gone before the run
piped=  # set: standard output is a pipe
no_stdin=  # set: the run starts with standard input closed
limit=20  # seconds
listing=DISC.TOC
run() {  # run [COMMAND PREFIX...]: the tool on the listing, console captured
  local cmd=(timeout "$limit" "$@" ${wrapper:+$wrapper} "$mavo" "$listing") closed
  if [ -n "$piped" ]; then
    "${cmd[@]}" </dev/null 2>"$stderr_file" | cat >"$stdout_file"
    status=${PIPESTATUS[0]}
    return
  fi
  if [ -n "$no_stdin" ]; then
    "${cmd[@]}" <&- >"$stdout_file" 2>"$stderr_file"
    status=$?
    return
  fi
  if [ -z "$gone" ]; then
    "${cmd[@]}" </dev/null >"$stdout_file" 2>"$stderr_file"
    status=$?
    return
  fi
  # A pipe whose one reader has already ended.
  exec {closed}> >(:)
  wait $!
  if [ "$gone" = stdout ]; then
    "${cmd[@]}" </dev/null >&"$closed" 2>"$stderr_file"
  else
    "${cmd[@]}" </dev/null >"$stdout_file" 2>&"$closed"
  fi
  status=$?
  exec {closed}>&-
}

holds() {  # holds FILE new|old|absent: which bytes FILE holds after the run
  # (never in a subshell: its failures would not count)
  case $2 in
    absent) [ ! -e "$1" ] && [ ! -L "$1" ] || fail "$1 exists" ;;
    new|old)
      local ext=${1##*.}
      if [ ! -f "$1" ]; then fail "$1 is missing, expected its $2 text"
      elif ! cmp -s "$1" "$ref/$2/DISC.$ext"; then fail "$1 does not hold its $2 text"; fi ;;
  esac
}
is_fifo() { [ -p "$1" ] || fail "$1 is no longer a FIFO"; }
mode_is() {  # mode_is FILE OCTAL
  local m; m=$(stat -c %a "$1" 2>/dev/null)
  [ "$m" = "$2" ] || fail "$1 has mode ${m:-?}, expected $2"
}
link_is() {  # link_is NAME TARGET: NAME is still the same symbolic link
  [ -L "$1" ] && [ "$(readlink "$1")" = "$2" ] || fail "$1 is no longer a link to $2"
}

# The rows.  Each prepares the folder, runs the tool and checks the files.
row_old-outputs-replaced() {
  put_old TRC AUD CUE BAT
  run
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# The banner's reader has gone before the banner is written.
row_console-error-reader-gone() {
  put_old TRC AUD CUE BAT
  gone=stderr run
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# The read error's reader has gone: the listing is missing.
row_console-output-reader-gone() {
  put_old TRC AUD CUE BAT
  mv DISC.TOC LISTING.KEPT
  gone=stdout run
  mv LISTING.KEPT DISC.TOC
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" old; done
}

# The .TRC is a FIFO whose reader closes it while the tool is held at its
# open, so that the write meets no reader.
row_output-pipe-closed-early() {
  put_old AUD CUE BAT
  mkfifo DISC.TRC
  { exec 3<DISC.TRC; } &
  local reader=$! i
  for i in $(seq 100); do  # until the reader waits in its open
    [ "$(cat "/proc/$reader/wchan" 2>/dev/null)" = wait_for_partner ] && break
    sleep 0.05
  done
  # Named in full, the path draws no note from strace on the console.  A
  # sanitizer build's leak check cannot run under strace, so it is off.
  listing=$PWD/DISC.TOC
  run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o /dev/null -P "$PWD/DISC.TRC" -e trace=openat \
    -e inject=openat:delay_exit=400000
  wait "$reader"
  is_fifo DISC.TRC
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

# The 99-track .TRC (9437 bytes) is the one output past 9 KiB.
row_file-size-limit() {
  put_old TRC AUD CUE BAT
  ulimit -f 9
  run
  ulimit -f unlimited 2>/dev/null
  holds DISC.TRC old
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

row_fifo-without-reader() {
  put_old TRC AUD BAT
  mkfifo DISC.CUE
  limit=5
  run
  is_fifo DISC.CUE
  for ext in TRC AUD BAT; do holds "DISC.$ext" new; done
}

row_symbolic-link() {
  mkdir kept
  put_old AUD CUE BAT
  cp "$ref/old/DISC.TRC" kept/DISC.TRC
  ln -s kept/DISC.TRC DISC.TRC
  run
  link_is DISC.TRC kept/DISC.TRC
  holds kept/DISC.TRC new
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
  [ -z "$(ls -A kept | grep -v '^DISC\.TRC$')" ] || fail "kept/ holds more than DISC.TRC"
}

row_dangling-link() {
  mkdir made
  put_old TRC AUD BAT
  ln -s made/DISC.CUE DISC.CUE
  run
  link_is DISC.CUE made/DISC.CUE
  holds made/DISC.CUE new
  for ext in TRC AUD BAT; do holds "DISC.$ext" new; done
}

row_hard-link() {
  put_old TRC AUD CUE BAT
  ln DISC.BAT OTHER.BAT
  run
  holds DISC.BAT new
  cmp -s OTHER.BAT "$ref/old/DISC.BAT" || fail "OTHER.BAT lost the old text"
  rm OTHER.BAT
  for ext in TRC AUD CUE; do holds "DISC.$ext" new; done
}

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
USER_ID=65534
# The tool copied where an ordinary user may run it, the folders opened to
# that user.
prepare_for_user() {
  cp "$mavo" "$scratch/mavo-copy"
  chmod 755 "$scratch" "$scratch/mavo-copy"
  mavo=$scratch/mavo-copy
}
run_as_user() { run setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups; }
inode() { stat -c %i "$1"; }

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

# Runs killed with SIGKILL at random moments, old outputs present each time:
# every output must then hold its old text or its new text, never a part.
row_killed-at-random() {
  local runs=${MAVO_KILL_RUNS:-200}
  [ -n "$wrapper" ] && runs=${MAVO_KILL_RUNS:-40}
  # The delay is a count of empty loop turns, spread over one and a half
  # times the length of a whole run as first measured.  A machine that gets
  # busier or quieter on the way (an emulator among other tests) moves that
  # length: each killed run widens the span by an eighth and each finished
  # one narrows it, so the kills keep falling all over a run.
  local t0 t1 t2 turns=20000 i
  put_old TRC AUD CUE BAT
  t0=$(date +%s%N)
  for ((i = 0; i < turns; i++)); do :; done
  t1=$(date +%s%N)
  ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>&1 &
  wait $!
  t2=$(date +%s%N)
  local span=$(( 3 * (t2 - t1) * turns / (2 * (t1 - t0) + 1) + 1 ))
  local killed=0 finished=0 torn=0 left=0 r ext pid delay
  for ((r = 0; r < runs; r++)); do
    rm -f .DISC.*
    put_old TRC AUD CUE BAT
    ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>&1 &
    pid=$!
    delay=$(( (RANDOM * 32768 + RANDOM) % span ))
    for ((i = 0; i < delay; i++)); do :; done
    kill -KILL "$pid" 2>/dev/null
    if { wait "$pid"; } 2>/dev/null; [ $? = 137 ]; then
      killed=$((killed + 1))
      span=$(( span + span / 8 + 1 ))
    else
      finished=$((finished + 1))
      span=$(( span - span / 8 ))
    fi
    for ext in "${OUTPUTS[@]}"; do
      if ! cmp -s "DISC.$ext" "$ref/new/DISC.$ext" && ! cmp -s "DISC.$ext" "$ref/old/DISC.$ext"; then
        torn=$((torn + 1))
        echo "run $r: DISC.$ext torn ($(wc -c < "DISC.$ext") bytes)"
      fi
    done
    cmp -s DISC.TOC "$ref/listing" || fail "run $r changed the listing"
    left=$(( left + $(find . -maxdepth 1 -name '.DISC.*' | wc -l) ))
  done
  rm -f .DISC.*
  echo "$runs runs: $killed killed, $finished finished; $torn outputs torn;" \
       "$left temporary files left by killed runs"
  [ "$torn" = 0 ] || fail "$torn outputs torn"
  [ "$killed" -gt 0 ] || fail "no run was killed: the delays missed every run"
  [ "$finished" -gt 0 ] || fail "every run was killed: the delays were too short"
  status=- want_status=-
}

# fs.protected_symlinks (and the like) is the machine's: a row sets it
# under a lock that every such row takes, and puts it back after.
set_sysctl() {  # set_sysctl NAME VALUE, or skip the row
  local lock was
  exec {lock}>"${TMPDIR:-/tmp}/mavo-faults-sysctl.lock"
  flock "$lock" || skip "no lock for sysctl $1"
  was=$(sysctl -n "$1" 2>/dev/null) || skip "no sysctl $1"
  sysctl -qw "$1=$2" 2>/dev/null && [ "$(sysctl -n "$1")" = "$2" ] ||
    skip "sysctl $1 cannot be set to $2 here"
  at_exit+=("sysctl -qw '$1=$was'")
}

# A hostile user plants a link to a file of root's in a sticky folder; a
# run as root must not write through it: the kernel refuses to follow it
# (fs.protected_symlinks), so that output is skipped and the file untouched.
row_planted-link() {
  set_sysctl fs.protected_symlinks 1
  local victim=$scratch/victim.txt
  printf 'precious\n' > "$victim"
  chmod 755 "$scratch"
  chmod 1777 .
  put_old CUE BAT
  setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups ln -s "$victim" DISC.TRC ||
    { fail "the ordinary user could not make the link"; return; }
  run
  [ "$(cat "$victim")" = precious ] || fail "the victim file was written"
  link_is DISC.TRC "$victim"
  holds DISC.AUD absent
  for ext in CUE BAT; do holds "DISC.$ext" new; done
}

# A relative link leads from the link's own folder.
row_link-to-parent-folder() {
  mkdir sub
  cp "$ref/listing" sub/DISC.TOC
  put_old TRC
  ln -s ../DISC.TRC sub/DISC.TRC
  listing=sub/DISC.TOC
  run
  link_is sub/DISC.TRC ../DISC.TRC
  holds DISC.TRC new
  for ext in AUD CUE BAT; do holds "sub/DISC.$ext" new; done
  cmp -s sub/DISC.TOC "$ref/listing" || fail "sub/DISC.TOC changed"
}

# The system's lookup ends in ELOOP: skipped, and so no .AUD either.
row_link-loop() {
  put_old CUE BAT
  ln -s LOOP DISC.TRC
  ln -s DISC.TRC LOOP
  run
  link_is DISC.TRC LOOP
  link_is LOOP DISC.TRC
  holds DISC.AUD absent
  for ext in CUE BAT; do holds "DISC.$ext" new; done
}

# The cue sheet linked to /dev/stdout, standard output a pipe: the pipe
# gets the cue sheet.
row_link-to-standard-output() {
  put_old TRC AUD BAT
  ln -s /dev/stdout DISC.CUE
  piped=1 run
  cmp -s "$stdout_file" "$ref/new/DISC.CUE" || fail "the pipe did not get the cue sheet"
  link_is DISC.CUE /dev/stdout
  for ext in TRC AUD BAT; do holds "DISC.$ext" new; done
}

# Runs the tool in a private mount namespace, in a folder of its own that
# INNER (bash lines, $1 the folder) prepares; the files of that folder are
# copied to after/ once the tool has ended.
run_in_namespace() {  # run_in_namespace INNER
  unshare -m true 2>/dev/null || skip "no private mount namespace"
  mkdir -p inner "$scratch/after"
  # shellcheck disable=SC2016
  run unshare -m --propagation private bash -c '
    d=$1 after=$2; shift 2
    '"$1"'
    cd "$d" || exit 99
    "$@"; s=$?
    cp -a . "$after/" 2>/dev/null
    exit $s' inner "$PWD/inner" "$scratch/after"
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

# A FIFO written in place, its reader slow and its pipe small (4 KiB, less
# than the .TRC): the writes wait for the reader, who gets every byte.
row_fifo-slow-reader() {
  put_old AUD CUE BAT
  mkfifo DISC.TRC
  local got=$scratch/got ready=$scratch/ready i
  # F_SETPIPE_SZ is 1031.  The reader opens the FIFO through a second open
  # that needs no writer, then waits a second before it reads.
  perl -e 'use Fcntl;
    sysopen(my $w, $ARGV[0], O_RDWR) or die "$!";
    fcntl($w, 1031, 4096) or die "F_SETPIPE_SZ: $!";
    sysopen(my $r, $ARGV[0], O_RDONLY) or die "$!";
    close $w;
    open(my $f, ">", $ARGV[1]) and close $f;
    sleep 1;
    binmode $r; local $/; my $d = <$r>;
    open(my $o, ">", $ARGV[2]) or die; binmode $o; print $o $d;' DISC.TRC "$ready" "$got" &
  local reader=$!
  for i in $(seq 100); do [ -e "$ready" ] && break; sleep 0.05; done
  run
  wait "$reader"
  is_fifo DISC.TRC
  cmp -s "$got" "$ref/new/DISC.TRC" || fail "the slow reader got $(wc -c < "$got" 2>/dev/null || echo no) bytes, not the .TRC"
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

# With standard input closed, the first temporary file gets descriptor 0.
row_standard-input-closed() {
  put_old TRC AUD CUE BAT
  no_stdin=1 run
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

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
# The bits of the track info report, the first output, cannot be set.
row_fchmod-fails() { call_fails fchmod 1 TRC; }
# Nor can its owner, as root.
row_fchown-fails() { call_fails fchown 1 TRC; }

# Twenty runs at once on one listing: each ends well, and every output then
# holds its whole new text.
row_concurrent-runs() {
  local n=20 i bad=0 s
  put_old TRC AUD CUE BAT
  for ((i = 0; i < n; i++)); do
    (timeout 120 ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>&1
     echo $? > "$scratch/status.$i") &
  done
  wait
  for ((i = 0; i < n; i++)); do
    s=$(cat "$scratch/status.$i")
    [ "$s" = 0 ] || { bad=$((bad + 1)); echo "run $i: exit status $s"; }
  done
  echo "$n concurrent runs: $((n - bad)) exit 0, $bad other"
  [ "$bad" = 0 ] || fail "$bad of $n runs did not exit 0"
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
  status=- want_status=-
}

# Runs on a 20 MB listing, each sent SIG at a random moment, old outputs
# present each time: no temporary file is left, no output torn, and a run
# that the signal ended died of that signal (not of an exit status that
# looks like it).  Perl starts each run with the signal's default action
# (a script's background job would ignore SIGINT), sends it, and tells how
# the run ended.
interrupted() {  # interrupted SIG
  local sig=$1 runs=${MAVO_INTERRUPT_RUNS:-100} want
  want=$(kill -l "$sig")
  perl -MTime::HiRes=usleep -e 1 2>/dev/null || skip "no perl with Time::HiRes"
  local big=BIG ext
  { cat "$ref/listing"; yes 'A padding line, no track on it.' | head -c 20000000; } > "$big.TOC"
  # shellcheck disable=SC2016
  local send='
    use Time::HiRes qw(usleep);
    my ($sig, $delay, @cmd) = @ARGV;
    my $pid = fork;
    die "fork: $!" unless defined $pid;
    if (!$pid) {
      $SIG{$sig} = "DEFAULT";
      open(STDIN, "<", "/dev/null"); open(STDOUT, ">", "/dev/null"); open(STDERR, ">", "/dev/null");
      exec @cmd or exit 127;
    }
    usleep($delay) if $delay > 0;
    kill $sig, $pid;
    waitpid($pid, 0);
    print $? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8), "\n";'
  local t1 t2
  t1=$(date +%s%N)
  "$mavo" "$big.TOC" </dev/null >/dev/null 2>&1
  t2=$(date +%s%N)
  # The moments of even runs are spread over one and a half times a whole
  # run; those of odd runs over its last part (from 85 % of it to 115 %),
  # where the outputs are written after the long read.  The length of a
  # whole run follows the machine's load: each run the signal ends
  # lengthens it by an eighth, each finished run shortens it.
  local whole=$(( (t2 - t1) / 1000 + 1 ))
  local ended=0 finished=0 torn=0 left=0 odd=0 r delay how
  for ((r = 0; r < runs; r++)); do
    for ext in "${OUTPUTS[@]}"; do cp "$ref/old/DISC.$ext" "$big.$ext"; done
    if ((r % 2)); then delay=$(( 85 * whole / 100 + (RANDOM * 32768 + RANDOM) % (30 * whole / 100 + 1) ))
    else delay=$(( (RANDOM * 32768 + RANDOM) % (3 * whole / 2 + 1) )); fi
    how=$(timeout 10 perl -e "$send" "$sig" "$delay" "$mavo" "$big.TOC")
    if [ "$how" = "signal $want" ]; then ended=$((ended + 1)); whole=$(( whole + whole / 8 + 1 ))
    elif [ "$how" = "exit 0" ]; then finished=$((finished + 1)); whole=$(( whole - whole / 8 ))
    else odd=$((odd + 1)); echo "run $r: ${how:-no end}"; fi
    for ext in "${OUTPUTS[@]}"; do
      if ! cmp -s "$big.$ext" "$ref/new/DISC.$ext" && ! cmp -s "$big.$ext" "$ref/old/DISC.$ext"; then
        torn=$((torn + 1)); echo "run $r: $big.$ext torn"
      fi
    done
    # Any file beside the listings and the outputs is one left behind.
    left=$((left + $(find . -maxdepth 1 -type f ! -name DISC.TOC ! -name "$big.TOC" \
                       ! -name "$big.TRC" ! -name "$big.AUD" ! -name "$big.CUE" ! -name "$big.BAT" | wc -l)))
    find . -maxdepth 1 -type f -name "*$big.*" ! -name "$big.???" -delete
  done
  rm -f "$big".*
  echo "$runs runs sent SIG$sig: $ended died of it, $finished finished (exit 0);" \
       "$odd ended otherwise; $torn outputs torn; $left temporary files left"
  [ "$left" = 0 ] || fail "$left temporary files left"
  [ "$torn" = 0 ] || fail "$torn outputs torn"
  [ "$odd" = 0 ] || fail "$odd runs ended otherwise than by the signal or exit 0"
  [ "$ended" -gt 0 ] || fail "no run was ended by the signal"
  [ "$finished" -gt 0 ] || fail "every run was ended by the signal: the delays were too short"
  status=- want_status=-
}
# Each ending signal, sent while the first output's temporary file is
# surely there (strace holds the run three seconds at its fchmod, just before
# the rename): the signal ends the run, the temporary file is gone, and the
# old text stays.
row_interrupted-while-replacing() {
  ulimit -c 0
  local sig pid tool i s
  for sig in INT TERM HUP QUIT; do
    rm -f .DISC.*
    put_old TRC AUD CUE BAT
    env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o /dev/null -e trace=fchmod \
      -e inject=fchmod:delay_enter=3000000:when=1 \
      env --default-signal="$sig" "$mavo" DISC.TOC </dev/null >/dev/null 2>&1 &
    pid=$! tool=
    for i in $(seq 100); do  # until the run has its temporary file
      [ -n "$(find . -maxdepth 1 -name '.DISC.TRC.*')" ] && break
      sleep 0.02
    done
    [ -n "$(find . -maxdepth 1 -name '.DISC.TRC.*')" ] || fail "SIG$sig: no temporary file while the run waits"
    tool=$(pgrep -P "$pid" | head -n 1)  # strace's child: env, then the tool
    [ -n "$tool" ] || fail "SIG$sig: no run to send it to"
    kill -s "$sig" "$tool" 2>/dev/null
    { wait "$pid"; } 2>/dev/null
    s=$?
    [ "$s" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit status $s"
    [ -z "$(find . -maxdepth 1 -name '.DISC.*')" ] || fail "SIG$sig: the temporary file was left"
    holds DISC.TRC old
  done
  status=- want_status=-
}
row_interrupted-by-sigint() { interrupted INT; }
row_interrupted-by-sigterm() { interrupted TERM; }
row_interrupted-by-sighup() { interrupted HUP; }
# SIGQUIT's default action writes a core file: none here.
row_interrupted-by-sigquit() { ulimit -c 0; interrupted QUIT; }

"row_$row"

[ "$want_status" = - ] || [ "$status" = "$want_status" ] ||
  fail "exit status $status, expected $want_status"
console_is() {  # console_is WHAT FILE WANT
  local want
  case $3 in
    banner) want=$here/../e2e/banner ;;
    none) want=/dev/null ;;
    *) return 0 ;;
  esac
  cmp -s "$want" "$2" || { fail "$1 differs"; od -c "$2" | head -n 5; }
}
console_is stderr "$stderr_file" "$want_stderr"
console_is stdout "$stdout_file" "$want_stdout"
cmp -s DISC.TOC "$ref/listing" || fail "the listing changed"
leftover=$(find . -name '.*' ! -name . -type f)
[ -z "$leftover" ] || fail "temporary files left: $leftover"
machine_devices_intact

if [ "$failures" -gt 0 ]; then
  echo "$row: $failures fault(s)"
  exit 1
fi
echo "$row: passed (exit status $status)"
exit 0
