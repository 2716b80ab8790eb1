#ifndef MAVO_DRIVER_EXIT_STATUS_H
#define MAVO_DRIVER_EXIT_STATUS_H

enum EXIT_STATUS {
  // The listing gave tracks; every output opened was written.
  EXIT_DONE = 0,
  // The listing gave no tracks; no output was touched.
  EXIT_READ_ERROR = 1,
  // An output was opened, but writing it, closing it or putting it in
  // place failed.
  EXIT_WRITE_FAILED = 2,
};

#endif  // MAVO_DRIVER_EXIT_STATUS_H
