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
# listing must hold its bytes and no temporary file may be left beside an
# output.  MAVO_WRAPPER, when set, goes in front of the tool (wine); rows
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

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-faults.XXXXXX")
trap 'chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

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
limit=20  # seconds
listing=DISC.TOC
run() {  # run [COMMAND PREFIX...]: the tool on the listing, console captured
  local cmd=(timeout "$limit" "$@" ${wrapper:+$wrapper} "$mavo" "$listing") closed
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
  (cd kept && holds DISC.TRC new)
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
  [ -z "$(ls -A kept | grep -v '^DISC\.TRC$')" ] || fail "kept/ holds more than DISC.TRC"
}

row_dangling-link() {
  mkdir made
  put_old TRC AUD BAT
  ln -s made/DISC.CUE DISC.CUE
  run
  link_is DISC.CUE made/DISC.CUE
  (cd made && holds DISC.CUE new)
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

# Replaced files keep their bits; new ones get 0666 less the umask.
row_permission-bits() {
  put_old TRC CUE
  chmod 640 DISC.TRC
  chmod 604 DISC.CUE
  umask 027
  run
  umask 022
  mode_is DISC.TRC 640
  mode_is DISC.CUE 604
  mode_is DISC.AUD 640
  mode_is DISC.BAT 640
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
  # times the length of a whole run.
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
    rm -f DISC.*.new*
    put_old TRC AUD CUE BAT
    ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>&1 &
    pid=$!
    delay=$(( (RANDOM * 32768 + RANDOM) % span ))
    for ((i = 0; i < delay; i++)); do :; done
    kill -KILL "$pid" 2>/dev/null
    if { wait "$pid"; } 2>/dev/null; [ $? = 137 ]; then
      killed=$((killed + 1))
    else
      finished=$((finished + 1))
    fi
    for ext in "${OUTPUTS[@]}"; do
      if ! cmp -s "DISC.$ext" "$ref/new/DISC.$ext" && ! cmp -s "DISC.$ext" "$ref/old/DISC.$ext"; then
        torn=$((torn + 1))
        echo "run $r: DISC.$ext torn ($(wc -c < "DISC.$ext") bytes)"
      fi
    done
    cmp -s DISC.TOC "$ref/listing" || fail "run $r changed the listing"
    left=$(( left + $(find . -maxdepth 1 -name 'DISC.*.new*' | wc -l) ))
  done
  rm -f DISC.*.new*
  echo "$runs runs: $killed killed, $finished finished; $torn outputs torn;" \
       "$left temporary files left by killed runs"
  [ "$torn" = 0 ] || fail "$torn outputs torn"
  [ "$killed" -gt 0 ] || fail "no run was killed: the delays missed every run"
  [ "$finished" -gt 0 ] || fail "every run was killed: the delays were too short"
  status=- want_status=-
}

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
leftover=$(find . -name '*.new[0-9]*')
[ -z "$leftover" ] || fail "temporary files left: $leftover"

if [ "$failures" -gt 0 ]; then
  echo "$row: $failures fault(s)"
  exit 1
fi
echo "$row: passed (exit status $status)"
exit 0
