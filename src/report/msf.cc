#include "report/msf.h"

#include <cstdio>

void sectors_to_msf(int32_t count, MSFTIME* msf) {
  int32_t frames = count % SECTORS_PER_SECOND;
  int32_t seconds =
      ((count - frames) / SECTORS_PER_SECOND) % SECONDS_PER_MINUTE;
  int32_t minutes =
      ((count - frames - SECTORS_PER_SECOND * seconds) / SECTORS_PER_SECOND) /
      SECONDS_PER_MINUTE;
  msf->minutes = static_cast<int16_t>(minutes);
  msf->seconds = static_cast<int16_t>(seconds);
  msf->frames = static_cast<int16_t>(frames);
}

const char* msf_text(int32_t count) {
  static char text[MSF_TEXT_SIZE];
  MSFTIME msf;
  sectors_to_msf(count, &msf);
  snprintf(text, sizeof text, "%02d:%02d:%02d", msf.minutes, msf.seconds,
           msf.frames);
  return text;
}
