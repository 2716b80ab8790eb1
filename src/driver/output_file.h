// Naming and writing the outputs that stand beside the listing.
#ifndef MAVO_DRIVER_OUTPUT_FILE_H
#define MAVO_DRIVER_OUTPUT_FILE_H

#include <functional>
#include <string>

struct DOSFILE;
struct OUTPUT_FOLDER;

enum OUTPUT_RESULT {
  OUTPUT_WRITTEN,  // created, written and closed
  OUTPUT_SKIPPED,  // not created, or it would have been the listing itself
  OUTPUT_FAILED,   // no temporary file could be made, the name changed
                   // under the tool, or a write, the sync, the close or
                   // the rename failed: any old text is kept
};

/// The listing's name less its last four bytes (all of it when shorter),
/// then "." and EXTENSION.
std::string output_name(const std::string& listing, const char* extension);

/// Opens the output EXTENSION of LISTING, in FOLDER, as DOS text, has WRITE
/// fill it and closes it; a file that it replaces keeps its old text until
/// the new text is complete.  An output that is the listing itself is never
/// opened.
OUTPUT_RESULT write_output(const OUTPUT_FOLDER& folder,
                           const std::string& listing, const char* extension,
                           const std::function<void(DOSFILE*)>& write);

#endif  // MAVO_DRIVER_OUTPUT_FILE_H
