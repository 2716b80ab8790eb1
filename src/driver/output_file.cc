#include "driver/output_file.h"

#include "platform/dos_stream.h"
#include "replace/replace_file.h"

namespace {

const size_t LISTING_SUFFIX_LENGTH = 4;

}  // namespace

std::string output_name(const std::string& listing, const char* extension) {
  // "A.TOC" keeps one byte and gives "A.TRC"; a three-byte name is kept whole.
  size_t kept = listing.size() >= LISTING_SUFFIX_LENGTH
                    ? listing.size() - LISTING_SUFFIX_LENGTH
                    : listing.size();
  return listing.substr(0, kept) + "." + extension;
}

OUTPUT_RESULT write_output(const OUTPUT_FOLDER& folder,
                           const std::string& listing, const char* extension,
                           const std::function<void(DOSFILE*)>& write) {
  const std::string name = output_name(listing, extension);
  FILE_REPLACEMENT replacement;
  FILE* fp = begin_replacement(folder, name.c_str(), &replacement);
  // Null alone does not mean failure: replacement.failed separates a failed output from a skipped
  // one.
  if (!fp)
    return replacement.failed ? OUTPUT_FAILED : OUTPUT_SKIPPED;
  DOSFILE* out = dos_write_to(fp);
  write(out);
  // Closed first, because end_replacement needs the result.
  const bool written = dos_close(out) == 0;
  return end_replacement(&replacement, fp, written) ? OUTPUT_WRITTEN
                                                    : OUTPUT_FAILED;
}
