// DOS text streams: the "rt" and "wt" file streams and the console that
// the tool expects on every platform.
//
// Reading ("rt"): every CR byte is dropped wherever it stands and the first
// 0x1A byte ends the data.  Positions are byte positions of the file itself.
// Writing ("wt"): the file is created or emptied, and every "\n" reaches it
// as CR LF; nothing else is translated and no end-of-file mark is written.
#ifndef MAVO_PLATFORM_DOS_STREAM_H
#define MAVO_PLATFORM_DOS_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct DOSFILE;

/// Opens NAME with MODE "rt" or "wt"; null when it cannot be opened.
DOSFILE* dos_open(const char* name, const char* mode);

/// Writes to FP, a C stream open for binary writing, as a "wt" stream; null
/// for a null FP.  FP stays its owner's: dos_close leaves it open.
DOSFILE* dos_write_to(FILE* fp);

/// Closes and frees the stream: 0, or -1 when a write to it or the close
/// itself failed.  The console streams are flushed, never freed; a stream
/// given to dos_write_to gets every byte and stays open.
int dos_close(DOSFILE* f);

/// The console, as DOS text streams for writing.
DOSFILE* dos_stdout();
DOSFILE* dos_stderr();

/// Line input as fgets: reads up to and including the next LF, at most
/// SIZE - 1 characters, and adds the terminator.  Gives the number of
/// characters stored before the terminator: 0 when nothing was read.
size_t dos_read_line(char* buf, int size, DOSFILE* f);

/// The raw byte at byte position POS of the file, or -1 past its end.
/// The stream's position afterwards is unspecified: seek before reading on.
int dos_byte_at(DOSFILE* f, int64_t pos);

int64_t dos_tell(DOSFILE* f);

/// Sets the position to POS bytes from the start and clears end-of-file:
/// 0, or -1 for a negative position.
int dos_seek(DOSFILE* f, int64_t pos);

/// Non-zero once a read met the end of the data.
int dos_eof(DOSFILE* f);

/// Formatted writing; "\n" reaches the stream as CR LF.  Failures are
/// remembered by the stream and reported by dos_close.
int dos_printf(DOSFILE* f, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int dos_puts(const char* text, DOSFILE* f);

#endif  // MAVO_PLATFORM_DOS_STREAM_H
