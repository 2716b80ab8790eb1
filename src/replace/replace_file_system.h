// What replace_file.cc asks of each system, defined once per system in
// replace_file_posix.cc and replace_file_win32.cc.
#ifndef MAVO_REPLACE_REPLACE_FILE_SYSTEM_H
#define MAVO_REPLACE_REPLACE_FILE_SYSTEM_H

#include <cstddef>
#include <cstdio>
#include <string>

#include "replace/replace_file.h"

// How an output name is written, as its look decides.
enum WRITTEN_AS {
  AS_NEW_FILE,     // missing: a new file, through a temporary one
  AS_REPLACEMENT,  // a regular file whose every property a new one takes
  IN_PLACE,        // opened by its name: a link, a device, another's file...
  NOT_WRITTEN,     // skipped: the listing, a directory, a read-only file
  WRITING_FAILS,   // not written, and that fails the output
};

// How making one temporary file went.
enum TEMPORARY_MADE {
  TEMPORARY_OPEN,        // made and open, with its properties
  TEMPORARY_NAME_TAKEN,  // a file of that name is there: another name
  TEMPORARY_REFUSED,     // the folder or the file system will not have it
                         // as it should be: the output is written in place
  TEMPORARY_FAILED,      // anything else (no space, no inode...)
};

// How the rename over the name went.
enum PUT {
  PUT_DONE,
  PUT_MOUNTED,  // refused: a file is mounted on the name (EBUSY)
  PUT_FAILED,
};

// The characters that end a folder's part of a name, and the longest path
// that a temporary name must fit (0: no limit but a name's).
extern const char FOLDER_SEPARATORS[];
extern const size_t PATH_LIMIT;

/// Fills BYTES with N bytes that no one else can foresee; false if none.
bool random_bytes(unsigned char* bytes, size_t n);

WRITTEN_AS examine(const OUTPUT_FOLDER& folder, const FILE_REPLACEMENT& r,
                   EXAMINED* seen);
/// The name opened in place, or null: skipped, or (R->failed) failed.
FILE* open_in_place(FILE_REPLACEMENT* r);
/// Makes R's temporary file with O_EXCL; *FD receives it.
TEMPORARY_MADE make_temporary(const FILE_REPLACEMENT& r, int* fd);
/// Gives the temporary file FD the old file's group, bits and ACL.
TEMPORARY_MADE give_old_properties(int fd, const EXAMINED& seen);
bool sync_file(FILE* fp);
/// Renames R's temporary file over its name.
PUT put_in_place(const FILE_REPLACEMENT& r);
/// Writes the text of R's temporary file into the name, opened in place.
bool copy_in_place(FILE_REPLACEMENT* r);
void remove_temporary(const FILE_REPLACEMENT& r);

#endif  // MAVO_REPLACE_REPLACE_FILE_SYSTEM_H
