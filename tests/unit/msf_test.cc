/*
 * Checks how sector counts split into minutes, seconds and frames, at 75 frames a second and 4500
 * a minute, and how the split is written as text, out to both ends of the 32-bit range.
 */
#include "report/msf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MSF_CASE {
  int32_t count;
  const char* text;
};

// Division truncates toward zero, so -759 is -10 seconds and -9 frames. 2147483647 sectors hold
// 477218 whole minutes, whose low 16 bits are 18466.
TEST(MsfText, UnitBordersNegativeCountsAndWideFields) {
  const MSF_CASE cases[] = {
      {0, "00:00:00"},
      {74, "00:00:74"},
      {75, "00:01:00"},
      {150, "00:02:00"},
      {4499, "00:59:74"},
      {4500, "01:00:00"},
      {14999, "03:19:74"},
      {15000, "03:20:00"},
      {449999, "99:59:74"},
      {450000, "100:00:00"},
      {-1, "00:00:-1"},
      {-74, "00:00:-74"},
      {-75, "00:-1:00"},
      {-150, "00:-2:00"},
      {-759, "00:-10:-9"},
      {-4500, "-1:00:00"},
      {-4501, "-1:00:-1"},
      // Texts longer than nine characters are kept whole.
      {-760, "00:-10:-10"},
      {4500000, "1000:00:00"},
      {-450000, "-100:00:00"},
      // Minutes keep their low 16 bits.
      {147455999, "32767:59:74"},
      {147456000, "-32768:00:00"},
      {-147455999, "-32767:-59:-74"},
      {2147483647, "18466:35:22"},
      {-2147483647 - 1, "-18466:-35:-23"},
  };
  for (const MSF_CASE& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_STREQ(c.text, msf_text(c.count));
  }
}

// -76 is one second and one frame below zero, so both fields are -1 while minutes stay 0.
TEST(MsfText, EachFieldOfANegativeCountCarriesItsOwnSign) {
  MSFTIME msf;
  sectors_to_msf(-76, &msf);
  EXPECT_EQ(0, msf.minutes);
  EXPECT_EQ(-1, msf.seconds);
  EXPECT_EQ(-1, msf.frames);
  sectors_to_msf(4500 * 3 + 75 * 20 + 7, &msf);
  EXPECT_EQ(3, msf.minutes);
  EXPECT_EQ(20, msf.seconds);
  EXPECT_EQ(7, msf.frames);
}

TEST(MsfText, NextCallOverwritesTheArea) {
  const char* first = msf_text(150);
  // The copy must be made before the second call, after which first reads 01:00:00.
  std::string kept = first;
  const char* second = msf_text(4500);
  EXPECT_EQ(first, second);
  EXPECT_EQ("00:02:00", kept);
  EXPECT_STREQ("01:00:00", first);
}

}  // namespace
