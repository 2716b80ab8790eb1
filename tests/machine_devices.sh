# shellcheck shell=bash
# The machine's own devices, checked before and after every fault row and
# every end-to-end case.  A test that replaced the machine's /dev/full would
# make every later full-disk test pass or fail falsely: that ends the run
# loudly.  A test that points an output at a device makes its own, in a
# private mount namespace.  Sourced by tests/faults/lib.sh and
# tests/e2e/run_case.sh.
machine_devices_intact() {
  [ ! -e /dev/full ] || [ -c /dev/full ] ||
    { echo "FAIL: /dev/full is no longer a character device: restore it (mknod -m 666 /dev/full c 1 7)"; exit 1; }
}

# A private mount namespace for one command.  Root makes one directly; an
# ordinary user makes one inside a user namespace of its own, where it is
# root for the mounts alone.  private_mounts sets:
#   MOUNT_NS   the command that runs its arguments in the new namespace
#   AS_RUNNER  the command, run inside it, that runs its arguments as the
#              runner again (the same user and group ids; empty for root)
#   IN_USER_NS set when the namespace is a user namespace's: its mounts
#              can make no device (mknod), and the runner cannot change
#              the machine's own
# It fails, and says why in NO_MOUNT_NS, where neither can be made.
# shellcheck disable=SC2034  # the variables are the callers'
private_mounts() {
  local uid gid
  uid=$(id -u) gid=$(id -g)
  MOUNT_NS=() AS_RUNNER=() IN_USER_NS=
  if unshare -m true 2>/dev/null; then
    MOUNT_NS=(unshare -m --propagation private)
  elif unshare -Urm unshare -U --map-user="$uid" --map-group="$gid" true 2>/dev/null; then
    MOUNT_NS=(unshare -Urm --propagation private)
    AS_RUNNER=(unshare -U --map-user="$uid" --map-group="$gid")
    IN_USER_NS=1
  else
    NO_MOUNT_NS="needs root: no private mount namespace, and no user namespace to make one in"
    return 1
  fi
}
