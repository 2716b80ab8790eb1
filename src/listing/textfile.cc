#include "listing/textfile.h"

#include <cstring>

#include "platform/dos_stream.h"

TEXTFILE::TEXTFILE()
    : fp(nullptr),
      buffer(new char[TEXTFILE_LINE_SIZE]),
      not_open(1),
      line_start(-1),
      line_count(-1) {
  buffer[0] = '\0';
}

TEXTFILE::~TEXTFILE() {
  close();
}

int16_t TEXTFILE::open(const char* name) {
  close();
  fp = dos_open(name, "rt");
  if (fp) {
    not_open = 0;
    line_start = 0;
    line_count = 0;
  }
  return not_open;
}

int16_t TEXTFILE::close() {
  if (!not_open) {
    dos_close(fp);
    // The handle is gone with the stream; nothing may reach it again.
    fp = nullptr;
    not_open = 1;
    line_start = -1;
    line_count = -1;
  }
  return 0;
}

char* TEXTFILE::read_line(char* dest) {
  buffer[0] = '\0';
  char* line = nullptr;
  if (!not_open) {
    int32_t pos = tell();
    // A line feed, if the piece has one, is its last character.
    if (size_t n = dos_read_line(buffer.get(), TEXTFILE_LINE_SIZE, fp)) {
      line = buffer.get();
      line_start = pos;
      line_count++;
      if (line[n - 1] == '\n')
        line[n - 1] = '\0';
    }
  }
  if (dest)
    strcpy(dest, buffer.get());
  return line;
}

int16_t TEXTFILE::back_line() {
  if (not_open)
    return 1;
  // The line last read begins right after the LF that ends the line before
  // it, whether that line ends in CR LF or in LF alone.  The line before
  // begins after the LF found next on the way back, or at the file's start.
  int32_t start = 0;
  int32_t lines_before = 0;
  for (int64_t q = static_cast<int64_t>(line_start) - 2; q >= 0; q--) {
    if (dos_byte_at(fp, q) == '\n') {
      start = static_cast<int32_t>(q + 1);
      lines_before = line_count >= 2 ? line_count - 2 : 0;
      break;
    }
  }
  dos_seek(fp, start);
  line_start = start;
  line_count = lines_before;
  return 0;
}

int32_t TEXTFILE::line_number() const {
  return line_count;
}

int32_t TEXTFILE::tell() const {
  if (not_open)
    return -1;
  return static_cast<int32_t>(dos_tell(fp));
}

int16_t TEXTFILE::seek(int32_t pos) {
  if (not_open)
    return 1;
  dos_seek(fp, pos);
  return 0;
}

int16_t TEXTFILE::eof() const {
  if (not_open)
    return 1;
  return static_cast<int16_t>(dos_eof(fp));
}
