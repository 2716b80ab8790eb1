// Replacing a file's whole text in one step: the new text goes into a
// temporary file beside the old one, which is renamed over it only once
// every byte is written and the temporary file closed.  A reader sees the
// old text or the new one, never part of one, and a failure or a kill
// leaves the old text as it was.
//
// The name is followed through symbolic links to the file it names; what
// that file is decides how it is written:
//   missing             created the same way, through a dangling link too
//   a directory         skipped
//   not a regular file  written in place (a device, a FIFO with a reader);
//                       a FIFO without a reader is skipped, never waited for
//   regular, read-only  skipped
//   regular, writable   replaced, the new file taking the old one's
//                       permission bits (a new file: 0666 less the umask)
// Where no temporary file can be made in the folder, or a sticky folder
// keeps another user's file from being renamed over, the file is written in
// place.  A replaced file gets a new identity: a hard link's other names
// keep the old text.
#ifndef MAVO_PLATFORM_REPLACE_FILE_H
#define MAVO_PLATFORM_REPLACE_FILE_H

#include <cstdio>
#include <string>

struct FILE_REPLACEMENT {
  std::string target;     // the file that the name leads to
  std::string temporary;  // where the new text goes; empty: in place
};

/// A stream open for binary writing of NAME's new text, or null when NAME
/// is skipped.  R receives what end_replacement needs.
FILE* begin_replacement(const char* name, FILE_REPLACEMENT* r);

/// After the stream is closed: puts the new text in place when WRITTEN
/// (every write and the close succeeded), else removes the temporary file.
/// True when the new text is in place.
bool end_replacement(const FILE_REPLACEMENT& r, bool written);

/// A write to a reader that has gone or past a file-size limit then fails
/// like any other write, instead of ending the process with a signal.
void ignore_write_signals();

#endif  // MAVO_PLATFORM_REPLACE_FILE_H
