#ifndef MAVO_REPORT_TRACK_INFO_REPORT_H
#define MAVO_REPORT_TRACK_INFO_REPORT_H

#include <cstdint>

struct DOSFILE;

/// Writes the track info report of tracks 1 to N and the lead-out in slot
/// N + 1 to OUT, and gives the first audio track, -1 for none.
int16_t write_track_info_report(DOSFILE* out, int16_t n);

#endif  // MAVO_REPORT_TRACK_INFO_REPORT_H
