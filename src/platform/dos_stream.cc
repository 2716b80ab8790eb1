#include "platform/dos_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/text_format.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const unsigned char DOS_CR = '\r';
const unsigned char DOS_LF = '\n';
const unsigned char DOS_EOF_MARK = 0x1A;

// One buffer per stream: reads go through it in large blocks (the C stream
// underneath is unbuffered), writes gather in it until it is full or closed.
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
  bool failed = false;  // a write, flush or read of the C stream failed
  bool at_end = false;  // the end-of-file indicator
  int64_t base = 0;     // file position of buf[0] while reading
  size_t len = 0;       // bytes held in buf
  size_t idx = 0;       // next byte of buf to read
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

// Loads the block of the file that starts at POS.
void load_block(DOSFILE* f, int64_t pos) {
  if (seek_file(f->fp, pos) != 0) {
    f->failed = true;
    f->len = f->idx = 0;
    return;
  }
  f->base = pos;
  f->idx = 0;
  f->len = fread(f->buf, 1, STREAM_BUFFER_SIZE, f->fp);
  if (f->len == 0 && ferror(f->fp))
    f->failed = true;
}

// Makes the next block of the file current; false at the end of the file.
bool refill(DOSFILE* f) {
  f->base += static_cast<int64_t>(f->len);
  f->idx = 0;
  f->len = fread(f->buf, 1, STREAM_BUFFER_SIZE, f->fp);
  if (f->len == 0) {
    if (ferror(f->fp))
      f->failed = true;
    return false;
  }
  return true;
}

DOSFILE* console_stream(DOSFILE* f, FILE* fp) {
  if (!f->fp) {
#if defined(_WIN32)
    // The C runtime's text mode would turn our CR LF into CR CR LF.
    _setmode(_fileno(fp), _O_BINARY);
#endif
    f->fp = fp;
    f->writing = true;
    f->console = true;
  }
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
  FILE* fp = fopen(name, writing ? "wb" : "rb");
  if (!fp)
    return nullptr;
  if (!writing)
    setvbuf(fp, nullptr, _IONBF, 0);
  DOSFILE* f = new DOSFILE;
  f->fp = fp;
  f->writing = writing;
  return f;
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
  bool failed = f->failed || ferror(f->fp);
  if (fclose(f->fp) != 0)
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

char* dos_gets(char* out, int size, DOSFILE* f) {
  if (!f || f->writing || size < 2)
    return nullptr;
  const size_t room = static_cast<size_t>(size - 1);
  size_t n = 0;
  bool line_done = false;
  while (n < room && !line_done) {
    if (f->idx == f->len && !refill(f)) {
      f->at_end = true;
      break;
    }
    const unsigned char* p = f->buf + f->idx;
    size_t span = f->len - f->idx;
    if (const void* lf = memchr(p, DOS_LF, span)) {
      span = static_cast<size_t>(static_cast<const unsigned char*>(lf) - p) + 1;
      line_done = true;
    }
    bool mark = false;
    if (const void* z = memchr(p, DOS_EOF_MARK, span)) {
      span = static_cast<size_t>(static_cast<const unsigned char*>(z) - p);
      line_done = false;
      mark = true;
    }
    size_t used = span;
    if (span <= room - n && !memchr(p, DOS_CR, span)) {
      memcpy(out + n, p, span);
      n += span;
    } else {
      for (used = 0; used < span; used++) {
        if (n == room)
          break;
        if (p[used] == DOS_CR)
          continue;
        out[n++] = static_cast<char>(p[used]);
      }
      if (used < span)
        line_done = false;
    }
    f->idx += used;
    if (mark && used == span) {
      // The data ends at the mark; the stream stays in front of it.
      f->at_end = true;
      break;
    }
  }
  if (n == 0)
    return nullptr;
  out[n] = '\0';
  return out;
}

int dos_byte_at(DOSFILE* f, int64_t pos) {
  if (!f || f->writing || pos < 0)
    return -1;
  if (pos < f->base || pos >= f->base + static_cast<int64_t>(f->len)) {
    // Centre the block on POS, so that a scan in either direction stays
    // inside it for long.
    const int64_t half = static_cast<int64_t>(STREAM_BUFFER_SIZE / 2);
    load_block(f, pos > half ? pos - half : 0);
    if (pos >= f->base + static_cast<int64_t>(f->len))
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
  if (pos >= f->base && pos <= f->base + static_cast<int64_t>(f->len)) {
    f->idx = static_cast<size_t>(pos - f->base);
    return 0;
  }
  if (seek_file(f->fp, pos) != 0)
    f->failed = true;
  f->base = pos;
  f->len = f->idx = 0;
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
  int n = vformat_text(local, sizeof local, format, args);
  va_end(args);
  if (n < 0 || !f || !f->writing) {
    va_end(again);
    return -1;
  }
  if (static_cast<size_t>(n) < sizeof local) {
    emit(f, local, static_cast<size_t>(n));
  } else {
    std::vector<char> text(static_cast<size_t>(n) + 1);
    vformat_text(text.data(), text.size(), format, again);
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
