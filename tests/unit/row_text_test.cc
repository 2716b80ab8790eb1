/*
 * Checks the table row that track_row_text makes from one TRACKREC, by running a table of slots
 * and comparing each row with the literal text expected. Widths matter most here: a value too long
 * for its column is cut in one column and widens the row in others.
 */
#include "report/row_text.h"

#include <gtest/gtest.h>

namespace {

struct ROW_CASE {
  const char* what;
  TRACKREC slot;
  const char* row;
};

TEST(TrackRowText, EveryTypeAndTheWideFields) {
  // The track column is cut to two characters, so 100 shows as 10 and -32768 as -3, while the time
  // and lba fields are only padded. The sign counts in the padding: -5 fills six places as -00005.
  const ROW_CASE cases[] = {
      {"audio", {2, TYPE_AUDIO, 4, 28, 50, 20000}, "02  Audio  04:28:50 020000"},
      {"mode 1", {1, TYPE_MODE1, 0, 2, 0, 0}, "01  Mode1  00:02:00 000000"},
      {"mode 2", {7, TYPE_MODE2, 1, 2, 3, 150}, "07  Mode2  01:02:03 000150"},
      {"lead-out", {4, TYPE_LEADOUT, 11, 8, 50, 50000}, "--  LdOut  11:08:50 050000"},
      {"error type", {5, TYPE_ERROR, 0, 0, 0, 0}, "??  *Err*  00:00:00 000000"},
      {"unknown type 3", {3, 3, 0, 0, 0, 0}, "??  *Err*  00:00:00 000000"},
      {"unknown type -2", {3, -2, 0, 0, 0, 0}, "??  *Err*  00:00:00 000000"},
      {"never filled", {0, 0, 0, 0, 0, 0}, "00  Audio  00:00:00 000000"},
      {"seven-digit lba", {9, TYPE_AUDIO, 0, 0, 0, 1234567}, "09  Audio  00:00:00 1234567"},
      {"negative lba", {9, TYPE_AUDIO, 0, 0, 0, -5}, "09  Audio  00:00:00 -00005"},
      {"negative six-digit lba", {9, TYPE_AUDIO, 0, 0, 0, -99999}, "09  Audio  00:00:00 -99999"},
      {"time disagrees with lba", {1, TYPE_AUDIO, 99, 99, 99, 0}, "01  Audio  99:99:99 000000"},
      {"negative time fields", {1, TYPE_AUDIO, -9, -1, 0, 0}, "01  Audio  -9:-1:00 000000"},
      {"three-digit track is cut", {100, TYPE_AUDIO, 0, 0, 0, 0}, "10  Audio  00:00:00 000000"},
      {"lead-out after track 99", {100, TYPE_LEADOUT, 0, 0, 0, 7}, "--  LdOut  00:00:00 000007"},
      {"widest fields", {-32768, TYPE_AUDIO, -32768, -32768, -32768, -2147483647 - 1},
       "-3  Audio  -32768:-32768:-32768 -2147483648"},
  };
  for (const ROW_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(c.row, track_row_text(c.slot));
  }
}

}  // namespace
