// One run of the tool, from the banner to the exit status.
#ifndef MAVO_DRIVER_RUN_H
#define MAVO_DRIVER_RUN_H

#include "driver/exit_status.h"

/// Reads the listing named by ARGV[1] ("NIRA.TOC" without one) and writes
/// its reports beside it.  Further arguments are ignored.
EXIT_STATUS run_mavo(int argc, const char* const* argv);

#endif  // MAVO_DRIVER_RUN_H
