/*
 * Compares format_text with the C library's snprintf over many formats and values, so the expected
 * texts are not written down here. The tests pass their formats and arguments to
 * expect_as_snprintf, which formats twice and compares the returned counts and the whole buffers.
 * Where a test loops, a trace names the failing case.
 */
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// format_text must give what snprintf gives, text and result, for every
// format, so each case is checked against the C library itself.
template <typename... Args>
void expect_as_snprintf(size_t size, const char* format, Args... args) {
  char want[256];
  char got[256];
  // Filling both buffers alike lets the comparison of the whole arrays catch a byte written past
  // the terminator or past size. With size 0 both must stay all #. The size may be at most 256,
  // the length of the arrays.
  memset(want, '#', sizeof want);
  memset(got, '#', sizeof got);
  const int want_n = snprintf(want, size, format, args...);
  const int got_n = format_text(got, size, format, args...);
  EXPECT_EQ(want_n, got_n);
  EXPECT_EQ(std::string(want, sizeof want), std::string(got, sizeof got));
}

TEST(FormatText, IntegersInEveryFlagWidthAndPrecision) {
  // A precision switches the 0 flag off: %08.3d of 7 gives five spaces and then 007.
  const char* const formats[] = {
      "%d",   "%i",    "%5d",    "%-5d",   "%05d",   "%+d",    "% d",
      "%+5d", "%-+5d", "%+05d",  "% 05d",  "%-05d",  "%.3d",   "%.0d",
      "%.d",  "%8.3d", "%-8.3d", "%08.3d", "%02d",   "%u",     "%5u",
      "%+u",  "% u",   "%05u",   "%.0u",   "[%d:%d]", "%1d",   "%20.15d",
  };
  // INT_MIN matters because its magnitude, 2147483648, does not fit an int.
  const int values[] = {0, 1, -1, 7, -7, 42, -42, 99999, -99999, INT_MAX,
                        INT_MIN};
  for (const char* format : formats) {
    for (int value : values) {
      SCOPED_TRACE(std::string(format) + " of " + std::to_string(value));
      // The value goes in twice for [%d:%d]; the other formats ignore the excess argument.
      expect_as_snprintf(256, format, value, value);
    }
  }
}

TEST(FormatText, LongAndLongLongIntegers) {
  const char* const long_formats[] = {"%ld", "%06ld", "%-8ld", "%+ld",
                                      "%.7ld", "%lu", "%lx"};
  const long long_values[] = {0, -5, 150, -99999, 999999, LONG_MAX, LONG_MIN};
  for (const char* format : long_formats) {
    for (long value : long_values) {
      SCOPED_TRACE(std::string(format) + " of " + std::to_string(value));
      expect_as_snprintf(256, format, value);
    }
  }
  // LLONG_MIN takes 20 characters with its sign, so %025lld must put five zeros between the sign
  // and the digits.
  const char* const long_long_formats[] = {"%lld", "%025lld", "%llu"};
  const long long long_long_values[] = {0, -1, LLONG_MAX, LLONG_MIN};
  for (const char* format : long_long_formats) {
    for (long long value : long_long_values) {
      SCOPED_TRACE(std::string(format) + " of " + std::to_string(value));
      expect_as_snprintf(256, format, value);
    }
  }
}

TEST(FormatText, StringsAndCharacters) {
  const char* const formats[] = {"%s",   "%2.2s", "%5.5s", "%-7s", "%7s",
                                 "%.0s", "%.3s",  "%-3.1s", "<%s|%s>"};
  const char* const texts[] = {"", "A", "--", "Mode1", "Audio", "*Err*",
                               "abcdefghijklmnop"};
  for (const char* format : formats) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(format) + " of \"" + text + "\"");
      expect_as_snprintf(256, format, text, text);
    }
  }
  const char* const char_formats[] = {"%c", "%3c", "%-3c", "[%c]"};
  for (const char* format : char_formats) {
    SCOPED_TRACE(format);
    expect_as_snprintf(256, format, 'Z');
  }
}

TEST(FormatText, StarWidthsAndPrecisions) {
  // A negative width means left-justified, so -12 gives -42 and nine spaces. A negative precision
  // counts as none given, so %.*s.TRC keeps the whole name with -1 but gives CD/.TRC with 3.
  const int counts[] = {-12, -1, 0, 1, 3, 12};
  for (int count : counts) {
    SCOPED_TRACE(count);
    expect_as_snprintf(256, "[%*d]", count, -42);
    expect_as_snprintf(256, "[%.*d]", count, -42);
    expect_as_snprintf(256, "[%*.*d]", count, count, 42);
    expect_as_snprintf(256, "[%.*s]", count, "DISC.TOC");
    expect_as_snprintf(256, "[%*s]", count, "DISC");
    expect_as_snprintf(256, "%.*s.TRC", count, "CD/DISC.TOC");
  }
}

TEST(FormatText, TruncatesAsSnprintfAndCountsTheWholeText) {
  // The full texts are 8, 9 and 10 characters long, so with the terminator they just fit at sizes
  // 9, 10 and 11. At size 5 the first is cut to 12:3, yet the result is still 8.
  const size_t sizes[] = {0, 1, 2, 5, 9, 10, 11};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    expect_as_snprintf(size, "%02d:%02d:%02d", 12, 34, 56);
    expect_as_snprintf(size, "%-9s|", "LOPAX");
    expect_as_snprintf(size, "%09d", -1234);
  }
}

TEST(FormatText, LiteralTextAndPercentSigns) {
  expect_as_snprintf(256, "no conversion at all", 0);
  expect_as_snprintf(256, "100%% of %d%%", 5);
  expect_as_snprintf(256, "%%%%%d", 5);
  expect_as_snprintf(256, "", 0);
}

TEST(FormatText, ConversionsItLeavesToTheCLibraryComeOutTheSame) {
  expect_as_snprintf(256, "%x|%X|%o", 255, 255, 8);
  expect_as_snprintf(256, "%d then %#x", 7, 255);
  expect_as_snprintf(256, "%5.2f", 3.14159);
  expect_as_snprintf(256, "%hd", 70000);
  expect_as_snprintf(256, "%zu", static_cast<size_t>(12));
  expect_as_snprintf(256, "%5%|%d", 3);
  expect_as_snprintf(256, "%05s", "ab");
  // The result must be 9002, although only 255 characters fit before the terminator.
  expect_as_snprintf(256, "[%9000d]", 1);
}

}  // namespace
