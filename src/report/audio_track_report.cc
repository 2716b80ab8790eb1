#include "report/audio_track_report.h"

#include <cstring>

#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/msf.h"

void write_audio_track_report(DOSFILE* out, int16_t n, int16_t first_audio) {
  dos_puts("[AUDIO TRACK]\n", out);
  dos_puts("Trk   START -  END     START - END    SIZE      PRE?   POST?    "
           "SIZE  \n", out);
  dos_puts("--  -------- --------  ------ ------ -------   ------  ------ "
           "--------\n", out);
  const int32_t base = track_table[first_audio].lba;
  for (int16_t i = 1; i <= n; i++) {
    const TRACKREC& slot = track_table[i];
    if (slot.type != TYPE_AUDIO)
      continue;
    int32_t start = slot.lba - base;
    int32_t end = track_table[i + 1].lba - 1 - base;
    int32_t size = end - start + 1;
    int32_t pre = start - PREGAP_SECTORS;
    int32_t post = end - 2 * PREGAP_SECTORS + 1;
    if (pre < 0)
      pre = 0;
    if (i == n)
      post = end - PREGAP_SECTORS + 1;
    char start_text[MSF_TEXT_SIZE];
    char end_text[MSF_TEXT_SIZE];
    strcpy(start_text, msf_text(start));
    strcpy(end_text, msf_text(end));
    dos_printf(out, "%02d  %s-%s  %06ld-%06ld (%06ld)  %06ld  %06ld %s\n",
               slot.trk, start_text, end_text, static_cast<long>(start),
               static_cast<long>(end), static_cast<long>(size),
               static_cast<long>(pre), static_cast<long>(post),
               msf_text(size));
  }
  dos_puts("\n", out);
}
