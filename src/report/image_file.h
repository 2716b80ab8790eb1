// The image files that the cue sheet declares and the clip batch cuts: one
// per run of like tracks, LOPAX01 for the first run.
#ifndef MAVO_REPORT_IMAGE_FILE_H
#define MAVO_REPORT_IMAGE_FILE_H

#include <cstdint>

/// "LOPAXnn.EXT" for run RUN of tracks of TYPE, in a static area that the
/// next call overwrites.
const char* image_file_name(int16_t run, int16_t type);

#endif  // MAVO_REPORT_IMAGE_FILE_H
