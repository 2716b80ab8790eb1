#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: Windows.  Rows that Windows alone has, marked windows: the
# Windows build runs them under wine, and names its hold_file.exe in
# MAVO_HOLD_FILE.  The harness and the table's columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                                 status stderr  stdout where needs
ROWS='
output-held-without-write-sharing     2      banner  none   windows -
output-held-without-delete-sharing    2      banner  none   windows -
'

# The tool runs while another program has DISC.TRC open, sharing it as
# SHARING says (hold_file.exe's first argument).  The holder keeps the file
# until its standard input ends, which this script's end, whatever ends it,
# brings; it says "held" (CR LF) once it has the file.
run_while_held() {  # run_while_held SHARING
  [ -n "${MAVO_HOLD_FILE:-}" ] || skip "no MAVO_HOLD_FILE: the Windows build's hold_file.exe"
  local release=$scratch/release said=$scratch/held holder hold i
  mkfifo "$release"
  # shellcheck disable=SC2086
  ${wrapper:+$wrapper} "$MAVO_HOLD_FILE" "$1" DISC.TRC <"$release" >"$said" 2>&1 &
  holder=$!
  exec {hold}>"$release"
  for i in $(seq $((200 * ${MAVO_TIME_SCALE:-1}))); do
    if grep -q '^held' "$said" || ! kill -0 "$holder" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if grep -q '^held' "$said"; then
    run
  else
    fail "DISC.TRC was not held: $(tr -d '\r' <"$said")"
  fi
  exec {hold}>&-
  # A wine process that the run started may hold the FIFO's end too.
  kill "$holder" 2>/dev/null
  wait "$holder"
}

# No other process may write DISC.TRC: the .TRC is tried again for about a
# second, then fails with its old text kept.  Without the .TRC there is no
# .AUD; the .CUE and the .BAT are written.
row_output-held-without-write-sharing() {
  put_old TRC AUD CUE BAT
  run_while_held read
  holds DISC.TRC old
  holds DISC.AUD old
  holds DISC.CUE new
  holds DISC.BAT new
}

# DISC.TRC may be written but not renamed over: its new text is written,
# the rename is tried again for about a second, then the .TRC fails with
# its old text kept and its temporary file removed.  The others are written.
row_output-held-without-delete-sharing() {
  put_old TRC AUD CUE BAT
  run_while_held read-write
  holds DISC.TRC old
  holds DISC.AUD new
  holds DISC.CUE new
  holds DISC.BAT new
}

run_table "$@"
