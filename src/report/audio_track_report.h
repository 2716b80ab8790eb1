#ifndef MAVO_REPORT_AUDIO_TRACK_REPORT_H
#define MAVO_REPORT_AUDIO_TRACK_REPORT_H

#include <cstdint>

struct DOSFILE;

/// Writes the audio tracks among tracks 1 to N to OUT, every position
/// counted from the start of FIRST_AUDIO, the first audio track.
void write_audio_track_report(DOSFILE* out, int16_t n, int16_t first_audio);

#endif  // MAVO_REPORT_AUDIO_TRACK_REPORT_H
