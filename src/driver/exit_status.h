#ifndef MAVO_DRIVER_EXIT_STATUS_H
#define MAVO_DRIVER_EXIT_STATUS_H

enum EXIT_STATUS {
  EXIT_DONE = 0,          // the listing gave tracks; every output opened was written
  EXIT_READ_ERROR = 1,    // the listing gave no tracks; no output was touched
  EXIT_WRITE_FAILED = 2,  // an output was opened, but writing or closing it failed
};

#endif  // MAVO_DRIVER_EXIT_STATUS_H
