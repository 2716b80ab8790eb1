// Formatted printing into memory, as snprintf does it, for the conversions
// the reports use.  Most of a run's own work went into the C library's
// general printf engine; this one handles %d %i %c %s %% with the flags
// "-+ 0", a width and a precision (either may be "*"), and the lengths none,
// l and ll, and hands anything else to vsnprintf whole.
#ifndef MAVO_PLATFORM_TEXT_FORMAT_H
#define MAVO_PLATFORM_TEXT_FORMAT_H

#include <cstdarg>
#include <cstddef>

/// As snprintf: writes at most SIZE - 1 characters and the terminator (none
/// when SIZE is 0) and gives the length of the whole text; negative on an
/// error of the fallback.
int format_text(char* out, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/// As vsnprintf.
int vformat_text(char* out, size_t size, const char* format, va_list args);

#endif  // MAVO_PLATFORM_TEXT_FORMAT_H
