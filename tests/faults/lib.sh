# shellcheck shell=bash source-path=SCRIPTDIR
# The harness of the fault table: faults of the machine around one run, a
# row each, saying what the run must end with, what reaches the console, and
# which file then holds which bytes.  Each topical file of rows beside this
# one (console.sh, links.sh, ...) sets ROWS, defines a function row_NAME for
# each row, and ends with `run_table "$@"`:
#
#   FILE.sh MAVO ROW       run one row (exit 0 passed, 1 failed, 77 skipped)
#   FILE.sh --list [WHERE] its rows, one a line: those marked WHERE, or
#                          with all (the default) every row but the windows ones
#
# The table's columns, one row a line of ROWS:
#   row     the row's name: the test is faults.ROW, its function row_ROW
#   status  the run's exit status, or - (the row checks the runs itself)
#   stderr  what reaches standard error: banner, gone (its reader has gone
#           before the run), none (nothing), or - (not checked)
#   stdout  what reaches standard output: as stderr, or cue (the row checks it)
#   where   both (also under MAVO_WRAPPER: Windows, ARM, node), posix, or
#           windows (the Windows build's alone)
#   needs   what the row needs beyond the tool, or -: root (it gives files
#           to other users, runs as one or changes the machine), or an
#           outside program it runs (strace, setpriv, ...); several are
#           joined by commas (root,setpriv)
#
# Each row runs in a fresh folder holding DISC.TOC (the 99-track listing)
# and, unless the row says otherwise, the old outputs of an earlier run:
# every old output is a text that the run never writes.  After every row the
# listing must hold its bytes and no temporary file (a hidden name) may be
# left beside an output.  Before and after every row the machine's /dev/full
# must still be a character device.  MAVO_WRAPPER, when set, goes in front
# of the tool (wine); rows marked posix then report themselves skipped.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../machine_devices.sh
. "$here/../machine_devices.sh"
SKIPPED=77
OUTPUTS=(TRC AUD CUE BAT)
ROWS=

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
skip() { echo "skipped: $*"; exit "$SKIPPED"; }
put_old() { local ext; for ext in "$@"; do cp "$ref/old/DISC.$ext" "DISC.$ext"; done; }

# Under a wrapper (wine) a run can end before the program has started:
# exit status 1 and no banner, where the tool's own exit status 1 comes
# after its banner.  Such a run is run again, once (restart_run), and the
# row's closing line counts it; a second such end fails the row.  A run
# that the tool itself ended is never run again.
restarts=0
never_started() {  # never_started STATUS STDERR_FILE
  [ -n "$wrapper" ] && [ "$1" = 1 ] &&
    ! cmp -s -n "$(wc -c < "$here/../e2e/banner")" "$here/../e2e/banner" "$2"
}
restarted() {  # restarted COUNT: the closing line's note of runs run again
  [ "${1:-0}" -gt 0 ] && echo "; $1 run(s) run again: the program never started"
}

status='' stdout_file='' stderr_file=''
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
    if never_started "$status" "$stderr_file"; then
      restarts=$((restarts + 1))
      "${cmd[@]}" </dev/null >"$stdout_file" 2>"$stderr_file"
      status=$?
      ! never_started "$status" "$stderr_file" || fail "the program never started, twice"
    fi
    return
  fi
  # A pipe whose one reader has already ended.
  exec {closed}> >(:)
  wait $!
  if [ "$gone" = stdout ]; then
    "${cmd[@]}" </dev/null 1>&"$closed" 2>"$stderr_file"
  else
    "${cmd[@]}" </dev/null >"$stdout_file" 2>&"$closed"
  fi
  status=$?
  exec {closed}>&-
}

holds() {  # holds FILE new|old|absent: which bytes FILE holds after the run
  # (never in a subshell: its failures would not count)
  case $2 in
    absent) { [ ! -e "$1" ] && [ ! -L "$1" ]; } || fail "$1 exists" ;;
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
  { [ -L "$1" ] && [ "$(readlink "$1")" = "$2" ]; } || fail "$1 is no longer a link to $2"
}
inode() { stat -c %i "$1"; }

# The ordinary user of the rows that run as one.
USER_ID=65534
# The tool copied where an ordinary user may run it, the folders opened to
# that user.
prepare_for_user() {
  cp "$mavo" "$scratch/mavo-copy"
  chmod 755 "$scratch" "$scratch/mavo-copy"
  mavo=$scratch/mavo-copy
}
run_as_user() { run setpriv --reuid="$USER_ID" --regid="$USER_ID" --clear-groups; }

# fs.protected_symlinks (and the like) is the machine's: a row sets it
# under a lock that every such row of every run on the machine takes, at one
# fixed path whatever TMPDIR says, and puts it back before it lets go.  A row
# waits at most SYSCTL_WAIT seconds for another run to let go, and then
# reports itself skipped.  Just before its run the row checks the setting
# again (sysctl_holds): something that takes no lock may have changed it.
SYSCTL_LOCK=/run/lock/mavo-faults-sysctl
SYSCTL_WAIT=30
set_sysctl() {  # set_sysctl NAME VALUE, or skip the row
  local lock was
  exec {lock}>>"$SYSCTL_LOCK" 2>/dev/null || skip "no lock file $SYSCTL_LOCK for sysctl $1"
  flock -w "$SYSCTL_WAIT" "$lock" ||
    skip "another run holds the system setting $1 (lock $SYSCTL_LOCK, waited $SYSCTL_WAIT s)"
  was=$(sysctl -n "$1" 2>/dev/null) || skip "no sysctl $1"
  { sysctl -qw "$1=$2" 2>/dev/null && [ "$(sysctl -n "$1")" = "$2" ]; } ||
    skip "sysctl $1 cannot be set to $2 here"
  at_exit+=("sysctl -qw '$1=$was'")
}
sysctl_holds() {  # sysctl_holds NAME VALUE, or skip the row
  local now
  now=$(sysctl -n "$1" 2>/dev/null)
  [ "$now" = "$2" ] || skip "sysctl $1 is $now, not $2: something else on the machine changed it"
}

# Runs the tool in a private mount namespace (private_mounts: an ordinary
# user's is in a user namespace, the tool run as that user again), in a
# folder of its own that INNER (bash lines, $1 the folder) prepares; the
# files of that folder are copied to after/ once the tool has ended.
run_in_namespace() {  # run_in_namespace INNER
  private_mounts || skip "$NO_MOUNT_NS"
  mkdir -p inner "$scratch/after"
  # shellcheck disable=SC2016
  run "${MOUNT_NS[@]}" bash -c '
    d=$1 after=$2 runner=$3; shift 3
    '"$1"'
    cd "$d" || exit 99
    $runner "$@"; s=$?
    cp -a . "$after/" 2>/dev/null
    exit $s' inner "$PWD/inner" "$scratch/after" "${AS_RUNNER[*]}"
}

# strace in front of the tool; a sanitizer build's leak check cannot run
# under it, so it is off.
TRACED=(env "ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq)

# Which CALL of a run, counted from 1 as strace's when= counts, is the
# first one on DISC.EXT's temporary file: its open when CALL is openat,
# else the first CALL on the descriptor that open returned.  A dry run in a
# copy of the folder finds it (an open relative to a folder's descriptor
# escapes strace's -P); empty when the run makes no such call.
temporary_call() {  # temporary_call CALL EXT
  local dry=$scratch/dry log=$scratch/dry.log name=$listing
  rm -rf "$dry" && cp -a . "$dry" || return
  case $listing in /*) name=$dry/${listing##*/} ;; esac
  (cd "$dry" && "${TRACED[@]}" -o "$log" -e trace="openat,$1" "$mavo" "$name" </dev/null >/dev/null 2>&1)
  rm -rf "$dry"
  awk -v call="$1" -v ext="$2" '
    index($0, call "(") == 1 { n++ }
    fd == "" && /^openat\(/ && index($0, "\"." "DISC." ext ".") && / = [0-9]+$/ {
      if (call == "openat") { print n; exit }
      fd = $NF; next }
    fd != "" && (index($0, call "(" fd ",") == 1 || index($0, call "(" fd ")") == 1) { print n; exit }
  ' "$log"
}

console_is() {  # console_is WHAT FILE WANT
  local want
  case $3 in
    banner) want=$here/../e2e/banner ;;
    none) want=/dev/null ;;
    *) return 0 ;;
  esac
  cmp -s "$want" "$2" || { fail "$1 differs"; od -c "$2" | head -n 5; }
}

# The table itself: --list, or one row with everything around it.
run_table() {
  if [ "${1:-}" = --list ]; then
    awk -v w="${2:-all}" 'NF && (w == "all" ? $5 != "windows" : $5 == w) { print $1 }' <<< "$ROWS"
    exit 0
  fi
  mavo=$1 row=$2
  # A relative path is the caller's: the row runs the tool from other folders.
  case $mavo in /*) ;; */*) mavo=$PWD/$mavo ;; esac
  local _
  read -r _ want_status want_stderr want_stdout where needs < <(awk -v r="$row" '$1 == r' <<< "$ROWS")
  [ -n "${where:-}" ] || { echo "$(basename "$0"): no row $row" >&2; exit 2; }
  wrapper=${MAVO_WRAPPER:-}
  if [ -n "$wrapper" ] && [ "$where" = posix ]; then
    echo "skipped: the row needs POSIX links, FIFOs, limits or users"
    exit "$SKIPPED"
  fi
  local need
  for need in ${needs//,/ }; do
    case $need in
      -) ;;
      root) [ "$(id -u)" = 0 ] || skip "the row needs root" ;;
      *) command -v "$need" >/dev/null || skip "no $need" ;;
    esac
  done
  machine_devices_intact

  scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-faults.XXXXXX")
  at_exit=()  # commands that undo a row's change to the machine
  main_pid=$BASHPID  # a background job forked from this script, signalled before its exec, runs the trap too
  # (c is the loop's own variable, assigned when the trap runs)
  # shellcheck disable=SC2154
  trap '[ "$BASHPID" = "$main_pid" ] || exit; for c in "${at_exit[@]}"; do eval "$c"; done; chmod -R u+rwX "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

  # The new bytes: the tool's own outputs in a clean folder (the end-to-end
  # case report-ninety-nine-tracks pins them).  The old bytes: a text of each name.
  ref=$scratch/ref
  mkdir -p "$ref/new" "$ref/old" "$scratch/run"
  cp "$here/../../bench/DISC99.TOC" "$ref/new/DISC.TOC"
  cp "$ref/new/DISC.TOC" "$ref/listing"
  local again s
  for again in 0 1; do
    (cd "$ref/new" && ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>"$scratch/stderr")
    s=$?
    never_started "$s" "$scratch/stderr" || break
    [ "$again" = 1 ] || restarts=$((restarts + 1))
  done
  [ "$s" = 0 ] || { echo "FAIL: the reference run (exit status $s)$(restarted "$restarts")"; exit 1; }
  local ext i
  for ext in "${OUTPUTS[@]}"; do
    [ -s "$ref/new/DISC.$ext" ] || { echo "FAIL: the reference run wrote no .$ext"; exit 1; }
    for i in $(seq 200); do printf 'old text of DISC.%s from an earlier run, line %d\r\n' "$ext" "$i"; done \
      > "$ref/old/DISC.$ext"
  done

  cd "$scratch/run" || exit 1
  cp "$ref/listing" DISC.TOC
  stdout_file=$scratch/stdout stderr_file=$scratch/stderr

  "row_$row"

  [ "$want_status" = - ] || [ "$status" = "$want_status" ] ||
    fail "exit status $status, expected $want_status"
  console_is stderr "$stderr_file" "$want_stderr"
  console_is stdout "$stdout_file" "$want_stdout"
  cmp -s DISC.TOC "$ref/listing" || fail "the listing changed"
  local leftover
  leftover=$(find . -name '.*' ! -name . -type f)
  [ -z "$leftover" ] || fail "temporary files left: $leftover"
  machine_devices_intact

  if [ "$failures" -gt 0 ]; then
    echo "$row: $failures fault(s)$(restarted "$restarts")"
    exit 1
  fi
  echo "$row: passed (exit status $status)$(restarted "$restarts")"
  exit 0
}
