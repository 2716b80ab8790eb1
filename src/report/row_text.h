// The fixed-width text with which each row of the track info report begins.
#ifndef MAVO_REPORT_ROW_TEXT_H
#define MAVO_REPORT_ROW_TEXT_H

#include "listing/track_table.h"

/// "TT  Label  MM:SS:FF LBA" for SLOT, in a static area that the next call
/// overwrites.  The time is the slot's own, never worked out from its lba.
const char* track_row_text(TRACKREC slot);

#endif  // MAVO_REPORT_ROW_TEXT_H
