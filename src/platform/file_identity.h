// Whether two names lead to one file.
#ifndef MAVO_PLATFORM_FILE_IDENTITY_H
#define MAVO_PLATFORM_FILE_IDENTITY_H

/// True when A and B both exist and are one file, however they are spelled:
/// another case where names ignore case, a symbolic link, a hard link.
bool same_file(const char* a, const char* b);

#endif  // MAVO_PLATFORM_FILE_IDENTITY_H
