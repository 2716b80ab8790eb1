/* The floor of one run: the work that no program doing the tool's job can
 * avoid, and nothing else.  It reads the listing named by argv[1] once, to
 * its end, writes the banner to standard error and creates the four outputs
 * with the bytes the tool wrote for that listing, each with one write.
 *
 * The bytes come from floor_data.h, which bench/run generates from a run of
 * the tool on the benchmark listing: FLOOR_BANNER, and FLOOR_OUTPUTS, one
 * entry per output file (its name and its bytes).  Errors end the program
 * with status 1, so that a broken floor is never timed as a fast one. */
#include <fcntl.h>
#include <stddef.h>
#include <unistd.h>

#include "floor_data.h"

enum { READ_BLOCK = 64 * 1024 };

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

int main(int argc, char **argv) {
  static unsigned char block[READ_BLOCK];
  size_t i;
  ssize_t n;
  int fd;

  if (write_all(2, FLOOR_BANNER, sizeof FLOOR_BANNER) != 0)
    return 1;
  if (argc < 2 || (fd = open(argv[1], O_RDONLY)) < 0)
    return 1;
  while ((n = read(fd, block, sizeof block)) > 0)
    continue;
  close(fd);
  if (n < 0)
    return 1;

  for (i = 0; i < sizeof FLOOR_OUTPUTS / sizeof FLOOR_OUTPUTS[0]; i++) {
    fd = open(FLOOR_OUTPUTS[i].name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
      return 1;
    if (write_all(fd, FLOOR_OUTPUTS[i].bytes, FLOOR_OUTPUTS[i].size) != 0 ||
        close(fd) != 0)
      return 1;
  }
  return 0;
}
