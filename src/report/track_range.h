// The sector ranges of one track, as the track info report and the audio
// track report show them.
#ifndef MAVO_REPORT_TRACK_RANGE_H
#define MAVO_REPORT_TRACK_RANGE_H

#include <cstdint>

struct TRACKRANGE {
  int32_t start;        // START: the track's first sector
  int32_t end;          // END: the sector before the next slot begins
  int32_t size;         // SIZE: END - START + 1
  int32_t pre;          // PRE? and START?: START less the pregap, at least 0
  int32_t post;         // POST?: the first of the last pregap's sectors of
                        // the shifted range
  int32_t shifted_end;  // END?: END less the pregap; END for the last track
};

/// The ranges of track I of tracks 1 to N, the slot after it ending it;
/// every sector is counted from sector BASE.
TRACKRANGE track_range(int16_t i, int16_t n, int32_t base);

#endif  // MAVO_REPORT_TRACK_RANGE_H
