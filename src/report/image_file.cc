#include "report/image_file.h"

#include "platform/text_format.h"
#include "report/type_texts.h"

const char* image_file_name(int16_t run, int16_t type) {
  static char name[32];
  format_text(name, sizeof name, "LOPAX%02d.%s", run,
              type_texts(type).extension);
  return name;
}
