// The disc's table of contents as the listing gives it: one slot per track
// number, the lead-out in the slot after the last track.
#ifndef MAVO_LISTING_TRACK_TABLE_H
#define MAVO_LISTING_TRACK_TABLE_H

#include <cstdint>

const int16_t TYPE_AUDIO = 0;
const int16_t TYPE_MODE1 = 1;
const int16_t TYPE_MODE2 = 2;
const int16_t TYPE_LEADOUT = -1;
const int16_t TYPE_ERROR = -99;

struct TRACKREC {
  int16_t trk;   // track number, the slot's index
  int16_t type;  // TYPE_*
  int16_t mm;    // start time as the listing writes it
  int16_t ss;
  int16_t ff;
  int32_t lba;   // start sector
};

/// Track numbers run from 0 to 99; slot 100 holds the lead-out after
/// track 99.
const int TRACK_SLOTS = 101;

/// Zero at start; written only by read_track_listing.
extern TRACKREC track_table[TRACK_SLOTS];

#endif  // MAVO_LISTING_TRACK_TABLE_H
