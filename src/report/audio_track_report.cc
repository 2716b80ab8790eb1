/*
 * Prints a fixed heading, one row for each audio slot among tracks 1 to n, and a blank line. A
 * row's sector numbers come from track_range and its times from msf_text.
 */
#include "report/audio_track_report.h"

#include <cstring>

#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/msf.h"
#include "report/track_range.h"

void write_audio_track_report(DOSFILE* out, int16_t n, int16_t first_audio) {
  dos_puts("[AUDIO TRACK]\n", out);
  dos_puts("Trk   START -  END     START - END    SIZE      PRE?   POST?    "
           "SIZE  \n", out);
  dos_puts("--  -------- --------  ------ ------ -------   ------  ------ "
           "--------\n", out);
  // Read before the loop, so first_audio must index the table even when no row follows.
  const int32_t base = track_table[first_audio].lba;
  for (int16_t i = 1; i <= n; i++) {
    const TRACKREC& slot = track_table[i];
    if (slot.type != TYPE_AUDIO)
      continue;
    const TRACKRANGE r = track_range(i, n, base);
    char start_text[MSF_TEXT_SIZE];
    char end_text[MSF_TEXT_SIZE];
    // Both texts are copied because each msf_text call overwrites the last; the size's text, made
    // last, needs no copy.
    strcpy(start_text, msf_text(r.start));
    strcpy(end_text, msf_text(r.end));
    dos_printf(out, "%02d  %s-%s  %06ld-%06ld (%06ld)  %06ld  %06ld %s\n",
               slot.trk, start_text, end_text, static_cast<long>(r.start),
               static_cast<long>(r.end), static_cast<long>(r.size),
               static_cast<long>(r.pre), static_cast<long>(r.post),
               msf_text(r.size));
  }
  dos_puts("\n", out);
}
