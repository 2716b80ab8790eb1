#include "driver/output_file.h"

#include "platform/dos_stream.h"
#include "platform/file_identity.h"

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
  DOSFILE* out = dos_open(name.c_str(), "wt");
  if (!out)
    return OUTPUT_SKIPPED;
  write(out);
  return dos_close(out) == 0 ? OUTPUT_WRITTEN : OUTPUT_FAILED;
}
