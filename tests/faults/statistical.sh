#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Fault rows: the statistical runs.  Many runs killed or interrupted at
# random moments, or run at once: these rows write - in every column and
# check the runs themselves.  MAVO_KILL_RUNS sets the number of killed runs
# (default 200; 40 under a wrapper), MAVO_INTERRUPT_RUNS that of each
# signal's runs (default 100).  The harness and the table's columns are in
# lib.sh.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# row                        status stderr  stdout where needs
ROWS='
killed-at-random             -      -       -      both  -
concurrent-runs              -      -       -      both  -
interrupted-by-sigint        -      -       -      posix perl
interrupted-by-sigterm       -      -       -      posix perl
interrupted-by-sighup        -      -       -      posix perl
interrupted-by-sigquit       -      -       -      posix perl
interrupted-while-replacing  -      -       -      posix strace
'

# Each row ends with one result line: its runs, how many a signal ended,
# outputs torn, temporary files left, and how many runs ended with each
# exit status ("signal N": died of signal N).
declare -A ended_with=()
ended() { ended_with[$1]=$(( ${ended_with[$1]:-0} + 1 )); }  # ended STATUS
result() {  # result RUNS KILLED TORN LEFT
  local s list=
  for s in "${!ended_with[@]}"; do list+="${list:+, }$s: ${ended_with[$s]}"; done
  echo "$row: $1 runs, $2 killed, $3 torn, $4 temporary files left; exit statuses ${list:-none}$(restarted "$restarts")"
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
  local killed=0 finished=0 torn=0 left=0 r ext pid delay s
  local again
  for ((r = 0; r < runs; r++)); do
    for again in 0 1; do
      rm -f .DISC.*
      put_old TRC AUD CUE BAT
      ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>"$scratch/stderr" &
      pid=$!
      delay=$(( (RANDOM * 32768 + RANDOM) % span ))
      for ((i = 0; i < delay; i++)); do :; done
      kill -KILL "$pid" 2>/dev/null
      { wait "$pid"; } 2>/dev/null
      s=$?
      never_started "$s" "$scratch/stderr" || break
      if [ "$again" = 0 ]; then restarts=$((restarts + 1)); else fail "run $r: the program never started, twice"; fi
    done
    ended "$s"
    if [ "$s" = 137 ]; then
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
  result "$runs" "$killed" "$torn" "$left"
  [ "$torn" = 0 ] || fail "$torn outputs torn"
  [ "$killed" -gt 0 ] || fail "no run was killed: the delays missed every run"
  [ "$finished" -gt 0 ] || fail "every run was killed: the delays were too short"
  status=- want_status=-
}

# Twenty runs at once on one listing: each ends well, and every output then
# holds its whole new text.
row_concurrent-runs() {
  local n=20 i bad=0 s
  put_old TRC AUD CUE BAT
  for ((i = 0; i < n; i++)); do
    (for again in 0 1; do
       timeout 120 ${wrapper:+$wrapper} "$mavo" DISC.TOC </dev/null >/dev/null 2>"$scratch/stderr.$i"
       s=$?
       never_started "$s" "$scratch/stderr.$i" || break
       [ "$again" = 1 ] || touch "$scratch/again.$i"
     done
     echo "$s" > "$scratch/status.$i") &
  done
  wait
  for ((i = 0; i < n; i++)); do
    s=$(cat "$scratch/status.$i")
    ended "$s"
    if [ -e "$scratch/again.$i" ]; then
      restarts=$((restarts + 1))
      ! never_started "$s" "$scratch/stderr.$i" || fail "run $i: the program never started, twice"
    fi
    [ "$s" = 0 ] || { bad=$((bad + 1)); echo "run $i: exit status $s"; }
  done
  [ "$bad" = 0 ] || fail "$bad of $n runs did not exit 0"
  local torn=0 left
  for ext in "${OUTPUTS[@]}"; do
    cmp -s "DISC.$ext" "$ref/new/DISC.$ext" || torn=$((torn + 1))
    holds "DISC.$ext" new
  done
  left=$(find . -maxdepth 1 -name '.DISC.*' | wc -l)
  result "$n" 0 "$torn" "$left"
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
    ended "${how:-no end}"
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
  result "$runs" "$ended" "$torn" "$left"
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
  local sig pid tool i s killed=0 torn=0 left=0 ext
  for sig in INT TERM HUP QUIT; do
    rm -f .DISC.*
    put_old TRC AUD CUE BAT
    env ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" strace -qq -o /dev/null -e trace=fchmod \
      -e inject=fchmod:delay_enter=3000000:when=1 \
      env --default-signal="$sig" "$mavo" DISC.TOC </dev/null >/dev/null 2>&1 &
    pid=$! tool=
    for i in $(seq 500); do  # until the run has its temporary file (10 s at most)
      [ -n "$(find . -maxdepth 1 -name '.DISC.TRC.*')" ] && break
      sleep 0.02
    done
    [ -n "$(find . -maxdepth 1 -name '.DISC.TRC.*')" ] || fail "SIG$sig: no temporary file while the run waits"
    tool=$(pgrep -P "$pid" | head -n 1)  # strace's child: env, then the tool
    [ -n "$tool" ] || fail "SIG$sig: no run to send it to"
    kill -s "$sig" "$tool" 2>/dev/null
    { wait "$pid"; } 2>/dev/null
    s=$?
    ended "$s"
    [ "$s" = $((128 + $(kill -l "$sig"))) ] && killed=$((killed + 1))
    [ "$s" = $((128 + $(kill -l "$sig"))) ] || fail "SIG$sig: exit status $s"
    left=$((left + $(find . -maxdepth 1 -name '.DISC.*' | wc -l)))
    [ -z "$(find . -maxdepth 1 -name '.DISC.*')" ] || fail "SIG$sig: the temporary file was left"
    for ext in "${OUTPUTS[@]}"; do
      cmp -s "DISC.$ext" "$ref/new/DISC.$ext" || cmp -s "DISC.$ext" "$ref/old/DISC.$ext" || torn=$((torn + 1))
    done
    holds DISC.TRC old
  done
  result 4 "$killed" "$torn" "$left"
  status=- want_status=-
}
row_interrupted-by-sigint() { interrupted INT; }
row_interrupted-by-sigterm() { interrupted TERM; }
row_interrupted-by-sighup() { interrupted HUP; }
# SIGQUIT's default action writes a core file: none here.
row_interrupted-by-sigquit() { ulimit -c 0; interrupted QUIT; }

run_table "$@"
