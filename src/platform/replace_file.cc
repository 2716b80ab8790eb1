#include "platform/replace_file.h"

#include <climits>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/process.h"
#include "platform/replace_file_system.h"

namespace {

// Random names tried before the output fails: past those that runs killed
// on the way left behind, or that someone else holds.
const int TEMPORARY_NAME_TRIES = 100;

#if defined(NAME_MAX)
const size_t NAME_LIMIT = NAME_MAX;
#else
const size_t NAME_LIMIT = 255;
#endif

// "." before the name, "." and six random characters after it.
const size_t TEMPORARY_EXTRA = 8;
const char SUFFIX_CHARACTERS[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const size_t SUFFIX_LENGTH = 6;

// Six characters that no one else can foresee.
std::string random_suffix() {
  unsigned char bytes[SUFFIX_LENGTH];
  if (!random_bytes(bytes, sizeof bytes))
    return std::string();
  std::string suffix(SUFFIX_LENGTH, '0');
  for (size_t i = 0; i < SUFFIX_LENGTH; i++)
    suffix[i] = SUFFIX_CHARACTERS[bytes[i] % (sizeof SUFFIX_CHARACTERS - 1)];
  return suffix;
}

}  // namespace

std::string temporary_name(const std::string& name) {
  const size_t cut = name.find_last_of(FOLDER_SEPARATORS);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  size_t room = NAME_LIMIT - TEMPORARY_EXTRA;
  if (PATH_LIMIT && start + TEMPORARY_EXTRA + room > PATH_LIMIT)
    room = PATH_LIMIT > start + TEMPORARY_EXTRA
               ? PATH_LIMIT - start - TEMPORARY_EXTRA
               : 0;
  return name.substr(0, start) + "." + name.substr(start, room) + "." +
         random_suffix();
}

FILE* begin_replacement(const OUTPUT_FOLDER& folder, const char* name,
                        FILE_REPLACEMENT* r) {
  *r = FILE_REPLACEMENT();
  r->path = name;
  r->folder = folder.fd;
  r->name = name + (std::strlen(name) >= folder.prefix ? folder.prefix : 0);
  EXAMINED seen;
  const WRITTEN_AS how = examine(folder, *r, &seen);
  if (how == NOT_WRITTEN || how == WRITING_FAILS) {
    r->failed = how == WRITING_FAILS;
    return nullptr;
  }
  if (how == IN_PLACE)
    return open_in_place(r, seen);
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; attempt++) {
    r->temporary = temporary_name(r->name);
    int fd = -1;
    making_temporary_file();
    TEMPORARY_MADE made = make_temporary(*r, seen, &fd);
    if (made != TEMPORARY_OPEN)
      forget_temporary_file();
    if (made == TEMPORARY_NAME_TAKEN)
      continue;
    if (made == TEMPORARY_OPEN) {
      // Ours now, and only now: an ending signal may remove it.
      remember_temporary_file(r->folder, r->temporary.c_str());
      if (seen.exists)
        made = give_old_properties(fd, seen);
      FILE* fp = made == TEMPORARY_OPEN ? fdopen(fd, "wb") : nullptr;
      if (fp)
        return fp;
      close(fd);
      remove_temporary(*r);
      forget_temporary_file();
    }
    if (made == TEMPORARY_REFUSED) {
      r->temporary.clear();
      return open_in_place(r, seen);
    }
    break;
  }
  // Every name taken, or no file could be made as it should be.
  r->temporary.clear();
  r->failed = true;
  return nullptr;
}

bool end_replacement(FILE_REPLACEMENT* r, FILE* fp, bool written) {
  const bool replacing = !r->temporary.empty();
  bool done = written && fflush(fp) == 0 && !ferror(fp);
  if (replacing)
    done = done && sync_file(fp);
  done = fclose(fp) == 0 && done;
  if (!replacing)
    return done;
  done = done && put_in_place(*r);
  if (!done)
    remove_temporary(*r);
  forget_temporary_file();
  r->temporary.clear();
  return done;
}
