#ifndef MAVO_REPORT_CLIP_BATCH_H
#define MAVO_REPORT_CLIP_BATCH_H

#include <cstdint>

struct DOSFILE;

/// Writes the DOS batch of clip commands to OUT: one KESTAL line per run of
/// like tracks among tracks 1 to N, the lead-out in slot N + 1 ending the
/// last run.
void write_clip_batch(DOSFILE* out, int16_t n);

#endif  // MAVO_REPORT_CLIP_BATCH_H
