#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>

#include "platform/device_name.h"
#include "replace/replace_file_system.h"

const char FOLDER_SEPARATORS[] = "/\\:";
const size_t PATH_LIMIT = MAX_PATH - 1;

bool random_bytes(unsigned char* bytes, size_t n) {
  std::random_device source;
  for (size_t i = 0; i < n; i++)
    bytes[i] = static_cast<unsigned char>(source());
  return true;
}

namespace {

// Another process that has the output open (a virus scanner, an indexer,
// another run) keeps it from being opened or replaced for a moment: that is
// tried again for about a second.  (git for Windows tries for about 71 ms
// and then asks the user; a run has no one to ask.)
const DWORD FIRST_WAIT_MS = 1;
const DWORD LAST_WAIT_MS = 512;

// Waits before the next try, twice as long as before each time: false,
// without waiting, once about a second has gone by.
bool wait_again(DWORD* wait) {
  if (*wait > LAST_WAIT_MS)
    return false;
  Sleep(*wait);
  *wait *= 2;
  return true;
}

}  // namespace

// A device (CON, AUX, COM1...) is written in place; a link (a reparse
// point) too.  A file that another process holds without write sharing is
// waited for, then fails the output; one that refuses writing is skipped.
WRITTEN_AS examine(const OUTPUT_FOLDER& folder, const FILE_REPLACEMENT& r,
                   EXAMINED*) {
  const char* name = r.path.c_str();
  if (is_device_name(name))
    return IN_PLACE;
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return NOT_WRITTEN;
    if (same_file(folder.listing, file_id_of(name)))
      return NOT_WRITTEN;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return IN_PLACE;
  }
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (DWORD wait = FIRST_WAIT_MS;;) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      const bool disk = GetFileType(h) == FILE_TYPE_DISK;
      CloseHandle(h);
      return disk ? AS_REPLACEMENT : IN_PLACE;
    }
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
        return AS_NEW_FILE;
      case ERROR_ACCESS_DENIED:
        return NOT_WRITTEN;
      case ERROR_SHARING_VIOLATION:
        if (!wait_again(&wait))
          return WRITING_FAILS;
        break;
      default:
        return IN_PLACE;  // a name too long to examine, say: the C runtime's
    }
  }
}

FILE* open_in_place(FILE_REPLACEMENT* r) {
  return fopen(r->path.c_str(), "wb");
}

// Shared for deletion, so that a console break can remove it while it is
// open (process.cc).  Its properties are the folder's.
TEMPORARY_MADE make_temporary(const FILE_REPLACEMENT& r, int* fd) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(r.temporary.c_str(), GENERIC_WRITE, share, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return TEMPORARY_NAME_TAKEN;
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        return TEMPORARY_REFUSED;
      default:
        return TEMPORARY_FAILED;
    }
  }
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (*fd < 0) {
    CloseHandle(h);
    DeleteFileA(r.temporary.c_str());
    return TEMPORARY_FAILED;
  }
  return TEMPORARY_OPEN;
}

// A new file takes its folder's defaults, as the old one did.
TEMPORARY_MADE give_old_properties(int, const EXAMINED&) {
  return TEMPORARY_OPEN;
}

bool sync_file(FILE* fp) {
  return _commit(fileno(fp)) == 0;
}

PUT put_in_place(const FILE_REPLACEMENT& r) {
  for (DWORD wait = FIRST_WAIT_MS;;) {
    if (MoveFileExA(r.temporary.c_str(), r.name.c_str(),
                    MOVEFILE_REPLACE_EXISTING))
      return PUT_DONE;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        !wait_again(&wait))
      return PUT_FAILED;
  }
}

// Never asked: no rename here is refused for a mount.
bool copy_in_place(FILE_REPLACEMENT*) {
  return false;
}

void remove_temporary(const FILE_REPLACEMENT& r) {
  DeleteFileA(r.temporary.c_str());
}

OUTPUT_FOLDER::~OUTPUT_FOLDER() {}

void open_output_folder(const char*, const char* listing,
                        OUTPUT_FOLDER* folder) {
  folder->listing = file_id_of(listing);
}
