// Writing an output's whole text.  Where the output's own name allows, the
// new text goes into a temporary file beside it, which is renamed over the
// name only once every byte is written and the file closed: a reader sees
// the old text or the new one, never part of one, and a failure leaves the
// old text as it was.
//
// The name itself (never what a symbolic link leads to) decides how:
//   missing              created the same way
//   a regular file that  replaced, the new file taking the old one's
//   may be written       permission bits and, as root, its owner
//   ... another user's   written in place, so that what a new file could
//   (the runner is not   not keep stays: the owner, the POSIX ACL, the
//   root), with a POSIX  mount
//   ACL, or a mount point
//   a regular file that  skipped
//   may not be written,
//   or a directory
//   anything else: a     written in place, opened by its name as a plain
//   symbolic link, a     "wb" open would, so that the system's own lookup
//   device, a FIFO, a    and protections decide; a FIFO without a reader
//   socket               is skipped, never waited for
// A folder that takes no new file (EACCES, EPERM, EROFS) has its outputs
// written in place; any other failure to make the temporary file fails that
// output.  A replaced file gets a new identity: a hard link's other names
// keep the old text.
#ifndef MAVO_PLATFORM_REPLACE_FILE_H
#define MAVO_PLATFORM_REPLACE_FILE_H

#include <cstdio>
#include <string>

struct FILE_REPLACEMENT {
  std::string name;       // the output
  std::string temporary;  // where the new text goes; empty: in place
  int keeper = -1;        // the temporary file, open past the stream's close
  bool failed = false;    // not opened, and that fails the output
  bool had_old = false;   // the old file's mode and owner pass on
  unsigned mode = 0;
  long owner = -1;
  long group = -1;
};

/// A stream open for binary writing of NAME's new text, or null when NAME
/// is not written: skipped, or (R->failed) failed.  R receives what
/// end_replacement needs.
FILE* begin_replacement(const char* name, FILE_REPLACEMENT* r);

/// After the stream is closed: puts the new text in place when WRITTEN
/// (every write and the close succeeded), else removes the temporary file.
/// True when the new text is in place.
bool end_replacement(FILE_REPLACEMENT* r, bool written);

/// The temporary names tried for NAME, ATTEMPT 0 first: hidden, in NAME's
/// folder (".DISC.TRC.XXXXXX"), the name cut so that the whole stays within
/// the system's limits of a name and a path.
std::string temporary_name(const std::string& name, int attempt);

#endif  // MAVO_PLATFORM_REPLACE_FILE_H
