/*
 * Walks the tracks once, starting a FILE entry at each change of type and listing that run's
 * tracks under it, with times counted from the image's start.
 */
#include "report/cue_sheet.h"

#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/image_file.h"
#include "report/msf.h"
#include "report/type_texts.h"

void write_cue_sheet(DOSFILE* out, int16_t n) {
  dos_puts("rem\t[DAO CUE]\n", out);
  int16_t run_type = track_table[1].type;
  // Where the run's image file starts: the first image is cut from sector
  // 0, every later one from the pregap before its run's first track.
  int32_t image_start = 0;
  bool file_pending = true;
  int16_t image_number = 1;
  for (int16_t i = 1; i <= n; i++) {
    const TRACKREC& slot = track_table[i];
    if (slot.type != run_type) {
      dos_puts("\n", out);
      image_start = slot.lba - PREGAP_SECTORS;
      run_type = slot.type;
      file_pending = true;
    }
    const TYPE_TEXTS& texts = type_texts(run_type);
    if (file_pending) {
      dos_printf(out, "FILE %s %s\n", image_file_name(image_number, run_type),
                 texts.file_type);
      // Counts runs from 1 as the clip batch does, so both give a run the same file name.
      image_number++;
      file_pending = false;
    }
    dos_printf(out, "  TRACK %02d %s\n", slot.trk, texts.cue_mode);
    int32_t position = slot.lba - image_start;
    // Track 1 has an INDEX 00 only when it starts after sector 0, where its image begins.
    if (i == 1) {
      if (position > 0)
        dos_printf(out, "    INDEX 00 %s\n", msf_text(0));
    } else {
      // A later run starting at 10000 has image_start 9850 and position 150: INDEX 00 is 00:00:00,
      // INDEX 01 00:02:00.
      dos_printf(out, "    INDEX 00 %s\n", msf_text(position - PREGAP_SECTORS));
    }
    dos_printf(out, "    INDEX 01 %s\n", msf_text(position));
  }
  dos_puts("\n", out);
}
