#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: the console and pipes.  Readers of the console that have gone,
# an output that is a FIFO or a closed pipe, standard input closed.  The
# harness and the table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
old-outputs-replaced         0      banner  none   both  -
console-error-reader-gone    0      gone    none   both  -
console-output-reader-gone   1      banner  gone   both  -
output-pipe-closed-early     2      banner  none   posix strace
fifo-without-reader          0      banner  none   posix -
fifo-slow-reader             0      banner  none   posix perl
standard-input-closed        0      banner  none   both  -
ignored-signals-stay-ignored 0      banner  none   posix strace
signal-while-temporary-opens -      -       -      posix strace
signal-without-temporary     143    banner  none   posix strace
standard-input-closed-in-place 0    banner  none   posix -
'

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
  for i in $(seq 200); do  # until the reader waits in its open
    [ "$(cat "/proc/$reader/wchan" 2>/dev/null)" = wait_for_partner ] && break
    sleep 0.05
  done
  case $(cat "/proc/$reader/wchan" 2>/dev/null) in
    wait_for_partner) ;;
    '' | 0) skip "the kernel does not show where the FIFO's reader waits (/proc/PID/wchan)" ;;
    *) fail "the FIFO's reader was not waiting in its open after 10 s" ;;
  esac
  # Named in full, the path draws no note from strace on the console.  A
  # sanitizer build's leak check cannot run under strace, so it is off.
  # The output is opened relative to its folder's descriptor, which -P names
  # by the folder; the hold must have fired, or the reader may not be gone.
  listing=$PWD/DISC.TOC
  local trace=$scratch/trace
  run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o "$trace" -P "$PWD" -e trace=openat \
    -e inject=openat:delay_exit=400000
  grep 'DISC\.TRC", O_WRONLY' "$trace" | grep -q DELAYED || fail "strace did not hold the open of DISC.TRC"
  wait "$reader"
  is_fifo DISC.TRC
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
  for i in $(seq 200); do [ -e "$ready" ] && break; sleep 0.05; done
  [ -e "$ready" ] || fail "the slow reader had not opened the FIFO after 10 s"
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

# The tool under strace (its log $scratch/trace) with ARGS, in the
# background; once UNTIL (a command) holds, each of SIGNALS is sent to the
# tool itself.  status is then the run's.
signalled_run() {  # signalled_run 'SIGNALS' UNTIL STRACE-ARGS... -- [COMMAND PREFIX...]
  local signals=$1 until=$2 pid tool i sig
  shift 2
  local args=()
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  rm -f "$scratch/trace"
  "${TRACED[@]}" -o "$scratch/trace" "${args[@]}" "$@" "$mavo" "$listing" \
    </dev/null >"$stdout_file" 2>"$stderr_file" &
  pid=$!
  for i in $(seq 500); do eval "$until" 2>/dev/null && break; sleep 0.02; done
  eval "$until" || fail "the run never came to the moment of the signal"
  tool=$(pgrep -P "$pid" | head -n 1)  # strace's child: the tool, or the prefix that execs it
  if [ -z "$tool" ]; then fail "no run to signal"
  else for sig in $signals; do kill -s "$sig" "$tool"; done; fi
  { wait "$pid"; } 2>/dev/null
  status=$?
}
temporary_there() { [ -n "$(find . -maxdepth 1 -name ".DISC.$1.*")" ]; }

# A run started with the ending signals ignored (nohup, a background job)
# keeps them ignored: the four, sent while the track info report's
# temporary file is there (strace holds the run at its bits), end nothing.
row_ignored-signals-stay-ignored() {
  env --ignore-signal=INT true 2>/dev/null || skip "no env --ignore-signal to start the run with"
  put_old TRC AUD CUE BAT
  signalled_run 'INT TERM HUP QUIT' 'temporary_there TRC' \
    -e trace=fchmod -e inject=fchmod:delay_enter=3000000:when=1 -- env --ignore-signal=INT,TERM,HUP,QUIT
  for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" new; done
}

# SIGTERM comes while the open of the track info report's temporary file is
# under way (strace holds the run three seconds as the open returns): the run
# waits for its answer, then ends by the signal, no output written.  The
# open made the file: it is removed.  The open was refused (EACCES, a folder
# that takes no new file): the output is not written in place either.
row_signal-while-temporary-opens() {
  local n ext answer
  listing=$PWD/DISC.TOC
  for answer in made refused; do
    rm -f DISC.TRC DISC.AUD DISC.CUE DISC.BAT .DISC.TRC.*
    put_old TRC AUD CUE BAT
    n=$(temporary_call openat TRC)
    [ -n "$n" ] || { fail "a dry run made no temporary file for DISC.TRC"; return; }
    local inject="openat:delay_exit=3000000:when=$n" until='temporary_there TRC'
    if [ "$answer" = refused ]; then
      inject="openat:error=EACCES:delay_exit=3000000:when=$n"
      until="grep -qF '\".DISC.TRC.' '$scratch/trace'"
    fi
    signalled_run TERM "$until" -e trace=openat -e inject="$inject" --
    [ "$status" = 143 ] || fail "$answer: exit status $status, not the signal's"
    grep -q '^openat(.*"\.DISC\.TRC\..* (DELAYED)$' "$scratch/trace" || fail "$answer: the open was not held"
    temporary_there TRC && fail "$answer: the temporary file was left:" .DISC.TRC.*
    for ext in "${OUTPUTS[@]}"; do holds "DISC.$ext" old; done
  done
}

# SIGTERM comes while no temporary file exists: the track info report, a
# link, is written in place, and strace holds the run at its first call on
# the file opened, before any byte.  The signal ends the run at once:
# nothing is written.
row_signal-without-temporary() {
  mkdir kept
  put_old AUD CUE BAT
  cp "$ref/old/DISC.TRC" kept/DISC.TRC
  ln -s kept/DISC.TRC DISC.TRC
  signalled_run TERM "grep -qs . '$scratch/trace'" \
    -P "$PWD/kept/DISC.TRC" -e trace=all -e inject=all:delay_enter=3000000:when=1 --
  grep -q '(DELAYED)$' "$scratch/trace" || fail "the run was not held"
  cmp -s kept/DISC.TRC "$ref/new/DISC.TRC" && fail "kept/DISC.TRC was written after the signal"
  link_is DISC.TRC kept/DISC.TRC
  for ext in AUD CUE BAT; do holds "DISC.$ext" old; done
}

# With standard input closed, the first file an in-place output opens gets
# descriptor 0: the track info report, a link, then a FIFO whose reader
# waits.  Each is written.
row_standard-input-closed-in-place() {
  mkdir kept
  put_old AUD CUE BAT
  cp "$ref/old/DISC.TRC" kept/DISC.TRC
  ln -s kept/DISC.TRC DISC.TRC
  no_stdin=1 run
  [ "$status" = 0 ] || fail "the link: exit status $status"
  holds kept/DISC.TRC new
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
  rm DISC.TRC
  mkfifo DISC.TRC
  cat DISC.TRC > "$scratch/got" &
  local reader=$! i
  for i in $(seq 100); do  # until the reader waits in its open
    [ "$(cat "/proc/$reader/wchan" 2>/dev/null)" = wait_for_partner ] && break
    sleep 0.05
  done
  no_stdin=1 run
  for i in $(seq 100); do kill -0 "$reader" 2>/dev/null || break; sleep 0.05; done
  kill "$reader" 2>/dev/null
  wait "$reader"
  cmp -s "$scratch/got" "$ref/new/DISC.TRC" || fail "the FIFO's reader did not get the track info report"
  is_fifo DISC.TRC
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
}

run_table "$@"
