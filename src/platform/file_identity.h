// Which file a name leads to.
#ifndef MAVO_PLATFORM_FILE_IDENTITY_H
#define MAVO_PLATFORM_FILE_IDENTITY_H

/// A file, however it is named: its volume or device and its index or inode.
struct FILE_ID {
  bool known = false;  // false: the name led to no file
  unsigned long long volume = 0;
  unsigned long long index = 0;
};

/// The file that NAME leads to, through any symbolic link.
FILE_ID file_id_of(const char* name);

#if !defined(_WIN32)
struct stat;
/// The file that a stat of it described.
FILE_ID file_id_of(const struct stat& info);
#endif

/// True when A and B are both known and are one file.
bool same_file(const FILE_ID& a, const FILE_ID& b);

/// True when A and B both exist and are one file, however they are spelled:
/// another case where names ignore case, a symbolic link, a hard link.
bool same_file(const char* a, const char* b);

#endif  // MAVO_PLATFORM_FILE_IDENTITY_H
