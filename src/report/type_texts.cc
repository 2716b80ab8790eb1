#include "report/type_texts.h"

#include "listing/track_table.h"

namespace {

// A lead-out met among the tracks, or any code not listed, is written with
// the unknown texts in the cue sheet and the clip batch.
const TYPE_TEXTS KNOWN_TYPES[] = {
    {TYPE_AUDIO, "Audio", nullptr, "AUDIO", "WAV", "WAVE", "/WAV "},
    {TYPE_MODE1, "Mode1", nullptr, "MODE1/2352", "RAW", "BINARY", "/DATA"},
    {TYPE_MODE2, "Mode2", nullptr, "MODE2/2352", "RAW", "BINARY", "/DATA"},
    {TYPE_LEADOUT, "LdOut", "--", "???", "???", "?????", "?????"},
};

const TYPE_TEXTS UNKNOWN_TYPE = {TYPE_ERROR, "*Err*", "??", "???", "???",
                                 "?????", "?????"};

}  // namespace

const TYPE_TEXTS& type_texts(int16_t type) {
  for (const TYPE_TEXTS& known : KNOWN_TYPES)
    if (known.type == type)
      return known;
  return UNKNOWN_TYPE;
}
