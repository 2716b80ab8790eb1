/*
 * Checks read_track_listing against small listings written to a scratch folder, comparing both its
 * result and the shared track table. The tables of cases go through check, which dirties the
 * table, parses the listing and then expects the named slots to be filled and the others to be
 * zero. Together the cases fix the parser's rules: nothing counts before the header line, fields
 * lie at fixed columns, and a lead-out goes to the slot after the most recent track. As the table
 * is global, the last test puts back the slot it changes.
 */
#include "listing/listing_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "listing/track_table.h"
#include "test_files.h"

namespace {

// Only the first eight characters, up to "Typ", make this a header; the rest of the line is free.
const std::string HEADER = "Trk  Typ    Start    LBA\r\n";

struct SLOT {
  int index;
  // Initialised in the order trk, type, mm, ss, ff, lba.
  TRACKREC rec;
};

struct PARSE_CASE {
  const char* what;
  std::string listing;
  // The number on the last track line read, which need not be the highest; -1 when no track line
  // counted.
  int16_t result;
  std::vector<SLOT> slots;  // every other slot stays zero
};

// N includes the literal's closing NUL, hence N - 1. A string built from the bare pointer would
// stop at the first NUL inside the text and lose the rest of the listing.
template <size_t N>
std::string bytes(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Compares field by field, so that padding bytes, if there are any, cannot make equal slots
// differ.
bool same(const TRACKREC& a, const TRACKREC& b) {
  return a.trk == b.trk && a.type == b.type && a.mm == b.mm && a.ss == b.ss &&
         a.ff == b.ff && a.lba == b.lba;
}

std::string describe(const TRACKREC& r) {
  return std::to_string(r.trk) + "/" + std::to_string(r.type) + " " +
         std::to_string(r.mm) + ":" + std::to_string(r.ss) + ":" +
         std::to_string(r.ff) + " @" + std::to_string(r.lba);
}

void check(const PARSE_CASE& c) {
  SCOPED_TRACE(c.what);
  // Whatever an earlier listing left: every parse starts from an empty table.
  for (TRACKREC& slot : track_table)
    slot = TRACKREC{7, 7, 7, 7, 7, 7};
  SCRATCH_DIR dir;
  EXPECT_EQ(c.result, read_track_listing(dir.write("DISC.TOC", c.listing).c_str()));
  std::vector<TRACKREC> expected(TRACK_SLOTS, TRACKREC{0, 0, 0, 0, 0, 0});
  // An index must lie below TRACK_SLOTS, since the vector's operator does not check it.
  for (const SLOT& s : c.slots)
    expected[static_cast<size_t>(s.index)] = s.rec;
  // Going through the whole table also catches a write to a slot that the case does not name.
  for (int i = 0; i < TRACK_SLOTS; i++) {
    const TRACKREC& got = track_table[i];
    EXPECT_TRUE(same(expected[static_cast<size_t>(i)], got))
        << "slot " << i << ": expected "
        << describe(expected[static_cast<size_t>(i)]) << ", got " << describe(got);
  }
}

// Counting columns from 0, a track line has its number at 0-1, the type's last letter at 9, mm at
// 13-14, ss at 16-17, ff at 19-20 and the sector at 25-30. Ten digits starting at column 22
// therefore give 456789: 123 lies left of the field and 0 right of it. A lead-out line has other
// columns, with mm at 9-10, ss at 12-13, ff at 15-16 and the sector at 23-28. A number ends at the
// first character that does not fit, so 12a456 gives 12 and xx gives 0.
TEST(ReadTrackListing, TheListingFormat) {
  const PARSE_CASE cases[] = {
      {"a well-formed listing",
       "Disc written by the mastering program\r\n" + HEADER +
           "01   Mode1   00:02:00    000000\r\n"
           "02   Audio   04:28:50    020000\r\n"
           "03   Mode2   07:48:50    035000\r\n"
           "Leadout: 11:08:50      050000\r\n",
       3,
       {{1, {1, TYPE_MODE1, 0, 2, 0, 0}},
        {2, {2, TYPE_AUDIO, 4, 28, 50, 20000}},
        {3, {3, TYPE_MODE2, 7, 48, 50, 35000}},
        {4, {4, TYPE_LEADOUT, 11, 8, 50, 50000}}}},
      {"sector right-aligned with spaces, LF line ends",
       "Trk  Typ\n01   Mode1   00:02:00      150\nLeadout: 00:12:00         900\n",
       1,
       {{1, {1, TYPE_MODE1, 0, 2, 0, 150}}, {2, {2, TYPE_LEADOUT, 0, 12, 0, 900}}}},
      {"only the last letter of the type counts",
       HEADER + "01   xxxx1   00:00:00    000001\r\n02   radio   00:00:00    000002\r\n"
                "03   Mode3   00:00:00    000003\r\n04   AUDIO   00:00:00    000004\r\n",
       4,
       {{1, {1, TYPE_MODE1, 0, 0, 0, 1}}, {2, {2, TYPE_AUDIO, 0, 0, 0, 2}},
        {3, {3, TYPE_ERROR, 0, 0, 0, 3}}, {4, {4, TYPE_ERROR, 0, 0, 0, 4}}}},
      {"signs and blanks in fields",
       HEADER + "05   Audio   -1:+2: 3    -00042\r\n"
                "06   Audio   xx:1x: \t    12a456\r\n",
       6,
       {{5, {5, TYPE_AUDIO, -1, 2, 3, -42}}, {6, {6, TYPE_AUDIO, 0, 1, 0, 12}}}},
      {"digits left of a field's column are lost",
       HEADER + "07   Audio   00:00:00 1234567890\r\n", 7,
       {{7, {7, TYPE_AUDIO, 0, 0, 0, 456789}}}},
      {"separators belong to no field",
       HEADER +
           // trk sep cols 3-8 type sep 11-12 mm sep ss sep ff sep 22-24 lba sep rest
           "08" "9" "999999" "o" "9" "99" "12" "3" "45" "6" "78" "9" "999" "234567" "8" "9999\r\n", 8,
       {{8, {8, TYPE_AUDIO, 12, 45, 78, 234567}}}},
      {"three digits give a two-digit track number",
       HEADER + "123  Audio   00:00:00    000100\r\n", 12,
       {{12, {12, TYPE_AUDIO, 0, 0, 0, 100}}}},
      {"a one-digit track number", HEADER + "7    Audio   00:00:00    000100\r\n", 7,
       {{7, {7, TYPE_AUDIO, 0, 0, 0, 100}}}},
  };
  for (const PARSE_CASE& c : cases)
    check(c);
}

// The lead-out's slot is the current result plus one, and a lead-out leaves the result as it is.
// With no track yet that is -1 + 1, so the lead-out lands in slot 0. After tracks 1, 3, 2 the
// result is 2, and the lead-out replaces track 3. In the case with several lead-outs, the one at
// 15 goes to slot 2 and is overwritten by track 2; those at 25 and 26 both go to slot 3, where the
// later one stays. Track 0 gives 0, which differs from the -1 for no track.
TEST(ReadTrackListing, WhichLinesCount) {
  const std::string track1 = "01   Audio   00:00:00    000010\r\n";
  const PARSE_CASE cases[] = {
      {"empty listing", "", -1, {}},
      {"no header line", track1 + "Leadout: 00:00:00      000500\r\n", -1, {}},
      {"header but no track line", HEADER + "Leadout: 00:00:00      000500\r\n", -1,
       {{0, {0, TYPE_LEADOUT, 0, 0, 0, 500}}}},
      {"lines before the header are ignored",
       track1 + "Leadout: 00:00:00      000500\r\n" + HEADER + "02   Mode1   00:00:00    000020\r\n",
       2, {{2, {2, TYPE_MODE1, 0, 0, 0, 20}}}},
      {"header spelled otherwise is no header",
       "Trk Typ\r\n" + track1 + "TRK  TYP\r\n" + track1 + " Trk  Typ\r\n" + track1, -1, {}},
      {"header recognised by its first eight characters",
       "Trk  Type and more\r\n" + track1, 1, {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}}},
      {"lead-out spelled otherwise is ignored",
       HEADER + track1 + "Leadout  00:00:00      000500\r\nLEADOUT: 00:00:00      000500\r\n", 1,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}}},
      {"a right-aligned track number is no track line",
       HEADER + " 1   Audio   00:00:00    000010\r\n", -1, {}},
      {"blank and other lines after the header, header again",
       HEADER + "\r\n   \r\nremark\r\n" + track1 + HEADER + "\r\n", 1,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}}},
      {"track 0 alone", HEADER + "00   Audio   00:00:00    000010\r\n", 0,
       {{0, {0, TYPE_AUDIO, 0, 0, 0, 10}}}},
      {"repeated track overwrites",
       HEADER + track1 + "01   Mode1   00:00:00    000099\r\n", 1,
       {{1, {1, TYPE_MODE1, 0, 0, 0, 99}}}},
      {"skipped track leaves zeros",
       HEADER + track1 + "03   Audio   00:00:00    000030\r\nLeadout: 00:00:00      000040\r\n", 3,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}, {3, {3, TYPE_AUDIO, 0, 0, 0, 30}},
        {4, {4, TYPE_LEADOUT, 0, 0, 0, 40}}}},
      {"tracks 1, 3, 2: the lead-out lands over track 3",
       HEADER + track1 + "03   Audio   00:00:00    000030\r\n02   Audio   00:00:00    000020\r\n"
                         "Leadout: 00:00:00      000040\r\n",
       2,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}, {2, {2, TYPE_AUDIO, 0, 0, 0, 20}},
        {3, {3, TYPE_LEADOUT, 0, 0, 0, 40}}}},
      {"several lead-outs each follow the last track before them",
       HEADER + track1 + "Leadout: 00:00:00      000015\r\n02   Audio   00:00:00    000020\r\n"
                         "Leadout: 00:00:00      000025\r\nLeadout: 00:00:00      000026\r\n",
       2,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}, {2, {2, TYPE_AUDIO, 0, 0, 0, 20}},
        {3, {3, TYPE_LEADOUT, 0, 0, 0, 26}}}},
      {"a later track line overwrites the lead-out",
       HEADER + track1 + "Leadout: 00:00:00      000015\r\n02   Audio   00:00:00    000020\r\n",
       2, {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}, {2, {2, TYPE_AUDIO, 0, 0, 0, 20}}}},
      {"no lead-out line", HEADER + track1, 1, {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}}},
      {"lead-out after track 99 lands in slot 100",
       HEADER + "99   Audio   00:00:00    000010\r\nLeadout: 00:01:00      000085\r\n", 99,
       {{99, {99, TYPE_AUDIO, 0, 0, 0, 10}}, {100, {100, TYPE_LEADOUT, 0, 1, 0, 85}}}},
  };
  for (const PARSE_CASE& c : cases)
    check(c);
}

// Fields past the end of a line read as 0, and a missing type letter as TYPE_ERROR. Lines arrive
// in pieces of at most 1023 characters, so a remark of exactly that length puts the track text
// behind it at the start of a new piece, where it counts as a track line. In the NUL case the 1 of
// the type still stands at column 9 and the frames at 19-20, yet neither is seen, because the
// parser's text ends at column 7.
TEST(ReadTrackListing, ShortAndLongLines) {
  const PARSE_CASE cases[] = {
      {"a track line of two characters reads zeros and an error type", HEADER + "04\r\n", 4,
       {{4, {4, TYPE_ERROR, 0, 0, 0, 0}}}},
      {"a field partly inside the line reads what is there",
       HEADER + "01   Audio   00:02:00    12\r\n", 1, {{1, {1, TYPE_AUDIO, 0, 2, 0, 12}}}},
      {"a short line after a long one takes nothing from it",
       HEADER + "01   Audio   11:22:33    444444   and a remark\r\n02   Mode1   05\r\n"
                "Leadout: 01\r\n",
       2,
       {{1, {1, TYPE_AUDIO, 11, 22, 33, 444444}}, {2, {2, TYPE_MODE1, 5, 0, 0, 0}},
        {3, {3, TYPE_LEADOUT, 1, 0, 0, 0}}}},
      {"a line of 3000 characters is read by its first columns",
       HEADER + "01   Mode2   00:00:01    000002" + std::string(3000, 'x') + "\r\n", 1,
       {{1, {1, TYPE_MODE2, 0, 0, 1, 2}}}},
      {"each 1023-character piece of a line is a line of its own",
       HEADER + std::string(1023, 'r') + "05   Audio   00:00:00    000007\r\n", 5,
       {{5, {5, TYPE_AUDIO, 0, 0, 0, 7}}}},
      {"NUL inside a track line ends what the parser sees",
       HEADER + bytes("01   Mo\0e1   00:00:01    000002\r\n"), 1,
       {{1, {1, TYPE_ERROR, 0, 0, 0, 0}}}},
      {"Ctrl-Z ends the listing",
       HEADER + "01   Audio   00:00:00    000010\r\n\x1A" "02   Audio   00:00:00    000020\r\n", 1,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}}},
      {"CR inside a line is dropped before the columns count",
       HEADER + "0\r1   Audio   00:00:00    000010\r\n", 1,
       {{1, {1, TYPE_AUDIO, 0, 0, 0, 10}}}},
  };
  for (const PARSE_CASE& c : cases)
    check(c);
}

// A listing that cannot be opened gives the same -1 as one without tracks, but the table is not
// cleared, whereas an empty listing does clear it.
TEST(ReadTrackListing, AMissingListingLeavesTheTableAlone) {
  // 77 is neither the zero of a cleared slot nor a value the parser could have read here.
  track_table[1].lba = 77;
  EXPECT_EQ(-1, read_track_listing("/nonexistent/DISC.TOC"));
  EXPECT_EQ(77, track_table[1].lba);
  // The table outlives this test, so the marker must not stay behind.
  track_table[1].lba = 0;
}

}  // namespace
