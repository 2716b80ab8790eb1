/*
 * Prints a line per track from the shared track table, joining its row text with its sector
 * ranges, and needs slot n + 1 filled beforehand, since that slot ends the last track and is the
 * closing row.
 */
#include "report/track_info_report.h"

#include <cstring>

#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/msf.h"
#include "report/row_text.h"
#include "report/track_range.h"

int16_t write_track_info_report(DOSFILE* out, int16_t n) {
  int16_t first_audio = -1;
  dos_puts("[TRACK INFO]\n", out);
  dos_puts("Trk Type   MM:SS:FF  LBA    START - END     SIZE     PRE?   "
           "POST?   [TIME]   START?  END?  \n", out);
  dos_puts("--  -----  -------- ------  -------------  ------   ------  "
           "------ --------  ------ ------ \n", out);
  for (int16_t i = 1; i <= n; i++) {
    const TRACKREC& slot = track_table[i];
    // A track at sector 20000 with the next slot at 35000 gives 20000-34999 and size 15000, which
    // reads 03:20:00 as time.
    const TRACKRANGE r = track_range(i, n, 0);
    char time[MSF_TEXT_SIZE];
    strcpy(time, msf_text(r.size));
    // pre is printed twice, under PRE? and again under START?.
    dos_printf(out, "%s  %06ld-%06ld (%06ld)  %06ld  %06ld %s [%06ld-%06ld]\n",
               track_row_text(slot), static_cast<long>(r.start),
               static_cast<long>(r.end), static_cast<long>(r.size),
               static_cast<long>(r.pre), static_cast<long>(r.post), time,
               static_cast<long>(r.pre), static_cast<long>(r.shifted_end));
    if (slot.type == TYPE_AUDIO && first_audio == -1)
      first_audio = i;
  }
  dos_printf(out, "%s\n", track_row_text(track_table[n + 1]));
  dos_puts("\n", out);
  return first_audio;
}
