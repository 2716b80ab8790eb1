#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# Runs the tool on one case folder and compares every byte it leaves.
#
#   run_case.sh MAVO CASE_DIR
#
# A case folder holds:
#   in/      files copied into a fresh scratch folder, the listing among them;
#            one that cases share is a relative symbolic link to its one
#            copy under tests/e2e/listings/, and is copied through the link
#   args     the arguments, one a line (no file: no arguments)
#   setup    optional bash lines run in the scratch folder before the tool
#   expect/  the files the run must write, byte for byte; one that cases
#            share is a relative symbolic link to its one copy under
#            tests/e2e/golden/, and is read through the link
#   stdout   the console's standard output (no file: nothing)
#   stderr   its standard error (no file: the banner alone)
#   status   the exit status (no file: 0)
#   devices  devices that the run needs, one a line as mknod takes them
#            ("full c 1 7"): the tool then runs in a private mount namespace
#            where they are made in a folder of its own on a tmpfs, which
#            setup names $MAVO_DEVICES ("ln -s $MAVO_DEVICES/full DISC.CUE");
#            whatever the run does to them never reaches the machine's own
#            (exit status 77, skipped, where no such namespace can be made).
#            An ordinary user's namespace is in a user namespace, which
#            makes no device: the machine's own /dev is bound there, kept
#            from the run by its permissions, and the tool runs as the user
#            Under MAVO_WRAPPER they are made in a scratch folder instead,
#            where the wrapper's server (wine's) sees them too
# After the run the scratch folder must hold exactly the files of in/ and
# expect/ as regular files: those of expect/ with its bytes, every other one
# of in/ with its bytes unchanged.  A regular file that setup made (a large
# listing, a link's target) counts as one of in/: it must be left with the
# bytes that it had before the run.  MAVO_WRAPPER, when set, is put in front
# of the command (an emulator, say).  A run still going after 60 s times
# MAVO_TIME_SCALE (default 1) is stopped: that catches a hang only, the
# speed of a run is bench/run's.
set -u
mavo=$1
case $mavo in /*) ;; */*) mavo=$PWD/$mavo ;; esac  # the caller's relative path
case_dir=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/mavo-e2e.XXXXXX")
console=$(mktemp -d "${TMPDIR:-/tmp}/mavo-console.XXXXXX")
trap 'rm -rf "$scratch" "$console"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The machine's own /dev/full is checked before and after the run.
# shellcheck source=../machine_devices.sh
. "$here/../machine_devices.sh"
machine_devices_intact
private=()
make_devices() {  # make_devices LIST FOLDER
  local name type major minor
  while read -r name type major minor; do
    { [ -n "$name" ] && [ "${name#\#}" = "$name" ]; } || continue
    mknod -m 666 "$2/$name" "$type" "$major" "$minor" || return 1
  done < "$1"
}
if [ -f "$case_dir/devices" ]; then
  export MAVO_DEVICES=$console/dev
  mkdir "$MAVO_DEVICES"
  if [ -n "${MAVO_WRAPPER:-}" ]; then
    # A wrapper's server (wine's) lives outside any namespace of the run's:
    # the devices are made in the console folder, which goes after the run.
    make_devices "$case_dir/devices" "$MAVO_DEVICES" || { echo "skipped: no mknod here"; exit 77; }
  else
    private_mounts || { echo "skipped: $NO_MOUNT_NS"; exit 77; }
    # shellcheck disable=SC2016
    if [ -z "$IN_USER_NS" ]; then
      private=("${MOUNT_NS[@]}" bash -ec '
        mount -t tmpfs -o mode=755 mavo-devices "$MAVO_DEVICES"
        while read -r name type major minor; do
          [ -n "$name" ] && [ "${name#\#}" = "$name" ] && mknod -m 666 "$MAVO_DEVICES/$name" "$type" "$major" "$minor"
        done < "$0"
        exec "$@"' "$case_dir/devices")
    else
      # A user namespace makes no device: the machine's own /dev is bound
      # there instead, which the runner's permissions keep from the run.
      # Each device named must be the machine's of that type and number.
      while read -r name type major minor; do
        { [ -n "$name" ] && [ "${name#\#}" = "$name" ]; } || continue
        kind=character; [ "$type" = b ] && kind=block
        [ "$(stat -c '%F %t %T' "/dev/$name" 2>/dev/null)" = "$kind special file $(printf '%x %x' "$major" "$minor")" ] ||
          { echo "skipped: needs root: no device $name ($type $major $minor) in /dev to bind"; exit 77; }
      done < "$case_dir/devices"
      # shellcheck disable=SC2016
      private=("${MOUNT_NS[@]}" bash -ec 'mount --rbind /dev "$MAVO_DEVICES"; exec "$@"' bind "${AS_RUNNER[@]}")
    fi
  fi
fi

[ -d "$case_dir/in" ] && cp -RL "$case_dir/in/." "$scratch/"
args=()
if [ -f "$case_dir/args" ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/args"
fi
if [ -f "$case_dir/setup" ]; then
  (cd "$scratch" && bash -e "$case_dir/setup") || { echo "FAIL: setup"; exit 1; }
fi
in_list=$( [ -d "$case_dir/in" ] && (cd "$case_dir/in" && find -L . -type f) | sort)
made_list=$(cd "$scratch" && find . -type f | sort | comm -23 - <(echo "$in_list"))
while IFS= read -r f; do
  [ -n "$f" ] && (cd "$scratch" && cksum "$f") >> "$console/made"
done <<< "$made_list"

hang_guard=$(awk -v k="${MAVO_TIME_SCALE:-1}" 'BEGIN { print 60 * k }')
# shellcheck disable=SC2086
(cd "$scratch" && timeout "$hang_guard" "${private[@]}" ${MAVO_WRAPPER:-} "$mavo" "${args[@]}" \
   </dev/null >"$console/stdout" 2>"$console/stderr")
status=$?
machine_devices_intact
[ "$status" = 124 ] && fail "the run hung: stopped after ${hang_guard} s"

expected_status=0
[ -f "$case_dir/status" ] && expected_status=$(tr -d ' \r\n' < "$case_dir/status")
[ "$status" = "$expected_status" ] || fail "exit status $status, expected $expected_status"

compare() {  # compare WHAT EXPECTED_FILE ACTUAL_FILE
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs"
    diff <(od -c "$2") <(od -c "$3") | head -n 20
  fi
}
if [ -f "$case_dir/stdout" ]; then
  compare stdout "$case_dir/stdout" "$console/stdout"
else
  compare stdout /dev/null "$console/stdout"
fi
stderr_want="$case_dir/stderr"
[ -f "$stderr_want" ] || stderr_want="$here/banner"
compare stderr "$stderr_want" "$console/stderr"

if [ -d "$case_dir/expect" ]; then
  while IFS= read -r f; do
    [ -n "$f" ] && fail "expect/${f#./} links to nothing"
  done <<< "$(cd "$case_dir/expect" && find . -xtype l)"
fi
expected_list=$( { [ -d "$case_dir/in" ] && (cd "$case_dir/in" && find -L . -type f);
                   [ -d "$case_dir/expect" ] && (cd "$case_dir/expect" && find -L . -type f);
                   [ -n "$made_list" ] && echo "$made_list"; } | sort -u)
actual_list=$(cd "$scratch" && find . -type f | sort)
if [ "$expected_list" != "$actual_list" ]; then
  fail "files left differ"
  diff <(echo "$expected_list") <(echo "$actual_list")
fi
while IFS= read -r f; do
  [ -n "$f" ] || continue
  if [ -f "$case_dir/expect/$f" ]; then
    want="$case_dir/expect/$f"
  elif [ ! -f "$case_dir/in/$f" ]; then
    if [ -f "$scratch/$f" ]; then
      now=$(cd "$scratch" && cksum "$f")
      grep -qxF -- "$now" "$console/made" || fail "$f, made by setup, was changed"
    fi
    continue
  else
    want="$case_dir/in/$f"
  fi
  [ -f "$scratch/$f" ] && compare "$f" "$want" "$scratch/$f"
done <<< "$expected_list"

if [ "$failures" -gt 0 ]; then
  echo "$(basename "$case_dir"): $failures difference(s)"
  exit 1
fi
exit 0
