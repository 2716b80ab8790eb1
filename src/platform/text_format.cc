#include "platform/text_format.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Widths and precisions beyond this go to vsnprintf, which knows what to do
// when the text would not fit an int.
const int LARGEST_FIELD = 4096;

// "00" to "99": two digits per division.
const char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536"
    "37383940414243444546474849505152535455565758596061626364656667686970717273"
    "7475767778798081828384858687888990919293949596979899";

// Room for the digits of any unsigned long long.
const size_t INTEGER_DIGITS = 24;

// Where the text goes: the characters past the room are counted, not
// stored.  The pieces are a few characters each, written one at a time.
struct Sink {
  char* next;
  char* stop;   // where the room ends
  size_t lost;  // characters that did not fit

  void put(char c) {
    if (next < stop)
      *next++ = c;
    else
      lost++;
  }
  void put(const char* text, size_t n) {
    for (size_t i = 0; i < n; i++)
      put(text[i]);
  }
  void fill(char c, size_t n) {
    for (size_t i = 0; i < n; i++)
      put(c);
  }
};

struct Conversion {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  int longs = 0;       // 0, 1 for l, 2 for ll
  char kind = 0;
};

// Reads the digits of a width or precision; false when there are too many.
bool read_count(const char*& p, int* value) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p - '0');
    if (n > LARGEST_FIELD)
      return false;
    p++;
  }
  *value = n;
  return true;
}

// Reads one conversion after its "%", taking "*" values from ARGS; false
// when it is one that this formatter leaves to vsnprintf.
bool read_conversion(const char*& p, va_list* args, Conversion* c) {
  for (;; p++) {
    if (*p == '-')
      c->left = true;
    else if (*p == '+')
      c->plus = true;
    else if (*p == ' ')
      c->space = true;
    else if (*p == '0')
      c->zero = true;
    else
      break;
  }
  if (*p == '*') {
    int width = va_arg(*args, int);
    if (width < -LARGEST_FIELD || width > LARGEST_FIELD)
      return false;
    if (width < 0) {
      c->left = true;
      width = -width;
    }
    c->width = width;
    p++;
  } else if (!read_count(p, &c->width)) {
    return false;
  }
  if (*p == '.') {
    p++;
    if (*p == '*') {
      int precision = va_arg(*args, int);
      if (precision > LARGEST_FIELD)
        return false;
      c->precision = precision < 0 ? -1 : precision;
      p++;
    } else if (!read_count(p, &c->precision)) {
      return false;
    }
  }
  while (*p == 'l' && c->longs < 2) {
    c->longs++;
    p++;
  }
  c->kind = *p;
  if (c->kind != '\0')
    p++;
  switch (c->kind) {
    case 'd':
    case 'i':
      return true;
    case 's':
    case 'c':
      return !c->zero && !c->plus && !c->space && c->longs == 0 &&
             (c->kind == 's' || c->precision < 0);
    case '%':
      return !c->left && !c->plus && !c->space && !c->zero && c->width == 0 &&
             c->precision < 0 && c->longs == 0;
    default:
      return false;
  }
}

void put_padded(Sink& sink, const Conversion& c, const char* text, size_t n) {
  const size_t width = static_cast<size_t>(c.width);
  const size_t pad = width > n ? width - n : 0;
  if (!c.left)
    sink.fill(' ', pad);
  sink.put(text, n);
  if (c.left)
    sink.fill(' ', pad);
}

void put_integer(Sink& sink, const Conversion& c, bool negative,
                 unsigned long long magnitude) {
  char digits[INTEGER_DIGITS];
  char* first = digits + INTEGER_DIGITS;
  // Narrower division is cheaper, and the reports' numbers are all narrow.
  for (; magnitude > UINT32_MAX; magnitude /= 10)
    *--first = static_cast<char>('0' + magnitude % 10);
  uint32_t rest = static_cast<uint32_t>(magnitude);
  for (; rest >= 100; rest /= 100) {
    const char* pair = DIGIT_PAIRS + 2 * (rest % 100);
    *--first = pair[1];
    *--first = pair[0];
  }
  if (rest >= 10) {
    *--first = DIGIT_PAIRS[2 * rest + 1];
    *--first = DIGIT_PAIRS[2 * rest];
  } else if (rest > 0) {
    *--first = static_cast<char>('0' + rest);
  }
  const size_t n = static_cast<size_t>(digits + INTEGER_DIGITS - first);
  // Without a precision a zero still shows one digit; with precision 0 none.
  const size_t precision =
      c.precision < 0 ? 1 : static_cast<size_t>(c.precision);
  size_t zeros = precision > n ? precision - n : 0;
  char sign = 0;
  if (negative)
    sign = '-';
  else if (c.plus)
    sign = '+';
  else if (c.space)
    sign = ' ';
  const size_t body = (sign ? 1u : 0u) + zeros + n;
  const size_t width = static_cast<size_t>(c.width);
  size_t pad = width > body ? width - body : 0;
  if (!c.left && c.zero && c.precision < 0) {
    zeros += pad;
    pad = 0;
  }
  if (!c.left)
    sink.fill(' ', pad);
  if (sign)
    sink.put(sign);
  sink.fill('0', zeros);
  sink.put(first, n);
  if (c.left)
    sink.fill(' ', pad);
}

void put_signed(Sink& sink, const Conversion& c, long long value) {
  const bool negative = value < 0;
  const unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(value)
               : static_cast<unsigned long long>(value);
  put_integer(sink, c, negative, magnitude);
}

// False when the conversion must go to vsnprintf after all.
bool put_conversion(Sink& sink, const Conversion& c, va_list* args) {
  switch (c.kind) {
    case 'd':
    case 'i':
      if (c.longs == 0)
        put_signed(sink, c, va_arg(*args, int));
      else if (c.longs == 1)
        put_signed(sink, c, va_arg(*args, long));
      else
        put_signed(sink, c, va_arg(*args, long long));
      return true;
    case 'c': {
      const char ch = static_cast<char>(va_arg(*args, int));
      put_padded(sink, c, &ch, 1);
      return true;
    }
    case 's': {
      const char* text = va_arg(*args, const char*);
      if (!text)
        return false;  // the C library's own text for a null string
      size_t n = 0;
      if (c.precision < 0)
        n = strlen(text);
      else
        while (n < static_cast<size_t>(c.precision) && text[n] != '\0')
          n++;
      put_padded(sink, c, text, n);
      return true;
    }
    default:  // '%'
      sink.put('%');
      return true;
  }
}

}  // namespace

int vformat_text(char* out, size_t size, const char* format, va_list args) {
  // One copy to walk, one to hand to vsnprintf from the start.
  va_list rest;
  va_copy(rest, args);
  va_list whole;
  va_copy(whole, args);
  Sink sink = {out, out + (size > 0 ? size - 1 : 0), 0};
  bool done = true;
  for (const char* p = format;;) {
    char ch;
    while ((ch = *p) != '%' && ch != '\0') {
      sink.put(ch);
      p++;
    }
    if (ch == '\0')
      break;
    p++;
    Conversion c;
    // The reports' usual conversions, "%s", "%02d" and "%06ld", are read
    // without the general walk.
    if (p[0] == 's') {
      const char* text = va_arg(rest, const char*);
      if (text) {
        while (*text != '\0')
          sink.put(*text++);
        p++;
        continue;
      }
      done = false;
      break;
    }
    if (p[0] == '0' && p[1] >= '1' && p[1] <= '9' &&
        (p[2] == 'd' || (p[2] == 'l' && p[3] == 'd'))) {
      c.zero = true;
      c.width = p[1] - '0';
      c.kind = 'd';
      if (p[2] == 'd') {
        put_signed(sink, c, va_arg(rest, int));
        p += 3;
      } else {
        put_signed(sink, c, va_arg(rest, long));
        p += 4;
      }
      continue;
    }
    if (!read_conversion(p, &rest, &c) || !put_conversion(sink, c, &rest)) {
      done = false;
      break;
    }
  }
  const size_t count = static_cast<size_t>(sink.next - out) + sink.lost;
  int result;
  if (!done) {
    result = vsnprintf(out, size, format, whole);
  } else if (count > static_cast<size_t>(INT_MAX)) {
    result = -1;
  } else {
    if (size > 0)
      *sink.next = '\0';
    result = static_cast<int>(count);
  }
  va_end(whole);
  va_end(rest);
  return result;
}

int format_text(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vformat_text(out, size, format, args);
  va_end(args);
  return n;
}
