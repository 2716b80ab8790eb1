#include "platform/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/device_name.h"
#include "platform/process.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#else
#include <random>
#endif
#endif

namespace {

// How an output name is written, as its examination decides.
enum WRITTEN_AS {
  AS_NEW_FILE,      // missing: a new file, through a temporary one
  AS_REPLACEMENT,   // a regular file whose every property a new one takes
  IN_PLACE,         // opened by its name: a link, a device, another's file...
  NOT_WRITTEN,      // skipped: the listing, a directory, a read-only file
  WRITING_FAILS,    // not written, and that fails the output
};

// How making one temporary file went.
enum TEMPORARY_MADE {
  TEMPORARY_OPEN,         // made and open, with its properties
  TEMPORARY_NAME_TAKEN,   // a file of that name is there: another name
  TEMPORARY_REFUSED,      // the folder or the file system will not have it
                          // as it should be: the output is written in place
  TEMPORARY_FAILED,       // anything else (no space, no inode...)
};

// What the examination saw of an existing name, for the open that follows.
struct EXAMINED {
  bool exists = false;
  bool link = false;
  FILE_ID file;
  unsigned mode = 0;  // of a file to replace: its permission bits
  long group = -1;    // and its group
};

// Random names tried before the output fails: past those that runs killed
// on the way left behind, or that someone else holds.
const int TEMPORARY_NAME_TRIES = 100;

#if defined(NAME_MAX)
const size_t NAME_LIMIT = NAME_MAX;
#else
const size_t NAME_LIMIT = 255;
#endif
#if defined(_WIN32)
const size_t PATH_LIMIT = MAX_PATH - 1;
const char SEPARATORS[] = "/\\:";
#else
const char SEPARATORS[] = "/";
#endif

// "." before the name, "." and six random characters after it.
const size_t TEMPORARY_EXTRA = 8;
const char SUFFIX_CHARACTERS[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const size_t SUFFIX_LENGTH = 6;

// Six characters that no one else can foresee.  The system's random bytes
// come a few names' worth at a time.
std::string random_suffix() {
#if defined(__linux__)
  static unsigned char pool[8 * SUFFIX_LENGTH];
  static size_t used = sizeof pool;
  if (used == sizeof pool) {
    if (getrandom(pool, sizeof pool, 0) != static_cast<ssize_t>(sizeof pool))
      return std::string();
    used = 0;
  }
  const unsigned char* bytes = pool + used;
  used += SUFFIX_LENGTH;
#else
  unsigned char bytes[SUFFIX_LENGTH];
  std::random_device source;
  for (unsigned char& b : bytes)
    b = static_cast<unsigned char>(source());
#endif
  std::string suffix(SUFFIX_LENGTH, '0');
  for (size_t i = 0; i < SUFFIX_LENGTH; i++)
    suffix[i] = SUFFIX_CHARACTERS[bytes[i] % (sizeof SUFFIX_CHARACTERS - 1)];
  return suffix;
}

#if defined(_WIN32)

// Another process that has the output open (a virus scanner, an indexer,
// another run) keeps it from being opened or replaced for a moment: that is
// tried again for about a second, as git for Windows does.
const DWORD FIRST_WAIT_MS = 1;
const DWORD LAST_WAIT_MS = 512;

bool busy(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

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
  for (DWORD wait = FIRST_WAIT_MS;; wait *= 2) {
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
        if (wait > LAST_WAIT_MS)
          return WRITING_FAILS;
        Sleep(wait);
        break;
      default:
        return IN_PLACE;  // a name too long to examine, say: the C runtime's
    }
  }
}

FILE* open_in_place(FILE_REPLACEMENT* r, const EXAMINED&) {
  return fopen(r->path.c_str(), "wb");
}

// Shared for deletion, so that a console break can remove it while it is
// open (process.cc).  Its properties are the folder's.
TEMPORARY_MADE make_temporary(const FILE_REPLACEMENT& r, const EXAMINED&,
                              int* fd) {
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

bool put_in_place(const FILE_REPLACEMENT& r) {
  for (DWORD wait = FIRST_WAIT_MS;; wait *= 2) {
    if (MoveFileExA(r.temporary.c_str(), r.name.c_str(),
                    MOVEFILE_REPLACE_EXISTING))
      return true;
    if (!busy(GetLastError()) || wait > LAST_WAIT_MS)
      return false;
    Sleep(wait);
  }
}

void remove_temporary(const FILE_REPLACEMENT& r) {
  DeleteFileA(r.temporary.c_str());
}

#else

#if defined(O_PATH)
const int FOLDER_OPEN_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int FOLDER_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

FILE_ID id_of(const struct stat& info) {
  FILE_ID id;
  id.known = true;
  id.volume = static_cast<unsigned long long>(info.st_dev);
  id.index = static_cast<unsigned long long>(info.st_ino);
  return id;
}

// A POSIX ACL, which a new file would not have (its folder's default ACL
// is another).
bool has_access_acl(const char* name) {
#if defined(__linux__)
  return lgetxattr(name, "system.posix_acl_access", nullptr, 0) >= 0;
#else
  (void)name;
  return false;
#endif
}

// The name itself, as lstat sees it, and whether a file is mounted on it
// (a bind mount, as containers mount files), which no rename may replace.
bool look_at(const OUTPUT_FOLDER& folder, const char* name,
             struct stat* info, bool* mount_point) {
#if defined(STATX_ATTR_MOUNT_ROOT)
  struct statx x;
  if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x) != 0)
    return false;
  info->st_mode = x.stx_mode;
  info->st_uid = x.stx_uid;
  info->st_gid = x.stx_gid;
  info->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  info->st_ino = x.stx_ino;
  if (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
    *mount_point = (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return true;
  }
#else
  if (lstat(name, info) != 0)
    return false;
#endif
  // Else a file of another file system than its folder's.
  struct stat above;
  *mount_point = fstat(folder.fd, &above) == 0 && above.st_dev != info->st_dev;
  return true;
}

bool in_groups(const OUTPUT_FOLDER& folder, gid_t group) {
  if (folder.user == 0)
    return true;
  for (long g : folder.groups)
    if (static_cast<gid_t>(g) == group)
      return true;
  return false;
}

// One lstat of the name decides; a link is followed once more, only to
// keep the listing from being written.  The name may become another file
// before the open that follows: a rename then replaces the name itself,
// never writing through a link, from a temporary file made with O_EXCL;
// and an in-place open checks what it opened (open_in_place).
WRITTEN_AS examine(const OUTPUT_FOLDER& folder, const FILE_REPLACEMENT& r,
                   EXAMINED* seen) {
  const char* name = r.path.c_str();
  struct stat info;
  bool mount_point = false;
  if (!look_at(folder, name, &info, &mount_point))
    return errno == ENOENT ? AS_NEW_FILE : NOT_WRITTEN;
  seen->exists = true;
  if (S_ISLNK(info.st_mode)) {
    seen->link = true;
    return same_file(folder.listing, file_id_of(name))
               ? NOT_WRITTEN
               : IN_PLACE;
  }
  seen->file = id_of(info);
  if (same_file(folder.listing, seen->file) || S_ISDIR(info.st_mode))
    return NOT_WRITTEN;
  if (!S_ISREG(info.st_mode) ||
      static_cast<long>(info.st_uid) != folder.user ||
      (info.st_mode & (S_ISUID | S_ISGID)) != 0 ||
      !in_groups(folder, info.st_gid))
    return IN_PLACE;
  if (access(name, W_OK) != 0)
    return NOT_WRITTEN;
  if (mount_point || has_access_acl(name))
    return IN_PLACE;
  seen->mode = info.st_mode & 07777;
  seen->group = static_cast<long>(info.st_gid);
  return AS_REPLACEMENT;
}

// As a plain open for writing, but it truncates only the file examined:
// a name that another user swapped for another file (a hard link to one of
// root's, renamed over a FIFO of theirs) between the look and the open
// fails the output with that file untouched.  Through a link the kernel's
// own protections decide.  It never waits for a FIFO's reader: with none
// there the open fails (ENXIO) and the output is skipped.
FILE* open_in_place(FILE_REPLACEMENT* r, const EXAMINED& seen) {
  // O_CREAT, as a plain open has it, so that fs.protected_regular and
  // fs.protected_fifos decide about another user's file in a sticky folder.
  const bool examined_file = seen.exists && !seen.link;
  const int fd =
      open(r->path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat opened;
  bool ok = fstat(fd, &opened) == 0;
  if (ok && examined_file && !same_file(seen.file, id_of(opened))) {
    ok = false;
  } else if (ok && S_ISREG(opened.st_mode)) {
    ok = ftruncate(fd, 0) == 0;
  } else if (ok) {
    // A reader that is there gets blocking writes, however slowly it reads.
    const int flags = fcntl(fd, F_GETFL);
    ok = flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != -1;
  }
  FILE* fp = ok ? fdopen(fd, "wb") : nullptr;
  if (!fp) {
    close(fd);
    r->failed = true;
  }
  return fp;
}

// A new output's file is made as a plain open makes one (the umask and the
// folder's default ACL apply), and is never given other bits.  A replaced
// file's is made open to no one else, then given its old properties.
TEMPORARY_MADE make_temporary(const FILE_REPLACEMENT& r, const EXAMINED& seen,
                              int* fd) {
  const mode_t mode = seen.exists ? 0600 : 0666;
  *fd = openat(r.folder, r.temporary.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (*fd >= 0)
    return TEMPORARY_OPEN;
  if (errno == EEXIST)
    return TEMPORARY_NAME_TAKEN;
  if (errno == EACCES || errno == EPERM || errno == EROFS)
    return TEMPORARY_REFUSED;
  return TEMPORARY_FAILED;
}

// The old file's group and permission bits, before the first byte.
TEMPORARY_MADE give_old_properties(int fd, const EXAMINED& seen) {
  if (fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(seen.group)) ==
          0 &&
      fchmod(fd, static_cast<mode_t>(seen.mode)) == 0)
    return TEMPORARY_OPEN;
  return errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP
             ? TEMPORARY_REFUSED
             : TEMPORARY_FAILED;
}

// The text itself, on the disk before the rename: a power cut then leaves
// the old text or the new.  The folder is not synced: a lost rename leaves
// the old text too.
bool sync_file(FILE* fp) {
  return fdatasync(fileno(fp)) == 0;
}

bool put_in_place(const FILE_REPLACEMENT& r) {
  return renameat(r.folder, r.temporary.c_str(), r.folder, r.name.c_str()) ==
         0;
}

void remove_temporary(const FILE_REPLACEMENT& r) {
  unlinkat(r.folder, r.temporary.c_str(), 0);
}

#endif

}  // namespace

std::string temporary_name(const std::string& name) {
  const size_t cut = name.find_last_of(SEPARATORS);
  const size_t start = cut == std::string::npos ? 0 : cut + 1;
  size_t room = NAME_LIMIT - TEMPORARY_EXTRA;
#if defined(_WIN32)
  if (start + TEMPORARY_EXTRA + room > PATH_LIMIT)
    room = PATH_LIMIT > start + TEMPORARY_EXTRA
               ? PATH_LIMIT - start - TEMPORARY_EXTRA
               : 0;
#endif
  return name.substr(0, start) + "." + name.substr(start, room) + "." +
         random_suffix();
}

#if defined(_WIN32)

OUTPUT_FOLDER::~OUTPUT_FOLDER() {}

void open_output_folder(const char*, const char* listing,
                        OUTPUT_FOLDER* folder) {
  folder->listing = file_id_of(listing);
}

#else

OUTPUT_FOLDER::~OUTPUT_FOLDER() {
  if (fd >= 0)
    close(fd);
}

void open_output_folder(const char* output, const char* listing,
                        OUTPUT_FOLDER* folder) {
  // The current folder needs no descriptor of its own: AT_FDCWD is one.
  const char* slash = std::strrchr(output, '/');
  folder->fd = AT_FDCWD;
  if (slash) {
    const std::string name(output, static_cast<size_t>(slash - output) + 1);
    const int fd = open(name.c_str(), FOLDER_OPEN_FLAGS);
    // Else names go whole to the system, as a plain open would take them.
    if (fd >= 0) {
      folder->fd = fd;
      folder->prefix = name.size();
    }
  }
  folder->listing = file_id_of(listing);
  folder->user = static_cast<long>(geteuid());
  if (folder->user != 0) {
    folder->groups.push_back(static_cast<long>(getegid()));
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> others(n > 0 ? static_cast<size_t>(n) : 0);
    if (n > 0 && getgroups(n, others.data()) == n)
      for (gid_t g : others)
        folder->groups.push_back(static_cast<long>(g));
  }
}

#endif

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
