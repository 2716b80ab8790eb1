#include "listing/listing_parser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "listing/textfile.h"
#include "listing/track_table.h"

namespace {

// The parser looks at the first 32 columns of a line; longer lines are cut.
const int WORK_SIZE = 128;

const char HEADER_TAG[] = "Trk  Typ";
const char LEADOUT_TAG[] = "Leadout:";
const size_t TAG_LENGTH = 8;

// A number field runs from its first column up to the separator column
// after it, whatever that column holds.
struct FIELD {
  int column;
  int separator;
};

// Where a line kind keeps the start time and the start sector.
struct LINE_COLUMNS {
  FIELD mm;
  FIELD ss;
  FIELD ff;
  FIELD lba;
};

const FIELD TRACK_NUMBER = {0, 2};
const int TRACK_TYPE_COLUMN = 9;
const LINE_COLUMNS TRACK_COLUMNS = {{13, 15}, {16, 18}, {19, 21}, {25, 31}};
const LINE_COLUMNS LEADOUT_COLUMNS = {{9, 11}, {12, 14}, {15, 17}, {23, 29}};

// The line buffer holds far more than TAG_LENGTH characters, and the tags
// hold no NUL, so a shorter line differs from them at its terminator.
bool starts_with(const char* line, const char* tag) {
  return memcmp(line, tag, TAG_LENGTH) == 0;
}

// A number field: blanks, one sign, then decimal digits; 0 without digits.
// Fields are at most six characters wide, so the value always fits.
int32_t number_value(const char* text) {
  return static_cast<int32_t>(strtol(text, nullptr, 10));
}

int16_t type_code(char c) {
  switch (c) {
    case 'o':
      return TYPE_AUDIO;
    case '1':
      return TYPE_MODE1;
    case '2':
      return TYPE_MODE2;
    default:
      return TYPE_ERROR;
  }
}

// Cuts the field out of WORK at its separator and reads it.
int32_t field_value(char* work, FIELD field) {
  work[field.separator] = '\0';
  return number_value(work + field.column);
}

void store(TRACKREC& slot, int16_t trk, int16_t type, char* work,
           const LINE_COLUMNS& columns) {
  slot.trk = trk;
  slot.type = type;
  slot.mm = static_cast<int16_t>(field_value(work, columns.mm));
  slot.ss = static_cast<int16_t>(field_value(work, columns.ss));
  slot.ff = static_cast<int16_t>(field_value(work, columns.ff));
  slot.lba = field_value(work, columns.lba);
}

}  // namespace

int16_t read_track_listing(const char* path) {
  TEXTFILE listing;
  if (listing.open(path) != 0)
    return -1;
  for (TRACKREC& slot : track_table)
    slot = TRACKREC{};

  bool header_seen = false;
  int16_t last_track = -1;
  char work[WORK_SIZE];
  while (const char* line = listing.read_line(nullptr)) {
    if (starts_with(line, HEADER_TAG)) {
      header_seen = true;
      continue;
    }
    if (!header_seen)
      continue;

    // Only track and lead-out lines are cut into fields, and every other
    // line costs no copy: a listing may carry any number of them.
    const bool track_line = isdigit(static_cast<unsigned char>(line[0])) != 0;
    const bool leadout_line = starts_with(line, LEADOUT_TAG);
    if (!track_line && !leadout_line)
      continue;
    // Only the current line: zeros past its end, never an earlier line.
    strncpy(work, line, sizeof work - 1);
    work[sizeof work - 1] = '\0';

    if (track_line) {
      int16_t t = static_cast<int16_t>(field_value(work, TRACK_NUMBER));
      store(track_table[t], t, type_code(work[TRACK_TYPE_COLUMN]), work,
            TRACK_COLUMNS);
      last_track = t;
    }
    if (leadout_line) {
      int16_t s = static_cast<int16_t>(last_track + 1);
      store(track_table[s], s, TYPE_LEADOUT, work, LEADOUT_COLUMNS);
    }
  }
  listing.close();
  return last_track;
}
