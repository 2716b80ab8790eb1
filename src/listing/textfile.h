// TEXTFILE: reads a DOS text file line by line into a buffer of its own and
// keeps where the last line began and how many lines were read.
#ifndef MAVO_LISTING_TEXTFILE_H
#define MAVO_LISTING_TEXTFILE_H

#include <cstdint>
#include <memory>

struct DOSFILE;

/// Room of the line buffer: a line of at most 1023 characters and its end.
const int TEXTFILE_LINE_SIZE = 1024;

class TEXTFILE {
 public:
  TEXTFILE();
  ~TEXTFILE();
  TEXTFILE(const TEXTFILE&) = delete;
  TEXTFILE& operator=(const TEXTFILE&) = delete;

  /// Closes any open file, then opens NAME: 0 opened, 1 not opened.
  int16_t open(const char* name);
  /// Always 0; closing a reader with no file open changes nothing.
  int16_t close();
  /// The next line without its line end, or null at the end, on a read error
  /// and with no file open.  A longer line comes in pieces of 1023
  /// characters.  DEST, when given, receives a copy (the empty string on
  /// failure) and must hold TEXTFILE_LINE_SIZE characters.
  char* read_line(char* dest);
  /// Sets the stream to the start of the line before the last one read, so
  /// that the next read delivers it: 0 moved, 1 no file open.
  int16_t back_line();
  int32_t line_number() const;
  /// The current byte position in the file; -1 with no file open.
  int32_t tell() const;
  /// 0 done, 1 no file open.
  int16_t seek(int32_t pos);
  /// Non-zero once a read met the end of the file; 1 with no file open.
  int16_t eof() const;

 private:
  DOSFILE* fp;
  std::unique_ptr<char[]> buffer;
  int16_t not_open;
  int32_t line_start;
  int32_t line_count;
};

#endif  // MAVO_LISTING_TEXTFILE_H
