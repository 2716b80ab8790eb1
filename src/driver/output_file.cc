#include "driver/output_file.h"

#include "platform/dos_stream.h"
#include "platform/file_identity.h"
#include "platform/replace_file.h"

namespace {

const size_t LISTING_SUFFIX_LENGTH = 4;

}  // namespace

std::string output_name(const std::string& listing, const char* extension) {
  size_t kept = listing.size() >= LISTING_SUFFIX_LENGTH
                    ? listing.size() - LISTING_SUFFIX_LENGTH
                    : listing.size();
  return listing.substr(0, kept) + "." + extension;
}

OUTPUT_RESULT write_output(const std::string& listing, const char* extension,
                           const std::function<void(DOSFILE*)>& write) {
  std::string name = output_name(listing, extension);
  if (same_file(listing.c_str(), name.c_str()))
    return OUTPUT_SKIPPED;
  FILE_REPLACEMENT replacement;
  DOSFILE* out = dos_write_to(begin_replacement(name.c_str(), &replacement));
  if (!out)
    return replacement.failed ? OUTPUT_FAILED : OUTPUT_SKIPPED;
  write(out);
  const bool written = dos_close(out) == 0;
  return end_replacement(&replacement, written) ? OUTPUT_WRITTEN
                                                : OUTPUT_FAILED;
}
