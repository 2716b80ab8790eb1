// What each type code is called in the reports.
#ifndef MAVO_REPORT_TYPE_TEXTS_H
#define MAVO_REPORT_TYPE_TEXTS_H

#include <cstdint>

struct TYPE_TEXTS {
  int16_t type;
  const char* label;        // the track info row's type column
  const char* track_text;   // replaces the row's track number; null keeps it
  const char* cue_mode;     // the cue sheet's TRACK line
  const char* extension;    // the run's image file: LOPAXnn.<extension>
  const char* file_type;    // the cue sheet's FILE line keyword
  const char* clip_option;  // the clip batch's option, five characters
};

/// The texts for TYPE; a code without texts of its own gets those of an
/// unknown type.
const TYPE_TEXTS& type_texts(int16_t type);

#endif  // MAVO_REPORT_TYPE_TEXTS_H
