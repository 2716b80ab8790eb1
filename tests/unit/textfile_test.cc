/*
 * Tests TEXTFILE, a line reader, on real files that SCRATCH_DIR writes byte for byte. A reader has
 * a byte position, given by tell and moved by seek, and a count of lines delivered, given by
 * line_number. Reading a line advances both, seek changes only the position, and back_line takes
 * both back so that the line before the last one read comes next. Without an open file the count
 * and the position are -1.
 */
#include "listing/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

struct LINE {
  std::string text;
  int32_t start;  // line_start, as tell gives it before the read
};

// Reads every line of the file, noting where each began.
std::vector<LINE> read_all(TEXTFILE& reader) {
  std::vector<LINE> lines;
  for (;;) {
    int32_t start = reader.tell();
    const char* line = reader.read_line(nullptr);
    if (!line)
      break;
    // The text is copied into the LINE at once, so later reads cannot change what is collected
    // here.
    lines.push_back({line, start});
    EXPECT_EQ(static_cast<int32_t>(lines.size()), reader.line_number());
  }
  return lines;
}

struct LINES_CASE {
  const char* what;
  std::string bytes;
  std::vector<LINE> lines;
};

TEST(TextFile, LinesPiecesAndPositions) {
  const std::string l1023(1023, 'x');
  const std::string l2500(2500, 'y');
  // A line comes in pieces of at most 1023 characters, each counted as a line. After exactly 1023
  // the line end is still unread and gives an empty piece, so z starts at 1023 + 2 = 1025; 2500
  // splits into 1023, 1023 and 454. The \x1A literal stands apart from cd because c and d would
  // otherwise join the hex escape. The NUL case gives its length because a string built from the
  // bare literal would stop at the NUL.
  const LINES_CASE cases[] = {
      {"empty file", "", {}},
      {"empty lines", "\r\n\r\n", {{"", 0}, {"", 2}}},
      {"last line without line end", "ab\r\ncd", {{"ab", 0}, {"cd", 4}}},
      {"LF line ends", "ab\ncd\n", {{"ab", 0}, {"cd", 3}}},
      {"1023 characters", l1023 + "\r\nz", {{l1023, 0}, {"", 1023}, {"z", 1025}}},
      {"2500 characters", l2500 + "\n",
       {{l2500.substr(0, 1023), 0}, {l2500.substr(0, 1023), 1023},
        {l2500.substr(0, 454), 2046}}},
      {"CR inside the data", "a\rb\r\nc", {{"ab", 0}, {"c", 5}}},
      {"Ctrl-Z ends the data", "ab\r\n\x1A" "cd\r\n", {{"ab", 0}}},
      {"NUL ends the text a line shows", std::string("a\0b\nc\n", 6),
       {{"a", 0}, {"c", 4}}},
  };
  for (const LINES_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SCRATCH_DIR dir;
    TEXTFILE reader;
    ASSERT_EQ(0, reader.open(dir.write("in", c.bytes).c_str()));
    EXPECT_EQ(0, reader.line_number());
    EXPECT_EQ(0, reader.tell());
    std::vector<LINE> lines = read_all(reader);
    // This has to end the test on a mismatch, since the loop below indexes both vectors with the
    // same i.
    ASSERT_EQ(c.lines.size(), lines.size());
    for (size_t i = 0; i < lines.size(); i++) {
      EXPECT_EQ(c.lines[i].text, lines[i].text) << "line " << i + 1;
      EXPECT_EQ(c.lines[i].start, lines[i].start) << "line " << i + 1;
    }
    // The end stays the end.
    int32_t count = reader.line_number();
    // Further reads at the end deliver nothing and must not raise the count.
    EXPECT_EQ(nullptr, reader.read_line(nullptr));
    EXPECT_EQ(nullptr, reader.read_line(nullptr));
    EXPECT_EQ(count, reader.line_number());
    EXPECT_NE(0, reader.eof());
  }
}

TEST(TextFile, StatesWithoutAnOpenFile) {
  TEXTFILE reader;
  EXPECT_EQ(-1, reader.line_number());
  EXPECT_EQ(-1, reader.tell());
  EXPECT_EQ(1, reader.eof());
  EXPECT_EQ(1, reader.seek(0));
  EXPECT_EQ(1, reader.back_line());
  char dest[TEXTFILE_LINE_SIZE] = "left over";
  // A failed read still empties dest, so no old text is left in it.
  EXPECT_EQ(nullptr, reader.read_line(dest));
  EXPECT_STREQ("", dest);
  EXPECT_EQ(0, reader.close());
  EXPECT_EQ(1, reader.open("/nonexistent/listing"));
  EXPECT_EQ(-1, reader.line_number());
}

TEST(TextFile, DestinationGetsACopy) {
  SCRATCH_DIR dir;
  TEXTFILE reader;
  ASSERT_EQ(0, reader.open(dir.write("in", "one\r\n").c_str()));
  char dest[TEXTFILE_LINE_SIZE];
  const char* line = reader.read_line(dest);
  ASSERT_NE(nullptr, line);
  EXPECT_STREQ("one", dest);
  // The caller's buffer holds a copy; the returned pointer leads to other storage.
  EXPECT_NE(dest, line);
  EXPECT_EQ(nullptr, reader.read_line(dest));
  EXPECT_STREQ("", dest);
}

TEST(TextFile, ReopenCloseAndCloseTwice) {
  SCRATCH_DIR dir;
  std::string first = dir.write("first", "1\r\n2\r\n");
  std::string second = dir.write("second", "a\r\n");
  TEXTFILE reader;
  ASSERT_EQ(0, reader.open(first.c_str()));
  reader.read_line(nullptr);
  ASSERT_EQ(0, reader.open(second.c_str()));
  EXPECT_EQ(0, reader.line_number());
  EXPECT_STREQ("a", reader.read_line(nullptr));

  // A failed open does not fall back to the file that was open before: the reader ends up closed.
  EXPECT_EQ(1, reader.open(dir.path("missing").c_str()));
  EXPECT_EQ(-1, reader.line_number());
  EXPECT_EQ(-1, reader.tell());
  EXPECT_EQ(nullptr, reader.read_line(nullptr));

  ASSERT_EQ(0, reader.open(first.c_str()));
  EXPECT_EQ(0, reader.close());
  EXPECT_EQ(-1, reader.line_number());
  // Closing a reader that is already closed is no error.
  EXPECT_EQ(0, reader.close());
  EXPECT_EQ(1, reader.eof());
}

// After a seek the count no longer tells where a line stands: a step back
// over a line end never takes it below 0.
TEST(TextFile, BackLineAfterASeekKeepsTheCountAtZero) {
  SCRATCH_DIR dir;
  TEXTFILE reader;
  ASSERT_EQ(0, reader.open(dir.write("in", "a\nb\nc\n").c_str()));
  EXPECT_EQ(0, reader.seek(4));
  EXPECT_STREQ("c", reader.read_line(nullptr));
  EXPECT_EQ(1, reader.line_number());
  EXPECT_EQ(0, reader.back_line());
  EXPECT_EQ(0, reader.line_number());
  EXPECT_STREQ("b", reader.read_line(nullptr));
}

// Lines far into a file of more than one 64 KiB block: the step back reads
// the bytes before the line from wherever they lie.
TEST(TextFile, BackLineInALargeFile) {
  std::string bytes;
  char line[16];
  for (int i = 0; i < 20000; i++) {
    snprintf(line, sizeof line, "line%05d\n", i);
    bytes += line;
  }
  SCRATCH_DIR dir;
  TEXTFILE reader;
  ASSERT_EQ(0, reader.open(dir.write("in", bytes).c_str()));
  // Each line is 10 bytes, so 16000 reads end at offset 160000, in the third block of 65536. The
  // last line read is line15999, as the numbers start at 0, so the step back leads to line15998
  // with 15998 lines before it.
  for (int i = 0; i < 16000; i++)
    ASSERT_NE(nullptr, reader.read_line(nullptr));
  EXPECT_EQ(0, reader.back_line());
  EXPECT_EQ(15998, reader.line_number());
  EXPECT_STREQ("line15998", reader.read_line(nullptr));
}

TEST(TextFile, SeekKeepsTheLineCount) {
  SCRATCH_DIR dir;
  TEXTFILE reader;
  ASSERT_EQ(0, reader.open(dir.write("in", "ab\r\ncd\r\n").c_str()));
  reader.read_line(nullptr);
  reader.read_line(nullptr);
  // Offset 4 is the start of cd, after ab, CR and LF. Reading cd again is therefore possible while
  // the count stays at 2.
  EXPECT_EQ(0, reader.seek(4));
  EXPECT_EQ(2, reader.line_number());
  EXPECT_STREQ("cd", reader.read_line(nullptr));
}

struct BACK_CASE {
  const char* what;
  std::string bytes;
  int lines_read;            // before back_line
  std::string next;          // what the next read delivers
  int32_t count_after_back;  // lines before that line
};

TEST(TextFile, BackLineDeliversTheLineBefore) {
  // The step goes back two lines, over the one just read and the one before it: after three reads
  // the count is 3 - 2 = 1 and two comes next. With one line read, or none, it stops at the start
  // of the file with count 0 and still succeeds. Where two empty lines come first, the text is the
  // same for both, and only the count of 1 shows that the second was reached.
  const BACK_CASE cases[] = {
      {"CR LF, after line 3", "one\r\ntwo\r\nthree\r\n", 3, "two", 1},
      {"CR LF, after line 2", "one\r\ntwo\r\nthree\r\n", 2, "one", 0},
      {"CR LF, after line 1", "one\r\ntwo\r\n", 1, "one", 0},
      {"CR LF, empty line before", "one\r\n\r\nthree\r\n", 3, "", 1},
      {"CR LF, empty first line", "\r\ntwo\r\n", 2, "", 0},
      {"LF, after line 3", "one\ntwo\nthree\n", 3, "two", 1},
      {"LF, after line 2", "one\ntwo\n", 2, "one", 0},
      {"LF, empty line before", "one\n\nthree\n", 3, "", 1},
      {"LF, two empty lines first", "\n\nthree\n", 3, "", 1},
      {"LF, empty first line", "\ntwo\n", 2, "", 0},
      {"before the first read", "one\n", 0, "one", 0},
  };
  for (const BACK_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SCRATCH_DIR dir;
    TEXTFILE reader;
    ASSERT_EQ(0, reader.open(dir.write("in", c.bytes).c_str()));
    for (int i = 0; i < c.lines_read; i++)
      ASSERT_NE(nullptr, reader.read_line(nullptr));
    EXPECT_EQ(0, reader.back_line());
    EXPECT_EQ(c.count_after_back, reader.line_number());
    const char* line = reader.read_line(nullptr);
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(c.next, line);
    EXPECT_EQ(c.count_after_back + 1, reader.line_number());
  }
}

}  // namespace
