/*
 * Joins the image number, padded to two digits, and its type's extension into a name.
 */
#include "report/image_file.h"

#include <cstdio>

#include "report/type_texts.h"

const char* image_file_name(int16_t image_number, int16_t type) {
  static char name[32];
  snprintf(name, sizeof name, "LOPAX%02d.%s", image_number,
           type_texts(type).extension);
  return name;
}
