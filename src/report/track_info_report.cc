#include "report/track_info_report.h"

#include <cstring>

#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/msf.h"
#include "report/row_text.h"

int16_t write_track_info_report(DOSFILE* out, int16_t n) {
  int16_t first_audio = -1;
  dos_puts("[TRACK INFO]\n", out);
  dos_puts("Trk Type   MM:SS:FF  LBA    START - END     SIZE     PRE?   "
           "POST?   [TIME]   START?  END?  \n", out);
  dos_puts("--  -----  -------- ------  -------------  ------   ------  "
           "------ --------  ------ ------ \n", out);
  for (int16_t i = 1; i <= n; i++) {
    const TRACKREC& slot = track_table[i];
    int32_t start = slot.lba;
    int32_t end = track_table[i + 1].lba - 1;
    int32_t size = end - start + 1;
    int32_t pre = start - PREGAP_SECTORS;
    int32_t post = end - 2 * PREGAP_SECTORS + 1;
    int32_t shifted_end = end - PREGAP_SECTORS;
    char time[MSF_TEXT_SIZE];
    strcpy(time, msf_text(size));
    if (pre < 0)
      pre = 0;
    if (i == n) {
      post = end - PREGAP_SECTORS + 1;
      shifted_end = end;
    }
    dos_printf(out, "%s  %06ld-%06ld (%06ld)  %06ld  %06ld %s [%06ld-%06ld]\n",
               track_row_text(slot), static_cast<long>(start),
               static_cast<long>(end), static_cast<long>(size),
               static_cast<long>(pre), static_cast<long>(post), time,
               static_cast<long>(pre), static_cast<long>(shifted_end));
    if (slot.type == TYPE_AUDIO && first_audio == -1)
      first_audio = i;
  }
  dos_printf(out, "%s\n", track_row_text(track_table[n + 1]));
  dos_puts("\n", out);
  return first_audio;
}
