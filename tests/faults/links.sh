#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: links.  Symbolic links to a file, to nothing, to a parent
# folder, to themselves and to standard output; a hard link; a link that a
# hostile user plants in a sticky folder.  The harness and the table's
# columns are in lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
symbolic-link                0      banner  none   posix -
dangling-link                0      banner  none   posix -
hard-link                    0      banner  none   both  -
planted-link                 0      banner  none   posix root,setpriv
link-to-parent-folder        0      banner  none   posix -
link-loop                    0      banner  none   posix -
link-to-standard-output      0      banner  cue    posix -
in-place-name-swapped        2      banner  none   posix strace
dangling-link-mode           0      banner  none   posix -
'

row_symbolic-link() {
  mkdir kept
  put_old AUD CUE BAT
  cp "$ref/old/DISC.TRC" kept/DISC.TRC
  ln -s kept/DISC.TRC DISC.TRC
  run
  link_is DISC.TRC kept/DISC.TRC
  holds kept/DISC.TRC new
  for ext in AUD CUE BAT; do holds "DISC.$ext" new; done
  [ "$(ls -A kept)" = DISC.TRC ] || fail "kept/ holds more than DISC.TRC"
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
  sysctl_holds fs.protected_symlinks 1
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

# Between the look at DISC.TRC, a FIFO, and its open in place, the name
# becomes a hard link to another file (as another user could rename one
# over a FIFO of theirs): strace holds the open two seconds, and the row
# swaps the name once the open has begun.  The open finds another file than
# the one examined: that output fails with the file untouched.
row_in-place-name-swapped() {
  put_old AUD CUE BAT
  local victim=$scratch/victim.txt trace=$scratch/trace i job
  printf 'precious\n' > "$victim"
  mkfifo DISC.TRC
  listing=$PWD/DISC.TOC
  (run env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o "$trace" -P "$PWD" \
     -e trace=open,openat -e inject=open,openat:delay_enter=2000000
   echo "$status" > "$scratch/status") &
  job=$!
  for i in $(seq 500); do  # strace writes the call's start before it holds it
    grep -q 'DISC\.TRC", O_WRONLY' "$trace" 2>/dev/null && break
    sleep 0.02
  done
  grep -q 'DISC\.TRC", O_WRONLY' "$trace" 2>/dev/null ||
    fail "the open of DISC.TRC had not begun after 10 s: nothing to swap under it"
  ln "$victim" "$scratch/swap" && mv -f "$scratch/swap" DISC.TRC
  wait "$job"
  status=$(cat "$scratch/status")
  [ "$(cat "$victim")" = precious ] || fail "the file swapped in was written"
  holds DISC.AUD old  # no track info report, so no audio track report
  for ext in CUE BAT; do holds "DISC.$ext" new; done
  rm -f DISC.TRC
}

# The file that an in-place open makes through a dangling link gets 0666
# less the umask, as any new file: 0666 with none, 0640 with 027.
row_dangling-link-mode() {
  local mask want was
  was=$(umask)
  mkdir made
  put_old TRC AUD BAT
  ln -s made/DISC.CUE DISC.CUE
  for mask in 000:666 027:640; do
    want=${mask#*:}
    rm -f made/DISC.CUE
    umask "${mask%:*}"
    run
    umask "$was"
    [ "$status" = 0 ] || fail "umask ${mask%:*}: exit status $status"
    mode_is made/DISC.CUE "$want"
    holds made/DISC.CUE new
  done
  link_is DISC.CUE made/DISC.CUE
  for ext in TRC AUD BAT; do holds "DISC.$ext" new; done
}

run_table "$@"
