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
