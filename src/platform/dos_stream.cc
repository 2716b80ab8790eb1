#include "platform/dos_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include "platform/device_name.h"
#endif

namespace {

const unsigned char DOS_CR = '\r';
const unsigned char DOS_LF = '\n';
const unsigned char DOS_EOF_MARK = 0x1A;

// One buffer per stream: reads go through it in large blocks, writes gather
// in it until it is full or closed; the C stream underneath is unbuffered.
const size_t STREAM_BUFFER_SIZE = 64 * 1024;

int seek_file(FILE* fp, int64_t pos) {
#if defined(_WIN32)
  return _fseeki64(fp, pos, SEEK_SET);
#else
  return fseeko(fp, static_cast<off_t>(pos), SEEK_SET);
#endif
}

}  // namespace

struct DOSFILE {
  FILE* fp = nullptr;
  bool writing = false;
  bool console = false;
  bool owned = false;    // opened by dos_open, and closed by dos_close
  bool failed = false;   // a write, flush or read of the C stream failed
  bool at_end = false;   // the end-of-file indicator
  bool drained = false;  // the last read of the C stream met its end
  int64_t base = 0;      // file position of buf[0] while reading
  size_t len = 0;        // bytes held in buf
  size_t idx = 0;        // next byte of buf to read
  size_t mark = 0;       // the first 0x1A in buf, or len
  unsigned char buf[STREAM_BUFFER_SIZE];
};

namespace {

void flush_buffer(DOSFILE* f) {
  if (f->len > 0 && fwrite(f->buf, 1, f->len, f->fp) != f->len)
    f->failed = true;
  f->len = 0;
}

void append(DOSFILE* f, const char* data, size_t n) {
  if (f->len + n > STREAM_BUFFER_SIZE)
    flush_buffer(f);
  if (n > STREAM_BUFFER_SIZE) {
    if (fwrite(data, 1, n, f->fp) != n)
      f->failed = true;
    return;
  }
  memcpy(f->buf + f->len, data, n);
  f->len += n;
}

// Writes N bytes of TEXT as DOS text: each LF goes out as CR LF.
void emit(DOSFILE* f, const char* text, size_t n) {
  while (n > 0) {
    const char* lf = static_cast<const char*>(memchr(text, DOS_LF, n));
    size_t part = lf ? static_cast<size_t>(lf - text) : n;
    append(f, text, part);
    if (!lf)
      break;
    append(f, "\r\n", 2);
    text += part + 1;
    n -= part + 1;
  }
  if (f->console) {
    flush_buffer(f);
    if (fflush(f->fp) != 0)
      f->failed = true;
  }
}

// Reads the block of the file that follows the one held.  A short read
// means the end of the file, and the C stream is not asked again until the
// position is set.  False when no byte came.
bool read_next_block(DOSFILE* f) {
  f->base += static_cast<int64_t>(f->len);
  f->idx = 0;
  f->len = 0;
  if (!f->drained) {
    f->len = fread(f->buf, 1, STREAM_BUFFER_SIZE, f->fp);
    f->drained = f->len < STREAM_BUFFER_SIZE;
    if (f->len == 0 && ferror(f->fp))
      f->failed = true;
  }
  const unsigned char* z = static_cast<const unsigned char*>(
      memchr(f->buf, DOS_EOF_MARK, f->len));
  f->mark = z ? static_cast<size_t>(z - f->buf) : f->len;
  return f->len > 0;
}

// Forgets the block held; the next read starts at byte POS of the file.
void drop_block(DOSFILE* f, int64_t pos) {
  if (seek_file(f->fp, pos) != 0)
    f->failed = true;
  f->base = pos;
  f->len = f->idx = f->mark = 0;
  f->drained = false;
}

DOSFILE* console_stream(DOSFILE* f, FILE* fp) {
  if (!f->fp) {
#if defined(_WIN32)
    // The C runtime's text mode would turn our CR LF into CR CR LF.
    _setmode(fileno(fp), _O_BINARY);
#endif
    f->fp = fp;
    f->writing = true;
    f->console = true;
  }
  return f;
}

// The stream's own buffer is ours: a read fills it in one call, and a write
// goes out in one call for every 64 KiB of the file.  The C stream keeps
// nothing back, so a failed write shows at its fwrite: fclose has nothing
// left to flush (whose error a C runtime may drop, as wine's msvcrt does).
DOSFILE* adopt_stream(FILE* fp, bool writing, bool owned) {
  setvbuf(fp, nullptr, _IONBF, 0);
  DOSFILE* f = new DOSFILE;
  f->fp = fp;
  f->writing = writing;
  f->owned = owned;
  return f;
}

}  // namespace

DOSFILE* dos_open(const char* name, const char* mode) {
  bool writing;
  if (strcmp(mode, "rt") == 0)
    writing = false;
  else if (strcmp(mode, "wt") == 0)
    writing = true;
  else
    return nullptr;
#if defined(_WIN32)
  // Reading a device (AUX, COM1...) may wait for ever: it holds no file.
  if (!writing && is_device_name(name))
    return nullptr;
#endif
  FILE* fp = fopen(name, writing ? "wb" : "rb");
  if (!fp)
    return nullptr;
  return adopt_stream(fp, writing, true);
}

DOSFILE* dos_write_to(FILE* fp) {
  return fp ? adopt_stream(fp, true, false) : nullptr;
}

int dos_close(DOSFILE* f) {
  if (!f)
    return -1;
  if (f->writing)
    flush_buffer(f);
  if (f->console) {
    if (fflush(f->fp) != 0 || ferror(f->fp))
      f->failed = true;
    return f->failed ? -1 : 0;
  }
  bool failed = f->failed;
  if (f->owned ? fclose(f->fp) != 0 : ferror(f->fp) != 0)
    failed = true;
  delete f;
  return failed ? -1 : 0;
}

DOSFILE* dos_stdout() {
  static DOSFILE out;
  return console_stream(&out, stdout);
}

DOSFILE* dos_stderr() {
  static DOSFILE err;
  return console_stream(&err, stderr);
}

size_t dos_read_line(char* out, int size, DOSFILE* f) {
  if (!f || f->writing || size < 2)
    return 0;
  const size_t room = static_cast<size_t>(size - 1);
  size_t n = 0;
  bool line_done = false;
  while (n < room) {
    if (f->idx == f->len && !read_next_block(f)) {
      f->at_end = true;
      break;
    }
    // The data ends at the mark: the stream stays in front of it.
    if (f->idx == f->mark) {
      f->at_end = true;
      break;
    }
    // Copy the bytes before the line's LF, or before the mark, leaving out
    // every CR, while there is room: a CR right after a full piece stays
    // for the next one.  Then the LF, if there is room for it.
    // The LF is looked for only as far as the piece can still reach (one
    // byte past its room): a long line is read a piece at a time, and a
    // search to the block's end for every piece would read the block over
    // and over.  Where CRs left the piece short, the next turn looks on.
    const unsigned char* p = f->buf + f->idx;
    const unsigned char* mark = f->buf + f->mark;
    const size_t reach = room - n + 1;
    const unsigned char* end =
        static_cast<size_t>(mark - p) > reach ? p + reach : mark;
    const unsigned char* lf = static_cast<const unsigned char*>(
        memchr(p, DOS_LF, static_cast<size_t>(end - p)));
    const unsigned char* stop = lf ? lf : end;
    while (p < stop && n < room) {
      if (*p == DOS_CR) {
        p++;
        continue;
      }
      const void* cr = memchr(p, DOS_CR, static_cast<size_t>(stop - p));
      size_t run = static_cast<size_t>(
          (cr ? static_cast<const unsigned char*>(cr) : stop) - p);
      if (run > room - n)
        run = room - n;
      memcpy(out + n, p, run);
      n += run;
      p += run;
    }
    line_done = lf && p == lf && n < room;
    if (line_done)
      out[n++] = static_cast<char>(*p++);
    f->idx = static_cast<size_t>(p - f->buf);
    if (line_done)
      break;
    // A piece that took every byte up to the mark ends the data.
    if (p == mark && f->mark < f->len) {
      f->at_end = true;
      break;
    }
  }
  // A full piece that took the block's last byte ends the data as well when
  // the next block begins with the mark, as one inside a block does.
  if (n == room && !line_done && f->idx == f->len && read_next_block(f) &&
      f->mark == 0)
    f->at_end = true;
  if (n > 0)
    out[n] = '\0';
  return n;
}

int dos_byte_at(DOSFILE* f, int64_t pos) {
  if (!f || f->writing || pos < 0)
    return -1;
  if (pos < f->base || pos >= f->base + static_cast<int64_t>(f->len)) {
    // A block that ends at POS: back_line scans towards the file's start.
    const int64_t block = static_cast<int64_t>(STREAM_BUFFER_SIZE);
    drop_block(f, pos >= block ? pos - block + 1 : 0);
    if (!read_next_block(f) || pos >= f->base + static_cast<int64_t>(f->len))
      return -1;
  }
  return f->buf[pos - f->base];
}

int64_t dos_tell(DOSFILE* f) {
  if (!f || f->writing)
    return -1;
  return f->base + static_cast<int64_t>(f->idx);
}

int dos_seek(DOSFILE* f, int64_t pos) {
  if (!f || f->writing || pos < 0)
    return -1;
  f->at_end = false;
  drop_block(f, pos);
  return 0;
}

int dos_eof(DOSFILE* f) {
  return f && f->at_end ? 1 : 0;
}

int dos_printf(DOSFILE* f, const char* format, ...) {
  char local[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(local, sizeof local, format, args);
  va_end(args);
  if (n < 0 || !f || !f->writing) {
    va_end(again);
    return -1;
  }
  if (static_cast<size_t>(n) < sizeof local) {
    emit(f, local, static_cast<size_t>(n));
  } else {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    emit(f, text.data(), static_cast<size_t>(n));
  }
  va_end(again);
  return n;
}

int dos_puts(const char* text, DOSFILE* f) {
  if (!f || !f->writing)
    return -1;
  emit(f, text, strlen(text));
  return 0;
}
