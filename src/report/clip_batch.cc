/*
 * Splits the track table into runs of equal type and writes a run's command when the type changes,
 * carrying the next run's start forward.
 */
#include "report/clip_batch.h"

#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/image_file.h"
#include "report/msf.h"
#include "report/type_texts.h"

void write_clip_batch(DOSFILE* out, int16_t n) {
  dos_puts("rem\t[KESTAL BAT]\n", out);
  int16_t run_type = track_table[1].type;
  int32_t start = 0;
  int16_t image_number = 1;
  // The last run gets its line only if slot n + 1 differs in type.
  for (int16_t i = 1; i <= n + 1; i++) {
    const TRACKREC& slot = track_table[i];
    if (slot.type == run_type)
      continue;
    // A later run's image takes in the pregap before its first track.
    int32_t end = i <= n ? slot.lba - PREGAP_SECTORS - 1 : slot.lba - 1;
    dos_printf(out, "KESTAL %s %s /START=%06ld /END=%06ld\n",
               image_file_name(image_number, run_type),
               type_texts(run_type).clip_option, static_cast<long>(start),
               static_cast<long>(end));
    image_number++;
    // With a new run's first track at 10000, the old image ends at 9849 and this one starts at
    // 9850.
    start = slot.lba - PREGAP_SECTORS;
    run_type = slot.type;
  }
  dos_puts("\n", out);
}
