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

struct Piece {
  std::string text;
  int64_t end;  // the stream's position after it
  bool eof;     // the end-of-file indicator after it
  bool operator==(const Piece& o) const {
    return text == o.text && end == o.end && eof == o.eof;
  }
};

// The reader's rules one byte at a time: CRs are dropped, a piece ends after
// its LF or once it holds ROOM characters, and the data ends at the end of
// the file or in front of the first Ctrl-Z.  A piece cut by the end of the
// data sets the end-of-file indicator, and so does one that took every byte
// up to a Ctrl-Z, however full it is.
std::vector<Piece> model_pieces(const std::string& bytes, size_t room) {
  std::vector<Piece> pieces;
  size_t pos = 0;
  for (;;) {
    std::string text;
    while (pos < bytes.size() && text.size() < room && bytes[pos] != 0x1A) {
      char c = bytes[pos++];
      if (c == '\r')
        continue;
      text += c;
      if (c == '\n')
        break;
    }
    if (text.empty())
      return pieces;
    const bool eof =
        text.back() != '\n' &&
        ((pos < bytes.size() && bytes[pos] == 0x1A) ||
         (pos == bytes.size() && text.size() < room));
    pieces.push_back({text, static_cast<int64_t>(pos), eof});
  }
}

// Lines of every length with CR, LF and Ctrl-Z at random places, read in
// pieces across the stream's block borders, must give the model's pieces
// and leave the stream where the model does after each of them, its
// end-of-file indicator included.
TEST(DosStreamRead, PiecesAcrossBlockBordersFollowTheModel) {
  std::mt19937 random(20261220);
  for (int round = 0; round < 8; round++) {
    SCOPED_TRACE(round);
    std::string bytes;
    // Mostly DOS lines, with stray CRs, bare LFs and CR runs among them.
    const char* const parts[] = {"abc", "\r\n", "\r\n", "\r\n", "\n",
                                 "\r", "\r\r", " ", "x\r\n"};
    size_t length = 150000 + random() % 100000;
    while (bytes.size() < length) {
      if (random() % 50 == 0)
        bytes.append(random() % 3000, 'L');
      bytes += parts[random() % (sizeof parts / sizeof parts[0])];
    }
    if (round % 2)
      bytes[length - 1000] = 0x1A;
    const int size = round < 6 ? 1024 : 2 + static_cast<int>(random() % 8);
    ScratchDir dir;
    DOSFILE* in = dos_open(dir.write("in", bytes).c_str(), "rt");
    ASSERT_NE(nullptr, in);
    std::vector<Piece> pieces;
    std::vector<char> buffer(static_cast<size_t>(size));
    while (char* line = dos_gets(buffer.data(), size, in))
      pieces.push_back({line, dos_tell(in), dos_eof(in) != 0});
    EXPECT_NE(0, dos_eof(in));
    dos_close(in);
    EXPECT_TRUE(pieces == model_pieces(bytes, static_cast<size_t>(size - 1)));
  }
}

}  // namespace
