#include "platform/replace_file.h"

#include <cerrno>
#include <climits>

#include "platform/process.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif
#endif

namespace {

// What an output name is, as far as writing it goes.
enum KIND {
  MISSING,      // nothing yet: a new file
  UNUSABLE,     // skipped: a directory, a file that may not be written...
  IN_PLACE,     // written in place: a link, a device, a FIFO...
  REPLACEABLE,  // a regular file whose every property a new file can take
};

// How making one temporary file went.
enum MADE {
  MADE_FILE,       // made, open
  NAME_TAKEN,      // a file of that name is there: the next name is tried
  FOLDER_REFUSES,  // the folder takes no new file: the output in place
  MAKING_FAILED,   // anything else (no space, no inode...): the output fails
};

// Temporary names tried before the output fails: past those that runs
// killed on the way left behind.
const int TEMPORARY_NAME_TRIES = 100;

// The longest name in a folder and the longest path, with no terminator.
#if defined(NAME_MAX)
const size_t NAME_LIMIT = NAME_MAX;
#else
const size_t NAME_LIMIT = 255;
#endif
#if defined(_WIN32)
const size_t PATH_LIMIT = MAX_PATH - 1;
const char SEPARATORS[] = "/\\:";
#else
const size_t PATH_LIMIT = PATH_MAX - 1;
const char SEPARATORS[] = "/";
#endif

// "." before the name, "." and six characters after it.
const size_t TEMPORARY_EXTRA = 8;
const char SUFFIX_DIGITS[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const unsigned SUFFIX_LENGTH = 6;
const unsigned SUFFIX_BASE = sizeof SUFFIX_DIGITS - 1;

// Asked once: every output of the run names its temporary file with it.
long process_id() {
#if defined(_WIN32)
  static const long pid = static_cast<long>(_getpid());
#else
  static const long pid = static_cast<long>(getpid());
#endif
  return pid;
}

#if defined(_WIN32)

// Nothing is asked of the system about the name but whether it may be
// opened for writing (a directory and a read-only file refuse) and what it
// is: a link (a reparse point) or a device is written in place.
KIND examine(const char* name, FILE_REPLACEMENT*) {
  const DWORD attributes = GetFileAttributesA(name);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
      return UNUSABLE;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return IN_PLACE;
  }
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
  const KIND kind = GetFileType(h) == FILE_TYPE_DISK ? REPLACEABLE : IN_PLACE;
  CloseHandle(h);
  return kind;
}

FILE* open_in_place(const char* name) {
  return fopen(name, "wb");
}

// Shared for deletion, so that a console break can remove it while it is
// open (process.cc).
MADE create_temporary(const std::string& name, int* fd) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    switch (GetLastError()) {
      case ERROR_FILE_EXISTS:
      case ERROR_ALREADY_EXISTS:
        return NAME_TAKEN;
      case ERROR_ACCESS_DENIED:
      case ERROR_WRITE_PROTECT:
        return FOLDER_REFUSES;
      default:
        return MAKING_FAILED;
    }
  }
  *fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (*fd < 0) {
    CloseHandle(h);
    DeleteFileA(name.c_str());
    return MAKING_FAILED;
  }
  return MADE_FILE;
}

// The new file takes its folder's defaults: nothing is kept open for it.
bool keep_open(int, FILE_REPLACEMENT*) {
  return true;
}
void close_kept(int) {}
bool pass_on_old_properties(const FILE_REPLACEMENT&) {
  return true;
}

FILE* stream_of(int fd) {
  return _fdopen(fd, "wb");
}
void close_file(int fd) {
  _close(fd);
}

// Another process that has the output open (a virus scanner, an indexer,
// another run reading it) keeps it from being replaced for a moment: the
// rename is tried again for about a second, as git for Windows does.
const DWORD RENAME_FIRST_WAIT_MS = 1;
const DWORD RENAME_LAST_WAIT_MS = 512;

bool put_in_place(const std::string& temporary, const std::string& name) {
  for (DWORD wait = RENAME_FIRST_WAIT_MS;; wait *= 2) {
    if (MoveFileExA(temporary.c_str(), name.c_str(),
                    MOVEFILE_REPLACE_EXISTING))
      return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        wait > RENAME_LAST_WAIT_MS)
      return false;
    Sleep(wait);
  }
}

void remove_file(const std::string& name) {
  DeleteFileA(name.c_str());
}

#else

std::string folder_of(const char* name) {
  const std::string path = name;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// A POSIX ACL that a new file would not have (its folder's default ACL is
// another).
bool has_access_acl(const char* name) {
#if defined(__linux__)
  return lgetxattr(name, "system.posix_acl_access", nullptr, 0) >= 0;
#else
  (void)name;
  return false;
#endif
}

// A file mounted on the name (a bind mount, as containers mount files),
// which no rename may replace.
bool is_mount_point(const char* name, const struct stat& info) {
#if defined(STATX_ATTR_MOUNT_ROOT)
  struct statx x;
  if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, 0, &x) == 0 &&
      (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
  struct stat folder;
  return stat(folder_of(name).c_str(), &folder) == 0 &&
         folder.st_dev != info.st_dev;
}

// The name itself, never what a link leads to.  The name may be swapped for
// a link between this look and the open that follows; that is safe because
// the new text reaches the name only by a rename, which replaces the name
// itself and never writes through a link, from a temporary file made with
// O_EXCL, which no link planted under its name can redirect.  Every other
// open goes through the system's own lookup and protections.
KIND examine(const char* name, FILE_REPLACEMENT* r) {
  struct stat info;
  if (lstat(name, &info) != 0)
    return errno == ENOENT ? MISSING : UNUSABLE;
  if (S_ISDIR(info.st_mode))
    return UNUSABLE;
  if (!S_ISREG(info.st_mode))
    return IN_PLACE;
  if (access(name, W_OK) != 0)
    return UNUSABLE;
  const uid_t me = geteuid();
  if ((me != 0 && info.st_uid != me) || has_access_acl(name) ||
      is_mount_point(name, info))
    return IN_PLACE;
  r->had_old = true;
  r->mode = info.st_mode & 07777;
  r->owner = static_cast<long>(info.st_uid);
  r->group = static_cast<long>(info.st_gid);
  return REPLACEABLE;
}

// As a plain "wb" open, except that it never waits for a FIFO's reader:
// with none there it fails (ENXIO), and the output is skipped.  A reader
// that is there then gets blocking writes, however slowly it reads.
FILE* open_in_place(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666);
  if (fd < 0)
    return nullptr;
  const int flags = fcntl(fd, F_GETFL);
  FILE* fp = nullptr;
  if (flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1)
    fp = fdopen(fd, "wb");
  if (!fp) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return fp;
}

// Open to no one but the owner until its text is complete.
MADE create_temporary(const std::string& name, int* fd) {
  *fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (*fd >= 0)
    return MADE_FILE;
  if (errno == EEXIST)
    return NAME_TAKEN;
  if (errno == EACCES || errno == EPERM || errno == EROFS)
    return FOLDER_REFUSES;
  return MAKING_FAILED;
}

#if defined(__EMSCRIPTEN__)

// The web build's file system cannot duplicate an open file (it opens the
// name again, which O_EXCL refuses), and its runs have one user and no
// umask (umask() reports 0777, whatever its open applies: 022): the
// temporary file's bits are set through its name, and its owner stays.
const mode_t NEW_FILE_MASK = 022;

bool keep_open(int, FILE_REPLACEMENT*) {
  return true;
}
void close_kept(int) {}
bool give_owner(const FILE_REPLACEMENT&) {
  return true;
}
bool set_mode(const FILE_REPLACEMENT& r, mode_t mode) {
  return chmod(r.temporary.c_str(), mode) == 0;
}

#else

// The umask can only be read by setting it: once is enough.
const mode_t NEW_FILE_MASK = [] {
  const mode_t m = umask(0);
  umask(m);
  return m;
}();

// The stream's close leaves this one open for the last changes.
bool keep_open(int fd, FILE_REPLACEMENT* r) {
  r->keeper = dup(fd);
  return r->keeper >= 0;
}
void close_kept(int fd) {
  close(fd);
}
// Only root may give a file away.
bool give_owner(const FILE_REPLACEMENT& r) {
  return geteuid() != 0 || fchown(r.keeper, static_cast<uid_t>(r.owner),
                                  static_cast<gid_t>(r.group)) == 0;
}
bool set_mode(const FILE_REPLACEMENT& r, mode_t mode) {
  return fchmod(r.keeper, mode) == 0;
}

#endif

// The old file's owner and permission bits; a new output's bits are 0666
// less the umask, as a plain open makes them.
bool pass_on_old_properties(const FILE_REPLACEMENT& r) {
  if (!r.had_old)
    return set_mode(r, 0666 & ~NEW_FILE_MASK);
  return give_owner(r) && set_mode(r, static_cast<mode_t>(r.mode));
}

FILE* stream_of(int fd) {
  return fdopen(fd, "wb");
}
void close_file(int fd) {
  close(fd);
}

bool put_in_place(const std::string& temporary, const std::string& name) {
  return rename(temporary.c_str(), name.c_str()) == 0;
}

void remove_file(const std::string& name) {
  unlink(name.c_str());
}

#endif

// Closes the descriptor kept for the last changes, leaving errno as it was.
void release_keeper(FILE_REPLACEMENT* r) {
  const int saved = errno;
  if (r->keeper >= 0)
    close_kept(r->keeper);
  r->keeper = -1;
  errno = saved;
}

// No temporary file any more, for R or for an ending signal.
void forget_temporary(FILE_REPLACEMENT* r) {
  forget_temporary_file();
  r->temporary.clear();
}

// Stops using the temporary file, removes it, and leaves errno as it was.
void drop_temporary(FILE_REPLACEMENT* r, int fd) {
  const int saved = errno;
  if (fd >= 0)
    close_file(fd);
  release_keeper(r);
  remove_file(r->temporary);
  forget_temporary(r);
  errno = saved;
}

}  // namespace

std::string temporary_name(const std::string& name, int attempt) {
  const size_t cut = name.find_last_of(SEPARATORS);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  std::string base = name.substr(start);
  size_t room = NAME_LIMIT - TEMPORARY_EXTRA;
  if (start + TEMPORARY_EXTRA + room > PATH_LIMIT)
    room = PATH_LIMIT > start + TEMPORARY_EXTRA
               ? PATH_LIMIT - start - TEMPORARY_EXTRA
               : 0;
  if (base.size() > room)
    base.resize(room);
  unsigned long long n =
      static_cast<unsigned long long>(process_id()) * TEMPORARY_NAME_TRIES +
      static_cast<unsigned long long>(attempt);
  std::string suffix(SUFFIX_LENGTH, '0');
  for (unsigned i = SUFFIX_LENGTH; i-- > 0; n /= SUFFIX_BASE)
    suffix[i] = SUFFIX_DIGITS[n % SUFFIX_BASE];
  return name.substr(0, start) + "." + base + "." + suffix;
}

FILE* begin_replacement(const char* name, FILE_REPLACEMENT* r) {
  *r = FILE_REPLACEMENT();
  r->name = name;
  const KIND kind = examine(name, r);
  if (kind == UNUSABLE)
    return nullptr;
  if (kind == IN_PLACE)
    return open_in_place(name);
  for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; attempt++) {
    r->temporary = temporary_name(r->name, attempt);
    // Named before it exists, so that no signal finds it unnamed.
    remember_temporary_file(r->temporary.c_str());
    int fd = -1;
    const MADE made = create_temporary(r->temporary, &fd);
    if (made == MADE_FILE) {
      FILE* fp = keep_open(fd, r) ? stream_of(fd) : nullptr;
      if (fp)
        return fp;
      drop_temporary(r, fd);
      r->failed = true;
      return nullptr;
    }
    if (made == FOLDER_REFUSES) {
      forget_temporary(r);
      return open_in_place(name);
    }
    if (made == MAKING_FAILED)
      break;
  }
  // Every name taken, or no file could be made.
  forget_temporary(r);
  r->failed = true;
  return nullptr;
}

bool end_replacement(FILE_REPLACEMENT* r, bool written) {
  if (r->temporary.empty())
    return written;
  bool done = written && pass_on_old_properties(*r);
  release_keeper(r);
  done = done && put_in_place(r->temporary, r->name);
  if (done)
    forget_temporary(r);
  else
    drop_temporary(r, -1);
  return done;
}
