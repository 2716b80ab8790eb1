#include "platform/replace_file.h"

#include <cerrno>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// What an output name leads to, as far as writing it goes.
enum KIND {
  MISSING,      // nothing yet: a new file
  UNUSABLE,     // skipped: a directory, a file that may not be written...
  IN_PLACE,     // not a regular file (a device, a FIFO): written in place
  REPLACEABLE,  // a regular file that may be written
};

// Temporary names tried before the file is written in place instead:
// NAME.new<pid>, then NAME.new<pid>-1 and so on, past those that a run
// killed on the way left behind.
const int TEMPORARY_NAME_TRIES = 100;

std::string temporary_name(const std::string& target, int attempt) {
#if defined(_WIN32)
  static const long pid = static_cast<long>(_getpid());
#else
  static const long pid = static_cast<long>(getpid());
#endif
  std::string name = target + ".new" + std::to_string(pid);
  if (attempt > 0)
    name += "-" + std::to_string(attempt);
  return name;
}

#if defined(_WIN32)

// Nothing of the old file passes to the new one but its folder's defaults.
struct ORIGINAL {};

// Opening the name for writing, without emptying it, tells whether it may be
// written; a directory and a read-only file refuse it.  The final path of
// the open file is the one that a symbolic link names.
KIND examine(const char* name, std::string* target, ORIGINAL*) {
  *target = name;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(name, GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND:
        return MISSING;
      case ERROR_ACCESS_DENIED:
      case ERROR_SHARING_VIOLATION:
        return UNUSABLE;
      default:
        return IN_PLACE;  // a name too long to examine, say: the C runtime's
    }
  }
  KIND kind = IN_PLACE;
  if (GetFileType(h) == FILE_TYPE_DISK) {
    kind = REPLACEABLE;
    char path[MAX_PATH + 8];
    const DWORD n = GetFinalPathNameByHandleA(h, path, sizeof path, 0);
    if (n > 0 && n < sizeof path)
      target->assign(path, n);
  }
  CloseHandle(h);
  return kind;
}

FILE* open_in_place(const std::string& path) {
  return fopen(path.c_str(), "wb");
}

int create_temporary(const std::string& name, const ORIGINAL*) {
  return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
               _S_IREAD | _S_IWRITE);
}

FILE* stream_of(int fd) {
  FILE* fp = _fdopen(fd, "wb");
  if (!fp)
    _close(fd);
  return fp;
}

bool put_in_place(const std::string& temporary, const std::string& target) {
  return MoveFileExA(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

void remove_file(const std::string& name) {
  _unlink(name.c_str());
}

#else

// The permission bits and the owner pass to the new file.
struct ORIGINAL {
  struct stat info;
};

// Symbolic links followed before the name counts as unusable: the system's
// own limit for one lookup.
const int MAX_LINK_HOPS = 40;

// In a sticky folder (/tmp, say) only the owner of a file, of the folder, or
// root may rename over it; another user who may write the file writes it in
// place.
bool rename_forbidden(const std::string& path, const struct stat& info) {
  const uid_t me = geteuid();
  if (me == 0 || info.st_uid == me)
    return false;
  const size_t slash = path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat dir;
  return stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
         dir.st_uid != me;
}

KIND regular_file_kind(const std::string& path, const struct stat& info) {
  if (access(path.c_str(), W_OK) != 0)
    return UNUSABLE;
  return rename_forbidden(path, info) ? IN_PLACE : REPLACEABLE;
}

// Follows the symbolic links from NAME to the file they name, which TARGET
// then holds: one that a dangling link names is missing.
KIND examine(const char* name, std::string* target, ORIGINAL* old) {
  *target = name;
  struct stat* info = &old->info;
  for (int hop = 0; hop <= MAX_LINK_HOPS; hop++) {
    if (lstat(target->c_str(), info) != 0)
      return errno == ENOENT ? MISSING : UNUSABLE;
    if (S_ISDIR(info->st_mode))
      return UNUSABLE;
    if (S_ISREG(info->st_mode))
      return regular_file_kind(*target, *info);
    if (!S_ISLNK(info->st_mode))
      return IN_PLACE;
    std::string link(static_cast<size_t>(info->st_size) + 1, '\0');
    const ssize_t n = readlink(target->c_str(), &link[0], link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size())
      return UNUSABLE;  // changed while it was read
    link.resize(static_cast<size_t>(n));
    const size_t slash = target->rfind('/');
    if (link[0] == '/' || slash == std::string::npos)
      *target = link;
    else
      *target = target->substr(0, slash + 1) + link;
  }
  return UNUSABLE;
}

FILE* stream_of(int fd) {
  FILE* fp = fdopen(fd, "wb");
  if (!fp)
    close(fd);
  return fp;
}

// As a plain "wb" open, except that it never waits for a FIFO's reader:
// with none there it fails (ENXIO), and the output is skipped.
FILE* open_in_place(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (fd < 0)
    return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    close(fd);
    return nullptr;
  }
  return stream_of(fd);
}

// A file that no one else has opened, with OLD's permission bits and, as far
// as the system allows, its owner; -1 when the folder takes none.
int create_temporary(const std::string& name, const ORIGINAL* old) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0 || !old)
    return fd;
  if (fchown(fd, old->info.st_uid, old->info.st_gid) != 0) {
    // Only root may give a file away: an ordinary user's stays the user's.
  }
  if (fchmod(fd, old->info.st_mode & 07777) != 0) {
    close(fd);
    unlink(name.c_str());
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool put_in_place(const std::string& temporary, const std::string& target) {
  return rename(temporary.c_str(), target.c_str()) == 0;
}

void remove_file(const std::string& name) {
  unlink(name.c_str());
}

#endif

}  // namespace

FILE* begin_replacement(const char* name, FILE_REPLACEMENT* r) {
  r->temporary.clear();
  ORIGINAL old;
  const KIND kind = examine(name, &r->target, &old);
  if (kind == UNUSABLE)
    return nullptr;
  if (kind == IN_PLACE)
    return open_in_place(r->target);
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; attempt++) {
    const std::string temporary = temporary_name(r->target, attempt);
    const int fd =
        create_temporary(temporary, kind == REPLACEABLE ? &old : nullptr);
    if (fd >= 0) {
      FILE* fp = stream_of(fd);
      if (fp)
        r->temporary = temporary;
      else
        remove_file(temporary);
      return fp;
    }
    if (errno != EEXIST)
      break;
  }
  // No temporary file in this folder: the old way, in place.
  return open_in_place(r->target);
}

bool end_replacement(const FILE_REPLACEMENT& r, bool written) {
  if (r.temporary.empty())
    return written;
  if (written && put_in_place(r.temporary, r.target))
    return true;
  remove_file(r.temporary);
  return false;
}

void ignore_write_signals() {
#if !defined(_WIN32)
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
#endif
}
