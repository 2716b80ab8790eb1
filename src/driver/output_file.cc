#include "driver/output_file.h"

#include <filesystem>
#include <system_error>

#include "platform/dos_stream.h"

namespace {

const size_t LISTING_SUFFIX_LENGTH = 4;

// True when both names lead to one file, however they are spelled: another
// case on a file system that ignores case, a link, a hard link.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

std::string output_name(const std::string& listing, const char* extension) {
  size_t kept = listing.size() >= LISTING_SUFFIX_LENGTH
                    ? listing.size() - LISTING_SUFFIX_LENGTH
                    : listing.size();
  return listing.substr(0, kept) + "." + extension;
}

OutputResult write_output(const std::string& listing, const char* extension,
                          const std::function<void(DOSFILE*)>& write) {
  std::string name = output_name(listing, extension);
  if (same_file(listing, name))
    return OUTPUT_SKIPPED;
  DOSFILE* out = dos_open(name.c_str(), "wt");
  if (!out)
    return OUTPUT_SKIPPED;
  write(out);
  return dos_close(out) == 0 ? OUTPUT_WRITTEN : OUTPUT_FAILED;
}
