#include "report/track_range.h"

#include "listing/track_table.h"
#include "report/msf.h"

TRACKRANGE track_range(int16_t i, int16_t n, int32_t base) {
  TRACKRANGE r;
  r.start = track_table[i].lba - base;
  r.end = track_table[i + 1].lba - 1 - base;
  r.size = r.end - r.start + 1;
  r.pre = r.start - PREGAP_SECTORS;
  if (r.pre < 0)
    r.pre = 0;
  // Only the last track keeps the end of its range where it is.
  r.shifted_end = i == n ? r.end : r.end - PREGAP_SECTORS;
  r.post = r.shifted_end - PREGAP_SECTORS + 1;
  return r;
}
