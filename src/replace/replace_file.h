// Writing an output's whole text.  Where the output's own name allows, the
// new text goes into a hidden temporary file beside it (".DISC.TRC.XXXXXX",
// the end random), which is synced and renamed over the name once every
// byte is written: a reader, or the machine after a power cut, sees the old
// text or the new one, never part of one, and a failure leaves the old text.
//
// The name itself (never what a symbolic link leads to) decides how:
// - Replaced: a missing name (its file made with mode 0666, so that the
//   umask and the folder's default ACL apply, as to a plain open), and a
//   regular file of the runner's (root's too) that is no mount point.  The
//   new file gets the old one's group, permission bits less the set-id bits,
//   and access ACL before its first byte.  A hard-linked file becomes a file
//   of its own: the other names keep the old text.
// - Written in place, opened by its name as a plain open would (so that the
//   system's lookup and protections decide): another user's file, a mount
//   point, a link, a device, a FIFO; and a file above whose folder takes no
//   new file (EACCES, EPERM, EROFS), whose file system refuses its group,
//   bits or ACL (EPERM, EOPNOTSUPP, ENOSYS), or whose rename is refused
//   because a file is mounted on it (EBUSY).  The open must find the file the
//   look saw, the file a link led to then, or a file it made itself (a
//   dangling link, a name gone); the file is truncated only then.
// - Fails (the old text kept): a look that fails but for a missing name, an
//   in-place open that finds another file (one it made is removed again), no
//   random bytes for a temporary name, every tried name taken, and any other
//   failure to make, write, sync, close or rename the temporary file.
// - Skipped: the listing itself, a directory, a file above that may not be
//   written, a name the system will not open (a loop of links, a FIFO that
//   no one reads, a refused link).
#ifndef MAVO_REPLACE_REPLACE_FILE_H
#define MAVO_REPLACE_REPLACE_FILE_H

#include <cstdio>
#include <string>

#include "platform/file_identity.h"

/// What the outputs of one run share, asked of the system once: their
/// folder, open, so that every look, open, rename and removal finds a name
/// from it, however long the path and whatever becomes of the folder's own
/// name; who runs the tool; and which file the listing is.
struct OUTPUT_FOLDER {
  OUTPUT_FOLDER() = default;
  OUTPUT_FOLDER(const OUTPUT_FOLDER&) = delete;
  OUTPUT_FOLDER& operator=(const OUTPUT_FOLDER&) = delete;
  ~OUTPUT_FOLDER();

  int fd = -1;        // the folder; -1 where names are used whole (Windows)
  size_t prefix = 0;  // the bytes of an output's name that name its folder
  FILE_ID listing;
  long user = -1;  // the effective user
};

/// Opens the folder of OUTPUT, one of the run's output names, for every
/// output of the run beside LISTING.
void open_output_folder(const char* output, const char* listing,
                        OUTPUT_FOLDER* folder);

/// What the look at an existing name saw, for what follows it.
struct EXAMINED {
  bool exists = false;
  bool link = false;
  FILE_ID file;       // the file, or the one a link led to (unknown: none)
  unsigned kind = 0;  // that file's type bits (POSIX)
  long owner = -1;    // and its owner (POSIX)
  unsigned mode = 0;  // of a file to replace: its permission bits
  long group = -1;    // its group
  std::string acl;    // its access ACL, as the system keeps it; empty: none
};

struct FILE_REPLACEMENT {
  std::string path;       // the output, as the run names it
  int folder = -1;        // the folder that the two names below are in
  std::string name;       // the output, as its folder names it
  std::string temporary;  // where the new text goes; empty: in place
  long user = -1;         // who runs the tool
  EXAMINED seen;
  bool failed = false;  // not opened, and that fails the output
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
/// Empty when the system gives no random bytes.
std::string temporary_name(const std::string& name);

#endif  // MAVO_REPLACE_REPLACE_FILE_H
