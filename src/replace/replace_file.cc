#include "replace/replace_file.h"

#include <climits>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/process.h"
#include "replace/replace_file_system.h"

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

// Six characters that no one else can foresee; empty if none.
std::string random_suffix() {
  unsigned char bytes[SUFFIX_LENGTH];
  if (!random_bytes(bytes, sizeof bytes))
    return std::string();
  std::string suffix(SUFFIX_LENGTH, '0');
  for (size_t i = 0; i < SUFFIX_LENGTH; i++)
    suffix[i] = SUFFIX_CHARACTERS[bytes[i] % (sizeof SUFFIX_CHARACTERS - 1)];
  return suffix;
}

// The signal handler forgets the temporary file, which is no longer there
// under its name: never made, renamed or removed.
void forget_temporary(FILE_REPLACEMENT* r) {
  forget_temporary_file();
  r->temporary.clear();
}

// The temporary file goes, and the signal handler forgets it.
void drop_temporary(FILE_REPLACEMENT* r) {
  remove_temporary(*r);
  forget_temporary(r);
}

// One try at R's temporary file under a new name: made, known to the signal
// handler from the moment the open has made it, given the old file's
// properties and open as *FP; or, whatever went wrong, no file left.
TEMPORARY_MADE make_temporary_file(FILE_REPLACEMENT* r, FILE** fp) {
  r->temporary = temporary_name(r->name);
  if (r->temporary.empty())
    return TEMPORARY_FAILED;
  int fd = -1;
  making_temporary_file();
  TEMPORARY_MADE made = make_temporary(*r, &fd);
  if (made != TEMPORARY_OPEN) {
    forget_temporary(r);
    return made;
  }
  remember_temporary_file(r->folder, r->temporary.c_str());
  if (r->seen.exists)
    made = give_old_properties(fd, r->seen);
  *fp = made == TEMPORARY_OPEN ? fdopen(fd, "wb") : nullptr;
  if (*fp)
    return TEMPORARY_OPEN;
  close(fd);
  drop_temporary(r);
  return made == TEMPORARY_OPEN ? TEMPORARY_FAILED : made;
}

}  // namespace

std::string temporary_name(const std::string& name) {
  const std::string suffix = random_suffix();
  if (suffix.empty())
    return suffix;
  const size_t cut = name.find_last_of(FOLDER_SEPARATORS);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  size_t room = NAME_LIMIT - TEMPORARY_EXTRA;
  if (PATH_LIMIT && start + TEMPORARY_EXTRA + room > PATH_LIMIT)
    room = PATH_LIMIT > start + TEMPORARY_EXTRA
               ? PATH_LIMIT - start - TEMPORARY_EXTRA
               : 0;
  return name.substr(0, start) + "." + name.substr(start, room) + "." + suffix;
}

FILE* begin_replacement(const OUTPUT_FOLDER& folder, const char* name,
                        FILE_REPLACEMENT* r) {
  *r = FILE_REPLACEMENT();
  r->path = name;
  r->folder = folder.fd;
  r->name = name + (std::strlen(name) >= folder.prefix ? folder.prefix : 0);
  r->user = folder.user;
  switch (examine(folder, *r, &r->seen)) {
    case NOT_WRITTEN:
      return nullptr;
    case WRITING_FAILS:
      r->failed = true;
      return nullptr;
    case IN_PLACE:
      return open_in_place(r);
    case AS_NEW_FILE:
    case AS_REPLACEMENT:
      break;
  }
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; attempt++) {
    FILE* fp = nullptr;
    switch (make_temporary_file(r, &fp)) {
      case TEMPORARY_OPEN:
        return fp;
      case TEMPORARY_NAME_TAKEN:
        continue;
      case TEMPORARY_REFUSED:
        return open_in_place(r);
      case TEMPORARY_FAILED:
        r->failed = true;
        return nullptr;
    }
  }
  r->failed = true;  // every name taken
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
  if (done) {
    switch (put_in_place(*r)) {
      case PUT_DONE:
        forget_temporary(r);
        return true;
      case PUT_MOUNTED:
        done = copy_in_place(r);
        break;
      case PUT_FAILED:
        done = false;
        break;
    }
  }
  drop_temporary(r);
  return done;
}
