#include "report/row_text.h"

#include <cstdio>

#include "report/type_texts.h"

const char* track_row_text(TRACKREC slot) {
  static char row[128];
  char number[8];
  const TYPE_TEXTS& texts = type_texts(slot.type);
  snprintf(number, sizeof number, "%02d", slot.trk);
  snprintf(row, sizeof row, "%2.2s  %5.5s  %02d:%02d:%02d %06ld",
           texts.track_text ? texts.track_text : number, texts.label, slot.mm,
           slot.ss, slot.ff, static_cast<long>(slot.lba));
  return row;
}
