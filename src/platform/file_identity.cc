#include "platform/file_identity.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#if defined(_WIN32)

// The volume and the file index name a file on Windows; the C runtime's
// stat has no file index, and its mode depends on the name's extension
// (a .BAT is "executable"), so two names of one file can look different.
FILE_ID file_id_of(const char* name) {
  FILE_ID id;
  HANDLE h = CreateFileA(name, 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info)) {
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) |
               info.nFileIndexLow;
  }
  CloseHandle(h);
  return id;
}

#else

FILE_ID file_id_of(const struct stat& info) {
  FILE_ID id;
  id.known = true;
  id.volume = static_cast<unsigned long long>(info.st_dev);
  id.index = static_cast<unsigned long long>(info.st_ino);
  return id;
}

FILE_ID file_id_of(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 ? file_id_of(info) : FILE_ID();
}

#endif

bool same_file(const FILE_ID& a, const FILE_ID& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool same_file(const char* a, const char* b) {
  // B first: the name of an output that does not exist yet, as a rule.
  const FILE_ID ib = file_id_of(b);
  return ib.known && same_file(file_id_of(a), ib);
}
