#include "platform/dos_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

std::string write_through_layer(const ScratchDir& dir,
                                void (*fill)(DOSFILE*)) {
  DOSFILE* out = dos_open(dir.path("out").c_str(), "wt");
  EXPECT_NE(nullptr, out);
  fill(out);
  EXPECT_EQ(0, dos_close(out));
  return dir.read("out");
}

TEST(DosStreamWrite, EveryLineFeedBecomesCrLfAndNothingElseChanges) {
  ScratchDir dir;
  std::string bytes = write_through_layer(dir, [](DOSFILE* out) {
    dos_puts("rem\t[X]\n\nlone\rcr\n", out);
    dos_printf(out, "%s %06ld\n", "n", -5L);
    dos_puts("no line end", out);
  });
  EXPECT_EQ("rem\t[X]\r\n\r\nlone\rcr\r\nn -00005\r\nno line end", bytes);
}

TEST(DosStreamWrite, LongTextsAndLargeFilesArriveWhole) {
  ScratchDir dir;
  std::string bytes = write_through_layer(dir, [](DOSFILE* out) {
    std::string wide(3000, 'w');
    dos_printf(out, "%s\n", wide.c_str());
    for (int i = 0; i < 20000; i++)
      dos_printf(out, "line %05d\n", i);
  });
  std::string expected = std::string(3000, 'w') + "\r\n";
  char line[16];
  for (int i = 0; i < 20000; i++) {
    snprintf(line, sizeof line, "line %05d\r\n", i);
    expected += line;
  }
  EXPECT_EQ(expected, bytes);
}

TEST(DosStreamWrite, AnExistingFileIsEmptiedFirst) {
  ScratchDir dir;
  dir.write("out", std::string(100, 'x'));
  EXPECT_EQ("a\r\n", write_through_layer(dir, [](DOSFILE* out) {
              dos_puts("a\n", out);
            }));
}

TEST(DosStreamWrite, OpenFailuresGiveNull) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path("taken"));
  EXPECT_EQ(nullptr, dos_open(dir.path("taken").c_str(), "wt"));
  EXPECT_EQ(nullptr, dos_open(dir.path("missing/out").c_str(), "wt"));
  EXPECT_EQ(nullptr, dos_open(dir.path("missing").c_str(), "rt"));
  EXPECT_EQ(nullptr, dos_open(dir.path("x").c_str(), "w"));
}

TEST(DosStreamWrite, AFullDiskIsReportedByClose) {
  if (!std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full here";
  DOSFILE* out = dos_open("/dev/full", "wt");
  ASSERT_NE(nullptr, out);
  dos_puts("lost\n", out);
  EXPECT_EQ(-1, dos_close(out));
}

// Reads the whole file with line pieces of at most SIZE - 1 characters.
std::vector<std::string> read_pieces(const std::string& file, int size) {
  std::vector<std::string> pieces;
  DOSFILE* in = dos_open(file.c_str(), "rt");
  EXPECT_NE(nullptr, in);
  std::vector<char> buffer(static_cast<size_t>(size));
  while (char* line = dos_gets(buffer.data(), size, in))
    pieces.emplace_back(line);
  EXPECT_NE(0, dos_eof(in));
  dos_close(in);
  return pieces;
}

struct ReadCase {
  const char* what;
  std::string bytes;
  int size;
  std::vector<std::string> pieces;
};

TEST(DosStreamRead, CrIsDroppedAndCtrlZEndsTheData) {
  const ReadCase cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", 1024, {"ab\n", "cd\n"}},
      {"LF lines", "ab\ncd", 1024, {"ab\n", "cd"}},
      {"CR anywhere", "\ra\rb\r\r\n\r", 1024, {"ab\n"}},
      {"CR before the limit counts", "a\rb\rc\rd\r\n", 4, {"abc", "d\n"}},
      {"Ctrl-Z ends the data", "ab\ncd\x1A" "ef\ngh\n", 1024, {"ab\n", "cd"}},
      {"Ctrl-Z first", "\x1A" "ab\n", 1024, {}},
      {"empty file", "", 1024, {}},
      {"empty lines", "\n\r\n\n", 1024, {"\n", "\n", "\n"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    EXPECT_EQ(c.pieces, read_pieces(dir.write("in", c.bytes), c.size));
  }
}

TEST(DosStreamRead, ANulByteStaysInsideTheLine) {
  ScratchDir dir;
  DOSFILE* in = dos_open(dir.write("in", std::string("a\0b\nc", 5)).c_str(), "rt");
  char buffer[16];
  ASSERT_NE(nullptr, dos_gets(buffer, sizeof buffer, in));
  EXPECT_EQ(std::string("a\0b\n", 4), std::string(buffer, 4));
  EXPECT_STREQ("c", dos_gets(buffer, sizeof buffer, in));
  dos_close(in);
}

TEST(DosStreamRead, PositionsAreThoseOfTheFileItself) {
  ScratchDir dir;
  DOSFILE* in = dos_open(dir.write("in", "ab\r\ncd\r\nef").c_str(), "rt");
  char buffer[16];
  EXPECT_EQ(0, dos_tell(in));
  dos_gets(buffer, sizeof buffer, in);
  EXPECT_EQ(4, dos_tell(in));
  EXPECT_EQ('\r', dos_byte_at(in, 2));
  EXPECT_EQ(-1, dos_byte_at(in, 10));
  EXPECT_EQ(0, dos_seek(in, 4));
  EXPECT_STREQ("cd\n", dos_gets(buffer, sizeof buffer, in));
  EXPECT_STREQ("ef", dos_gets(buffer, sizeof buffer, in));
  EXPECT_NE(0, dos_eof(in));
  EXPECT_EQ(nullptr, dos_gets(buffer, sizeof buffer, in));
  EXPECT_EQ(0, dos_seek(in, 1));
  EXPECT_EQ(0, dos_eof(in));
  EXPECT_STREQ("b\n", dos_gets(buffer, sizeof buffer, in));
  EXPECT_EQ(-1, dos_seek(in, -1));
  dos_close(in);
}

// Lines of every length with CR, LF and Ctrl-Z at random places, read in
// pieces across the stream's block borders, must give back exactly the
// file's text less its CRs, up to the first Ctrl-Z.
TEST(DosStreamRead, PiecesAcrossBlockBordersAddUpToTheText) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 6; round++) {
    SCOPED_TRACE(round);
    std::string bytes;
    const char alphabet[] = "abc\r\r\n\n\n ";
    size_t length = 150000 + random() % 100000;
    while (bytes.size() < length) {
      if (random() % 50 == 0)
        bytes.append(random() % 3000, 'L');
      bytes += alphabet[random() % (sizeof alphabet - 1)];
    }
    if (round % 2)
      bytes[length - 1000] = 0x1A;
    std::string text;
    for (char c : bytes) {
      if (c == 0x1A)
        break;
      if (c != '\r')
        text += c;
    }
    ScratchDir dir;
    std::string file = dir.write("in", bytes);
    std::vector<std::string> pieces = read_pieces(file, 1024);
    std::string joined;
    for (size_t i = 0; i < pieces.size(); i++) {
      const std::string& piece = pieces[i];
      joined += piece;
      bool ends_line = !piece.empty() && piece.back() == '\n';
      ASSERT_TRUE(ends_line || piece.size() == 1023 || i + 1 == pieces.size())
          << "piece " << i << " is cut short";
      ASSERT_LE(piece.size(), 1023u);
    }
    EXPECT_EQ(text, joined);
  }
}

}  // namespace
