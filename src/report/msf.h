// Sector time: one sector is one frame of disc time.
#ifndef MAVO_REPORT_MSF_H
#define MAVO_REPORT_MSF_H

#include <cstdint>

const int32_t SECTORS_PER_SECOND = 75;
const int32_t SECONDS_PER_MINUTE = 60;
const int32_t SECTORS_PER_MINUTE = SECTORS_PER_SECOND * SECONDS_PER_MINUTE;
/// The two-second gap before a track.
const int32_t PREGAP_SECTORS = 150;

/// Room for any MSF text: three 16-bit fields of up to six characters, two
/// colons and the terminator.  Copies of an MSF text use areas this large.
const int MSF_TEXT_SIZE = 24;

struct MSFTIME {
  int16_t minutes;  // the low 16 bits of the whole minutes
  int16_t seconds;
  int16_t frames;
};

/// Splits COUNT with C's division toward zero: each field of a negative
/// count carries its own sign (-76 gives 0, -1, -1).
void sectors_to_msf(int32_t count, MSFTIME* msf);

/// COUNT as "%02d:%02d:%02d" in a static area that the next call overwrites.
const char* msf_text(int32_t count);

#endif  // MAVO_REPORT_MSF_H
