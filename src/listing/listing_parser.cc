#include "listing/listing_parser.h"

#include <cstring>

#include "listing/textfile.h"
#include "listing/track_table.h"

namespace {

// The parser looks at the first 32 columns of a line; longer lines are cut.
const int WORK_SIZE = 128;

const char HEADER_TAG[] = "Trk  Typ";
const char LEADOUT_TAG[] = "Leadout:";
const size_t TAG_LENGTH = 8;

// Fixed columns of a track line: a field runs from its column up to the
// separator after it.
const int TRACK_SEPARATORS[] = {2, 10, 15, 18, 21, 31};
const int TRACK_NUMBER_COLUMN = 0;
const int TRACK_TYPE_COLUMN = 9;
const int TRACK_MM_COLUMN = 13;
const int TRACK_SS_COLUMN = 16;
const int TRACK_FF_COLUMN = 19;
const int TRACK_LBA_COLUMN = 25;

const int LEADOUT_SEPARATORS[] = {11, 14, 17, 29};
const int LEADOUT_MM_COLUMN = 9;
const int LEADOUT_SS_COLUMN = 12;
const int LEADOUT_FF_COLUMN = 15;
const int LEADOUT_LBA_COLUMN = 23;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// True when LINE begins with the TAG_LENGTH characters of TAG, which holds
// no NUL: strncmp without the call, as nearly every line differs from the
// tags in its first character.
bool starts_with(const char* line, const char* tag) {
  for (size_t i = 0; i < TAG_LENGTH; i++)
    if (line[i] != tag[i])
      return false;
  return true;
}

// A number field: blanks, one sign, then decimal digits; 0 without digits.
// Fields are at most six characters wide, so the value always fits.
int32_t field_value(const char* text) {
  while (is_space(*text))
    text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+')
    text++;
  int32_t value = 0;
  for (; is_digit(*text); text++)
    value = value * 10 + (*text - '0');
  return negative ? -value : value;
}

int16_t type_code(char c) {
  switch (c) {
    case 'o': return TYPE_AUDIO;
    case '1': return TYPE_MODE1;
    case '2': return TYPE_MODE2;
    default: return TYPE_ERROR;
  }
}

template <size_t N>
void cut_fields(char* work, const int (&separators)[N]) {
  for (int column : separators)
    work[column] = '\0';
}

void store(TRACKREC& slot, int16_t trk, int16_t type, const char* work,
           int mm_column, int ss_column, int ff_column, int lba_column) {
  slot.trk = trk;
  slot.type = type;
  slot.mm = static_cast<int16_t>(field_value(work + mm_column));
  slot.ss = static_cast<int16_t>(field_value(work + ss_column));
  slot.ff = static_cast<int16_t>(field_value(work + ff_column));
  slot.lba = field_value(work + lba_column);
}

}  // namespace

int16_t read_track_listing(const char* path) {
  TEXTFILE listing;
  if (listing.open(path) != 0)
    return -1;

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
    const bool track_line = is_digit(line[0]);
    const bool leadout_line = starts_with(line, LEADOUT_TAG);
    if (!track_line && !leadout_line)
      continue;
    // Only the current line: zeros past its end, never an earlier line.
    memset(work, 0, sizeof work);
    strncpy(work, line, sizeof work - 1);

    if (track_line) {
      cut_fields(work, TRACK_SEPARATORS);
      int16_t t = static_cast<int16_t>(field_value(work + TRACK_NUMBER_COLUMN));
      store(track_table[t], t, type_code(work[TRACK_TYPE_COLUMN]), work,
            TRACK_MM_COLUMN, TRACK_SS_COLUMN, TRACK_FF_COLUMN,
            TRACK_LBA_COLUMN);
      last_track = t;
    }
    if (leadout_line) {
      cut_fields(work, LEADOUT_SEPARATORS);
      int16_t s = static_cast<int16_t>(last_track + 1);
      store(track_table[s], s, TYPE_LEADOUT, work, LEADOUT_MM_COLUMN,
            LEADOUT_SS_COLUMN, LEADOUT_FF_COLUMN, LEADOUT_LBA_COLUMN);
    }
  }
  listing.close();
  return last_track;
}
