// Writing an output's whole text.  Where the output's own name allows, the
// new text goes into a hidden temporary file beside it (".DISC.TRC.XXXXXX",
// the end random), which is synced and renamed over the name once every
// byte is written: a reader, or the machine after a power cut, sees the old
// text or the new one, never part of one, and a failure leaves the old text.
//
// The name itself (never what a symbolic link leads to) decides how:
//   missing                  created the same way, made with mode 0666 so
//                            that the umask and the folder's default ACL
//                            apply, as to a plain open
//   a regular file of the    replaced; the new file takes the old one's
//   runner's (root's too),   group and permission bits before its first
//   with no set-id bit, no   byte.  A hard-linked file becomes a file of
//   POSIX ACL, not a mount   its own: the other names keep the old text
//   point, its group one of
//   the runner's (any group
//   for root)
//   the listing itself, a    skipped
//   directory, a file above
//   that may not be written
//   anything else: another   written in place, opened by its name as a
//   user's file, a file      plain open would, so that the system's lookup
//   with a set-id bit, an    and protections decide; a FIFO without a
//   ACL, a mount point, a    reader is skipped, never waited for
//   link, a device, a FIFO
// A folder that takes no new file (EACCES, EPERM, EROFS), or a file system
// that refuses the old group or bits (EPERM, EOPNOTSUPP), has that output
// written in place.  Any other failure to make the temporary file fails the
// output.  An in-place write truncates only the file that was examined: a
// name that became another file in between fails the output, untouched.
#ifndef MAVO_PLATFORM_REPLACE_FILE_H
#define MAVO_PLATFORM_REPLACE_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_identity.h"

/// What the outputs of one run share, asked of the system once: their
/// folder, open, so that each name is looked up from it however long the
/// path; who runs the tool; and which file the listing is.
struct OUTPUT_FOLDER {
  OUTPUT_FOLDER() = default;
  OUTPUT_FOLDER(const OUTPUT_FOLDER&) = delete;
  OUTPUT_FOLDER& operator=(const OUTPUT_FOLDER&) = delete;
  ~OUTPUT_FOLDER();

  int fd = -1;        // the folder; -1 where names are used whole (Windows)
  size_t prefix = 0;  // the bytes of an output's name that name its folder
  FILE_ID listing;
  long user = -1;           // the effective user
  std::vector<long> groups;  // the effective group and the others; none for root
};

/// Opens the folder of OUTPUT, one of the run's output names, for every
/// output of the run beside LISTING.
void open_output_folder(const char* output, const char* listing,
                        OUTPUT_FOLDER* folder);

struct FILE_REPLACEMENT {
  std::string path;       // the output, as the run names it
  int folder = -1;        // the folder that the two names below are in
  std::string name;       // the output, as its folder names it
  std::string temporary;  // where the new text goes; empty: in place
  bool failed = false;    // not opened, and that fails the output
};

/// A stream open for binary writing of NAME's new text, or null when NAME
/// is not written: skipped, or (R->failed) failed.  NAME is in FOLDER.
FILE* begin_replacement(const OUTPUT_FOLDER& folder, const char* name,
                        FILE_REPLACEMENT* r);

/// Ends the writing of FP: flushes, syncs a temporary file, closes FP and,
/// when WRITTEN (every write succeeded) and all of that did, renames the
/// temporary file over the name; on any failure the temporary file goes.
/// True when the new text is in place.
bool end_replacement(FILE_REPLACEMENT* r, FILE* fp, bool written);

/// A temporary name for NAME, a new random one each call: hidden, in
/// NAME's folder (".DISC.TRC.XXXXXX"), NAME's own part cut so that the
/// whole fits the system's limit of a name (and, on Windows, of a path).
std::string temporary_name(const std::string& name);

#endif  // MAVO_PLATFORM_REPLACE_FILE_H
