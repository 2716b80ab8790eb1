#ifndef MAVO_REPORT_CUE_SHEET_H
#define MAVO_REPORT_CUE_SHEET_H

#include <cstdint>

struct DOSFILE;

/// Writes the disc-at-once cue sheet of tracks 1 to N to OUT: one image
/// file per run of like tracks, as the clip batch cuts them.
void write_cue_sheet(DOSFILE* out, int16_t n);

#endif  // MAVO_REPORT_CUE_SHEET_H
