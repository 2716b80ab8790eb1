#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>
#if defined(__linux__)
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#else
#include <random>
#endif

#include "platform/replace_file_system.h"

const char FOLDER_SEPARATORS[] = "/";
const size_t PATH_LIMIT = 0;

// The system's random bytes come a few names' worth at a time.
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

}  // namespace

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
  seen->file = file_id_of(info);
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
  if (ok && examined_file && !same_file(seen.file, file_id_of(opened))) {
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
