// Holds a file open as another program may (a viewer, a virus scanner),
// sharing it with other processes for reading only, or for reading and
// writing but not deleting (nor renaming over it).
//
//   hold_file read|read-write FILE
//
// Writes "held" on standard output once the file is open, then holds it
// until standard input ends.  Exits 1 when the file cannot be opened.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 &&
                    std::strcmp(argv[1], "read-write") != 0)) {
    std::fputs("usage: hold_file read|read-write FILE\n", stderr);
    return 2;
  }
  const DWORD share = std::strcmp(argv[1], "read") == 0
                          ? FILE_SHARE_READ
                          : FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileA(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open %s (error %lu)\n", argv[2],
                 GetLastError());
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(h);
  return 0;
}
