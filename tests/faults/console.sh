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
  listing=$PWD/DISC.TOC
  run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o /dev/null -P "$PWD/DISC.TRC" -e trace=openat \
    -e inject=openat:delay_exit=400000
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

run_table "$@"
