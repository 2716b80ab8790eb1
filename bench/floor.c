/* The floor of one run: the work that no program doing the tool's job can
 * avoid, and nothing else.
 *
 *   floor [--safe] LISTING
 *
 * It reads LISTING once, to its end, writes the banner to standard error
 * and creates the four outputs beside the listing with the bytes the tool
 * wrote for that listing, each with one write.
 *
 * Plain, each output is opened with O_TRUNC and written over: a crash or a
 * full disk halfway leaves a torn file.  With --safe it is put in place the
 * way the tool promises, old text or new and never torn, even after a power
 * cut: an lstat of the name (a program has to look before it replaces), a
 * temporary file of its own (O_CREAT | O_EXCL, 0600), the one write, fchmod
 * to the output's mode, fdatasync, close and a rename over the name.
 *
 * The bytes come from floor_data.h, which bench/run generates from a run of
 * the tool on the benchmark listing: FLOOR_BANNER, and FLOOR_OUTPUTS, one
 * entry per output (its file name and its bytes).  Errors end the program
 * with status 1, so that a broken floor is never timed as a fast one. */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_data.h"

enum { READ_BLOCK = 64 * 1024, PATH_BYTES = 4096 };

static int write_all(int fd, const unsigned char *bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n <= 0)
      return -1;
    bytes += n;
    size -= (size_t)n;
  }
  return 0;
}

/* PATH := the listing's folder (up to and with its last slash), then
 * PREFIX, NAME and SUFFIX.  Work in memory only, as the tool's own naming
 * of its outputs is. */
static int name_beside(char *path, const char *listing, const char *prefix,
                       const char *name, const char *suffix) {
  const char *slash = strrchr(listing, '/');
  size_t folder = slash ? (size_t)(slash - listing) + 1 : 0;
  int n = snprintf(path, PATH_BYTES, "%.*s%s%s%s", (int)folder, listing,
                   prefix, name, suffix);
  return n > 0 && n < PATH_BYTES ? 0 : -1;
}

static int write_plain(const char *path, const unsigned char *bytes,
                       size_t size) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0)
    return -1;
  if (write_all(fd, bytes, size) != 0) {
    close(fd);
    return -1;
  }
  return close(fd);
}

static int write_safe(const char *path, const char *temporary,
                      const unsigned char *bytes, size_t size) {
  struct stat st;
  int fd;

  /* A missing name is a new output; anything else is looked at once. */
  if (lstat(path, &st) != 0 && errno != ENOENT)
    return -1;
  fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  if (write_all(fd, bytes, size) != 0 || fchmod(fd, 0644) != 0 ||
      fdatasync(fd) != 0) {
    close(fd);
    unlink(temporary);
    return -1;
  }
  if (close(fd) != 0 || rename(temporary, path) != 0) {
    unlink(temporary);
    return -1;
  }
  return 0;
}

int main(int argc, char **argv) {
  static unsigned char block[READ_BLOCK];
  static char path[PATH_BYTES], temporary[PATH_BYTES];
  const char *listing;
  int safe = argc == 3 && strcmp(argv[1], "--safe") == 0;
  size_t i;
  ssize_t n;
  int fd;

  if (argc != 2 + safe)
    return 1;
  listing = argv[1 + safe];
  if (write_all(2, FLOOR_BANNER, sizeof FLOOR_BANNER) != 0)
    return 1;
  if ((fd = open(listing, O_RDONLY)) < 0)
    return 1;
  while ((n = read(fd, block, sizeof block)) > 0)
    continue;
  close(fd);
  if (n < 0)
    return 1;

  for (i = 0; i < sizeof FLOOR_OUTPUTS / sizeof FLOOR_OUTPUTS[0]; i++) {
    const char *name = FLOOR_OUTPUTS[i].name;
    if (name_beside(path, listing, "", name, "") != 0)
      return 1;
    if (safe ? name_beside(temporary, listing, ".", name, ".floor") != 0 ||
                   write_safe(path, temporary, FLOOR_OUTPUTS[i].bytes,
                              FLOOR_OUTPUTS[i].size) != 0
             : write_plain(path, FLOOR_OUTPUTS[i].bytes,
                           FLOOR_OUTPUTS[i].size) != 0)
      return 1;
  }
  return 0;
}
