/*
 * Cuts a path down to its last part's stem and compares that with fixed lists, never asking the
 * system.
 */
#include "platform/device_name.h"

#include <cctype>
#include <cstring>

namespace {

const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL"};
const char* const NUMBERED_DEVICES[] = {"COM", "LPT"};

// Only A is folded to upper case, so B must already be in capitals.
bool same_letters(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i])
      return false;
  return true;
}

}  // namespace

bool is_device_name(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':')
      name = p + 1;
  // The device's part ends at the extension; blanks before it do not count.
  size_t n = std::strcspn(name, ".");
  while (n > 0 && name[n - 1] == ' ')
    n--;
  for (const char* device : DEVICES)
    if (n == 3 && same_letters(name, device, 3))
      return true;
  // The length test comes before name[3] is read; "COM10" fails it with n = 5, "COM0" fails the
  // digit range.
  for (const char* device : NUMBERED_DEVICES)
    if (n == 4 && same_letters(name, device, 3) && name[3] >= '1' &&
        name[3] <= '9')
      return true;
  return false;
}
