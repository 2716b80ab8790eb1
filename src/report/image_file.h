// The image files that the cue sheet declares and the clip batch cuts: one
// per run of like tracks, numbered from 1 in the order of the runs.
#ifndef MAVO_REPORT_IMAGE_FILE_H
#define MAVO_REPORT_IMAGE_FILE_H

#include <cstdint>

/// "LOPAXnn.EXT", the image file IMAGE_NUMBER for a run of tracks of TYPE,
/// in a static area that the next call overwrites.
const char* image_file_name(int16_t image_number, int16_t type);

#endif  // MAVO_REPORT_IMAGE_FILE_H
