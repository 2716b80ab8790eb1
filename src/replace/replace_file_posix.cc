#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#if defined(__linux__)
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#else
#include <random>
#endif

#include "replace/replace_file_system.h"

const char FOLDER_SEPARATORS[] = "/";
const size_t PATH_LIMIT = 0;

// The system's random bytes come a few names' worth at a time: one
// getrandom for a run's four names instead of four.
bool random_bytes(unsigned char* bytes, size_t n) {
#if defined(__linux__)
  static unsigned char pool[48];
  static size_t used = sizeof pool;
  if (n > sizeof pool)
    return false;
  if (used + n > sizeof pool) {
    if (getrandom(pool, sizeof pool, 0) != static_cast<ssize_t>(sizeof pool))
      return false;
    used = 0;
  }
  std::memcpy(bytes, pool + used, n);
  used += n;
#else
  std::random_device source;
  for (size_t i = 0; i < n; i++)
    bytes[i] = static_cast<unsigned char>(source());
#endif
  return true;
}

namespace {

#if defined(O_PATH)
const int FOLDER_OPEN_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
const int FOLDER_OPEN_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

#if defined(__linux__)
const char ACL_ATTRIBUTE[] = "system.posix_acl_access";
// The largest value of an attribute that Linux keeps (XATTR_SIZE_MAX).
unsigned char acl_bytes[65536];
#endif

// A file's access ACL into SEEN; false when the system cannot tell.  No
// call reads an attribute by a folder's descriptor and a name (before
// Linux 6.13), so the name is found from the folder's descriptor through
// /proc; in the current folder, by the name alone.
bool read_acl(const OUTPUT_FOLDER& folder, const FILE_REPLACEMENT& r,
              EXAMINED* seen) {
#if defined(__linux__)
  std::string name = r.name;
  if (folder.fd != AT_FDCWD)
    name = "/proc/self/fd/" + std::to_string(folder.fd) + "/" + r.name;
  const ssize_t n =
      lgetxattr(name.c_str(), ACL_ATTRIBUTE, acl_bytes, sizeof acl_bytes);
  if (n > 0)
    seen->acl.assign(reinterpret_cast<const char*>(acl_bytes),
                     static_cast<size_t>(n));
  return n >= 0 || errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
#else
  (void)folder;
  (void)r;
  (void)seen;
  return true;
#endif
}

// The name itself, as lstat sees it, and whether a file is mounted on it
// (a bind mount, as containers mount files), which no rename may replace.
bool look_at(const OUTPUT_FOLDER& folder, const char* name, struct stat* info,
             bool* mount_point) {
#if defined(STATX_ATTR_MOUNT_ROOT)
  struct statx x;
  if (statx(folder.fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &x) != 0)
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
  if (fstatat(folder.fd, name, info, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
#endif
  // Else a file of another file system than its folder's.  A file bound
  // from the folder's own file system looks like any other: its rename is
  // refused (EBUSY), and then it is written in place.
  struct stat above;
  *mount_point =
      fstatat(folder.fd, ".", &above, 0) == 0 && above.st_dev != info->st_dev;
  return true;
}

// A file opened in place, and the second it was born: the birth time where
// the file system keeps one, else the last change.
bool look_at_open(int fd, struct stat* info, time_t* born, bool* exact) {
#if defined(STATX_ATTR_MOUNT_ROOT)
  struct statx x;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &x) != 0)
    return false;
  info->st_mode = x.stx_mode;
  info->st_uid = x.stx_uid;
  info->st_nlink = x.stx_nlink;
  info->st_size = static_cast<off_t>(x.stx_size);
  info->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  info->st_ino = x.stx_ino;
  *exact = (x.stx_mask & STATX_BTIME) != 0;
  *born = (*exact ? x.stx_btime : x.stx_ctime).tv_sec;
  return true;
#else
  if (fstat(fd, info) != 0)
    return false;
  *exact = false;
  *born = info->st_ctime;
  return true;
#endif
}

// Seconds by which a change time may lag the clock where a file system
// keeps its times coarsely (FAT's two seconds).
const time_t COARSE_TIMES = 2;

// Whether the open that began at BEFORE made the file it opened: a regular
// file of the runner's, empty, of one name, born since (within the second,
// as some file systems keep times).  No one else makes a file of the
// runner's, and none that was there before was born since: the birth time
// cannot be set, where a hard link made and removed again would renew a
// change time (so that is only the fallback).
bool made_by_open(const struct stat& opened, time_t born, bool exact,
                  time_t before, long user) {
  const time_t since = before - (exact ? 0 : COARSE_TIMES);
  return S_ISREG(opened.st_mode) && static_cast<long>(opened.st_uid) == user &&
         opened.st_nlink == 1 && opened.st_size == 0 && born >= since;
}

// The file that a look saw, as an open must find it again.
void seen_as(const struct stat& info, EXAMINED* seen) {
  seen->file = file_id_of(info);
  seen->kind = static_cast<unsigned>(info.st_mode & S_IFMT);
  seen->owner = static_cast<long>(info.st_uid);
}

// Whether an open found the file that the look saw.  A file system may give
// a removed file's number to the next file it makes (ext4 often does), so
// that a file made since under the name, by this open or by anyone, can have
// the number of the file seen.  Its type or its owner then tells it apart,
// unless it is a file that the look would have let the tool write as well.
bool is_file_seen(const EXAMINED& seen, const struct stat& opened) {
  return same_file(seen.file, file_id_of(opened)) &&
         seen.kind == static_cast<unsigned>(opened.st_mode & S_IFMT) &&
         seen.owner == static_cast<long>(opened.st_uid);
}

// The file that the open made under R's name goes again, if the name still
// leads to it.
void remove_made(const FILE_REPLACEMENT& r, const struct stat& made) {
  struct stat now_there;
  if (fstatat(r.folder, r.name.c_str(), &now_there, AT_SYMLINK_NOFOLLOW) == 0 &&
      same_file(file_id_of(now_there), file_id_of(made)))
    unlinkat(r.folder, r.name.c_str(), 0);
}

}  // namespace

// One look at the name decides; a link is followed once more, to keep the
// listing from being written and to know the file it leads to.  The name
// may become another file before the open that follows: a rename then
// replaces the name itself, never writing through a link, from a temporary
// file made with O_EXCL; and an in-place open checks what it opened
// (open_in_place).  A look that fails but for a missing name fails the
// output: the tool cannot tell what is there.
WRITTEN_AS examine(const OUTPUT_FOLDER& folder, const FILE_REPLACEMENT& r,
                   EXAMINED* seen) {
  const char* name = r.name.c_str();
  struct stat info;
  bool mount_point = false;
  if (!look_at(folder, name, &info, &mount_point)) {
    if (errno == ENOENT)
      return AS_NEW_FILE;
    return WRITING_FAILS;
  }
  seen->exists = true;
  if (S_ISLNK(info.st_mode)) {
    seen->link = true;
    struct stat target;
    if (fstatat(folder.fd, name, &target, 0) == 0)
      seen_as(target, seen);
    return same_file(folder.listing, seen->file) ? NOT_WRITTEN : IN_PLACE;
  }
  seen_as(info, seen);
  if (same_file(folder.listing, seen->file) || S_ISDIR(info.st_mode))
    return NOT_WRITTEN;
  if (!S_ISREG(info.st_mode) || static_cast<long>(info.st_uid) != folder.user)
    return IN_PLACE;
  if (faccessat(folder.fd, name, W_OK, 0) != 0)
    return NOT_WRITTEN;
  if (mount_point || !read_acl(folder, r, seen))
    return IN_PLACE;
  seen->mode = info.st_mode & 07777 & ~static_cast<unsigned>(S_ISUID | S_ISGID);
  seen->group = static_cast<long>(info.st_gid);
  return AS_REPLACEMENT;
}

// As a plain open for writing (O_CREAT, so that fs.protected_regular and
// fs.protected_fifos decide about another user's file in a sticky folder;
// through a link the kernel's own protections decide), but it truncates
// only a file that the look allows: the file it saw, the file a link led to
// then, or, for a dangling link, a file this open made.  A name the look saw
// missing is opened with O_EXCL, and one it saw no link at with O_NOFOLLOW,
// so that no other file can be found there.  Anything else (a hard link to
// one of root's files, renamed over a FIFO of another user's) fails the
// output with that file untouched; a file that the open made under the name
// goes again.  It never waits for a FIFO's reader: with none there the open
// fails (ENXIO) and the output is skipped.
FILE* open_in_place(FILE_REPLACEMENT* r) {
  const EXAMINED& seen = r->seen;
  int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC;
  if (!seen.exists)
    flags |= O_EXCL;
  else if (!seen.link)
    flags |= O_NOFOLLOW;
  const time_t before = time(nullptr);
  const int fd = openat(r->folder, r->name.c_str(), flags, 0666);
  if (fd < 0) {
    // A name that has become another file since the look.
    r->failed = (errno == EEXIST && !seen.exists) ||
                (errno == ELOOP && seen.exists && !seen.link);
    return nullptr;
  }
  struct stat opened;
  time_t born = 0;
  bool exact = false;
  bool ok = look_at_open(fd, &opened, &born, &exact);
  if (ok && seen.exists && !is_file_seen(seen, opened)) {
    const bool made = made_by_open(opened, born, exact, before, r->user);
    ok = seen.link && !seen.file.known && made;
    if (made && !seen.link)
      remove_made(*r, opened);
  }
  if (ok && S_ISREG(opened.st_mode)) {
    ok = ftruncate(fd, 0) == 0;
  } else if (ok) {
    // A reader that is there gets blocking writes, however slowly it reads.
    const int got = fcntl(fd, F_GETFL);
    ok = got != -1 && fcntl(fd, F_SETFL, got & ~O_NONBLOCK) != -1;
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
TEMPORARY_MADE make_temporary(const FILE_REPLACEMENT& r, int* fd) {
  const mode_t mode = r.seen.exists ? 0600 : 0666;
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

// The old file's group, permission bits and ACL, before the first byte.  A
// file system that has no such thing, or will not give it, sends the output
// in place.
TEMPORARY_MADE give_old_properties(int fd, const EXAMINED& seen) {
  bool given =
      fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(seen.group)) == 0 &&
      fchmod(fd, static_cast<mode_t>(seen.mode)) == 0;
#if defined(__linux__)
  if (given && !seen.acl.empty())
    given =
        fsetxattr(fd, ACL_ATTRIBUTE, seen.acl.data(), seen.acl.size(), 0) == 0;
#endif
  if (given)
    return TEMPORARY_OPEN;
  return errno == EPERM || errno == EOPNOTSUPP || errno == ENOTSUP ||
                 errno == ENOSYS
             ? TEMPORARY_REFUSED
             : TEMPORARY_FAILED;
}

// The text itself, on the disk before the rename: a power cut then leaves
// the old text or the new.  The folder is not synced: a lost rename leaves
// the old text too.
bool sync_file(FILE* fp) {
  return fdatasync(fileno(fp)) == 0;
}

PUT put_in_place(const FILE_REPLACEMENT& r) {
  if (renameat(r.folder, r.temporary.c_str(), r.folder, r.name.c_str()) == 0)
    return PUT_DONE;
  return errno == EBUSY ? PUT_MOUNTED : PUT_FAILED;
}

// The temporary file is the runner's, in a folder where whoever could
// change it could change the output too.
bool copy_in_place(FILE_REPLACEMENT* r) {
  const int from = openat(r->folder, r->temporary.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0)
    return false;
  FILE* to = open_in_place(r);
  bool done = to != nullptr;
  char block[BUFSIZ];
  ssize_t n = 0;
  while (done && (n = read(from, block, sizeof block)) > 0)
    done =
        fwrite(block, 1, static_cast<size_t>(n), to) == static_cast<size_t>(n);
  done = done && n == 0 && fflush(to) == 0;
  if (to)
    done = fclose(to) == 0 && done;
  close(from);
  return done;
}

void remove_temporary(const FILE_REPLACEMENT& r) {
  unlinkat(r.folder, r.temporary.c_str(), 0);
}

OUTPUT_FOLDER::~OUTPUT_FOLDER() {
  if (fd >= 0)
    close(fd);
}

void open_output_folder(const char* output, const char* listing,
                        OUTPUT_FOLDER* folder) {
  // The current folder needs no descriptor of its own: AT_FDCWD is one,
  // held by the process whatever becomes of the folder's name.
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
}
