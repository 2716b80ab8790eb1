#include "platform/dos_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/text_format.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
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
  bool failed = false;   // a write, flush or read of the C stream failed
  bool at_end = false;   // the end-of-file indicator
  bool drained = false;  // the last read of the C stream met its end
  int64_t base = 0;      // file position of buf[0] while reading
  size_t len = 0;        // bytes held in buf
  size_t idx = 0;        // next byte of buf to read
  size_t mark = 0;       // the first 0x1A in buf from idx on, or len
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

// Finds the first end-of-data mark from the current byte on; one scan per
// block keeps it out of the per-line work.
void find_mark(DOSFILE* f) {
  const unsigned char* z = static_cast<const unsigned char*>(
      memchr(f->buf + f->idx, DOS_EOF_MARK, f->len - f->idx));
  f->mark = z ? static_cast<size_t>(z - f->buf) : f->len;
}

// Reads the next block into buf.  A short read means the end of the file,
// and the C stream is not asked again until the position is set.
void read_block(DOSFILE* f) {
  f->idx = 0;
  f->len = fread(f->buf, 1, STREAM_BUFFER_SIZE, f->fp);
  f->drained = f->len < STREAM_BUFFER_SIZE;
  if (f->len == 0 && ferror(f->fp))
    f->failed = true;
  find_mark(f);
}

// Loads the block of the file that starts at POS.
void load_block(DOSFILE* f, int64_t pos) {
  if (seek_file(f->fp, pos) != 0) {
    f->failed = true;
    f->len = f->idx = f->mark = 0;
    f->drained = false;
    return;
  }
  f->base = pos;
  read_block(f);
}

// Makes the next block of the file current; false at the end of the file.
bool refill(DOSFILE* f) {
  f->base += static_cast<int64_t>(f->len);
  if (f->drained) {
    f->len = f->idx = f->mark = 0;
    return false;
  }
  read_block(f);
  return f->len > 0;
}

// The index of the first CR or LF among the N bytes at P, or N: one pass
// finds both, sixteen bytes at a time where SSE2 is there (on every x86-64).
size_t find_cr_or_lf(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(static_cast<char>(DOS_LF));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(DOS_CR));
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int hits = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    if (hits) {
      const int first = __builtin_ctz(static_cast<unsigned>(hits));
      return i + static_cast<size_t>(first);
    }
  }
#endif
  for (; i < n; i++)
    if (p[i] == DOS_LF || p[i] == DOS_CR)
      return i;
  return n;
}

// Copies the piece P[0, SPAN) of a line to OUT + N without its CRs, while
// fewer than ROOM characters are there, and gives the bytes it used up.
size_t copy_without_cr(const unsigned char* p, size_t span, char* out,
                       size_t* n, size_t room) {
  size_t used = 0;
  while (used < span && *n < room) {
    if (p[used] == DOS_CR) {
      used++;
      continue;
    }
    const unsigned char* cr = static_cast<const unsigned char*>(
        memchr(p + used, DOS_CR, span - used));
    size_t run = cr ? static_cast<size_t>(cr - (p + used)) : span - used;
    if (run > room - *n)
      run = room - *n;
    memcpy(out + *n, p + used, run);
    *n += run;
    used += run;
  }
  return used;
}

// dos_read_line for whatever its quick path leaves: pieces that cross a
// block border or end at the mark, stray CRs, lines longer than ROOM.
size_t read_line_slowly(char* out, size_t room, DOSFILE* f) {
  size_t n = 0;
  bool line_done = false;
  while (n < room && !line_done) {
    if (f->idx == f->len && !refill(f)) {
      f->at_end = true;
      break;
    }
    // The data ends at the mark: look no further than that.
    const unsigned char* p = f->buf + f->idx;
    const size_t avail = f->mark - f->idx;
    const bool mark = f->mark < f->len;
    const void* lf = memchr(p, DOS_LF, avail);
    const size_t span =
        lf ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - p) + 1
           : avail;
    const size_t used = copy_without_cr(p, span, out, &n, room);
    f->idx += used;
    line_done = lf && used == span;
    if (mark && !lf && used == span) {
      // The stream stays in front of the mark.
      f->at_end = true;
      break;
    }
  }
  if (n > 0)
    out[n] = '\0';
  return n;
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
  // The stream's own buffer is ours: a read fills it in one call, and a
  // write goes out in one call for every 64 KiB of the file.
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
  // Flush before closing and look at the result: a C runtime may drop the
  // error of the flush that its fclose does (wine's msvcrt does).
  bool failed = f->failed || fflush(f->fp) != 0 || ferror(f->fp);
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
  return dos_read_line(out, size, f) > 0 ? out : nullptr;
}

size_t dos_read_line(char* out, int size, DOSFILE* f) {
  if (!f || f->writing || size < 2)
    return 0;
  const size_t room = static_cast<size_t>(size - 1);
  // Nearly every line lies whole in the block and ends in LF or CR LF.
  if (f->idx < f->mark) {
    const unsigned char* p = f->buf + f->idx;
    const size_t avail = f->mark - f->idx;
    const size_t k = find_cr_or_lf(p, avail);
    if (k < avail && k + 1 <= room) {
      if (p[k] == DOS_LF) {
        memcpy(out, p, k + 1);
        out[k + 1] = '\0';
        f->idx += k + 1;
        return k + 1;
      }
      if (k + 1 < avail && p[k + 1] == DOS_LF) {
        memcpy(out, p, k);
        out[k] = static_cast<char>(DOS_LF);
        out[k + 1] = '\0';
        f->idx += k + 2;
        return k + 1;
      }
    }
  }
  return read_line_slowly(out, room, f);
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
    find_mark(f);
    return 0;
  }
  if (seek_file(f->fp, pos) != 0)
    f->failed = true;
  f->base = pos;
  f->len = f->idx = f->mark = 0;
  f->drained = false;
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
