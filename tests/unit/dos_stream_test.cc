#include "platform/dos_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_files.h"

namespace {

std::string write_through_layer(const SCRATCH_DIR& dir,
                                void (*fill)(DOSFILE*)) {
  DOSFILE* out = dos_open(dir.path("out").c_str(), "wt");
  EXPECT_NE(nullptr, out);
  fill(out);
  EXPECT_EQ(0, dos_close(out));
  return dir.read("out");
}

TEST(DosStreamWrite, EveryLineFeedBecomesCrLfAndNothingElseChanges) {
  SCRATCH_DIR dir;
  std::string bytes = write_through_layer(dir, [](DOSFILE* out) {
    dos_puts("rem\t[X]\n\nlone\rcr\n", out);
    dos_printf(out, "%s %06ld\n", "n", -5L);
    dos_puts("no line end", out);
  });
  EXPECT_EQ("rem\t[X]\r\n\r\nlone\rcr\r\nn -00005\r\nno line end", bytes);
}

TEST(DosStreamWrite, LongTextsAndLargeFilesArriveWhole) {
  SCRATCH_DIR dir;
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

// A text longer than the stream's 64 KiB buffer goes out in one write of its
// own, after whatever the buffer held, and before what follows it.
TEST(DosStreamWrite, ATextLongerThanTheBufferKeepsItsPlace) {
  SCRATCH_DIR dir;
  std::string bytes = write_through_layer(dir, [](DOSFILE* out) {
    std::string wide(100 * 1024, 'w');
    wide[0] = 'a';
    wide.back() = 'z';
    dos_puts("head\n", out);
    dos_printf(out, "[%s]\n", wide.c_str());
    dos_puts(("<" + wide + ">").c_str(), out);
    dos_puts("tail\n", out);
  });
  std::string wide(100 * 1024, 'w');
  wide[0] = 'a';
  wide.back() = 'z';
  EXPECT_EQ("head\r\n[" + wide + "]\r\n<" + wide + ">tail\r\n", bytes);
}

// Formatted texts of either side of the 512 characters that are formatted
// in place; a longer one is formatted again into a text of its size.
TEST(DosStreamWrite, FormattedTextsAroundTheLocalAreaArriveWhole) {
  for (size_t length : {510u, 511u, 512u, 513u}) {
    SCOPED_TRACE(length);
    SCRATCH_DIR dir;
    DOSFILE* out = dos_open(dir.path("out").c_str(), "wt");
    ASSERT_NE(nullptr, out);
    std::string text(length - 2, 'm');
    EXPECT_EQ(static_cast<int>(length), dos_printf(out, "<%s>", text.c_str()));
    EXPECT_EQ(0, dos_close(out));
    EXPECT_EQ("<" + text + ">", dir.read("out"));
  }
}

TEST(DosStreamWrite, AnExistingFileIsEmptiedFirst) {
  SCRATCH_DIR dir;
  dir.write("out", std::string(100, 'x'));
  EXPECT_EQ("a\r\n", write_through_layer(dir, [](DOSFILE* out) {
              dos_puts("a\n", out);
            }));
}

TEST(DosStreamWrite, OpenFailuresGiveNull) {
  SCRATCH_DIR dir;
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

// A stream handed over stays its owner's: it gets every byte, CR LF and
// all, and is still open after the DOS stream's close, for the owner's own
// last steps (a sync, a rename).
TEST(DosStreamWrite, AHandedStreamStaysOpenForItsOwner) {
  SCRATCH_DIR dir;
  FILE* fp = fopen(dir.path("out").c_str(), "wb");
  ASSERT_NE(nullptr, fp);
  DOSFILE* out = dos_write_to(fp);
  ASSERT_NE(nullptr, out);
  dos_puts("one\ntwo\n", out);
  EXPECT_EQ(0, dos_close(out));
  EXPECT_LE(0, fputs("more", fp));
  EXPECT_EQ(0, fclose(fp));
  EXPECT_EQ("one\r\ntwo\r\nmore", dir.read("out"));
}

// Reads the whole file with line pieces of at most SIZE - 1 characters.
std::vector<std::string> read_pieces(const std::string& file, int size) {
  std::vector<std::string> pieces;
  DOSFILE* in = dos_open(file.c_str(), "rt");
  EXPECT_NE(nullptr, in);
  std::vector<char> buffer(static_cast<size_t>(size));
  while (size_t n = dos_read_line(buffer.data(), size, in))
    pieces.emplace_back(buffer.data(), n);
  EXPECT_NE(0, dos_eof(in));
  EXPECT_EQ(0, dos_close(in));
  return pieces;
}

struct READ_CASE {
  const char* what;
  std::string bytes;
  int size;
  std::vector<std::string> pieces;
};

TEST(DosStreamRead, CrIsDroppedAndCtrlZEndsTheData) {
  const READ_CASE cases[] = {
      {"CR LF lines", "ab\r\ncd\r\n", 1024, {"ab\n", "cd\n"}},
      {"LF lines", "ab\ncd", 1024, {"ab\n", "cd"}},
      {"CR anywhere", "\ra\rb\r\r\n\r", 1024, {"ab\n"}},
      {"CR before the limit counts", "a\rb\rc\rd\r\n", 4, {"abc", "d\n"}},
      {"CRs carry the LF past a piece's first look", "a\r\r\r\r\rb\n", 4, {"ab\n"}},
      {"LF right after a full piece", "abc\nd", 4, {"abc", "\n", "d"}},
      {"Ctrl-Z ends the data", "ab\ncd\x1A" "ef\ngh\n", 1024, {"ab\n", "cd"}},
      {"Ctrl-Z first", "\x1A" "ab\n", 1024, {}},
      {"empty file", "", 1024, {}},
      {"empty lines", "\n\r\n\n", 1024, {"\n", "\n", "\n"}},
  };
  for (const READ_CASE& c : cases) {
    SCOPED_TRACE(c.what);
    SCRATCH_DIR dir;
    EXPECT_EQ(c.pieces, read_pieces(dir.write("in", c.bytes), c.size));
  }
}

// The next piece of at most 15 characters; "(none)" when nothing was read.
std::string next_piece(DOSFILE* in) {
  char buffer[16];
  size_t n = dos_read_line(buffer, sizeof buffer, in);
  if (n == 0)
    return "(none)";
  EXPECT_EQ('\0', buffer[n]);
  return std::string(buffer, n);
}

TEST(DosStreamRead, ANulByteStaysInsideTheLine) {
  SCRATCH_DIR dir;
  DOSFILE* in = dos_open(dir.write("in", std::string("a\0b\nc", 5)).c_str(), "rt");
  EXPECT_EQ(std::string("a\0b\n", 4), next_piece(in));
  EXPECT_EQ("c", next_piece(in));
  dos_close(in);
}

TEST(DosStreamRead, PositionsAreThoseOfTheFileItself) {
  SCRATCH_DIR dir;
  DOSFILE* in = dos_open(dir.write("in", "ab\r\ncd\r\nef").c_str(), "rt");
  EXPECT_EQ(0, dos_tell(in));
  next_piece(in);
  EXPECT_EQ(4, dos_tell(in));
  EXPECT_EQ('\r', dos_byte_at(in, 2));
  EXPECT_EQ(-1, dos_byte_at(in, 10));
  EXPECT_EQ(0, dos_seek(in, 4));
  EXPECT_EQ("cd\n", next_piece(in));
  EXPECT_EQ("ef", next_piece(in));
  EXPECT_NE(0, dos_eof(in));
  EXPECT_EQ("(none)", next_piece(in));
  EXPECT_EQ(0, dos_seek(in, 1));
  EXPECT_EQ(0, dos_eof(in));
  EXPECT_EQ("b\n", next_piece(in));
  EXPECT_EQ(-1, dos_seek(in, -1));
  EXPECT_EQ(0, dos_close(in));
}

// Bytes far from the block held, each side of the 64 KiB borders, in an
// order that makes every look-up load another block.
TEST(DosStreamRead, ByteAtAnyPositionOfALargeFile) {
  std::string bytes(200000, '.');
  const int64_t positions[] = {199999, 131072, 131071, 65537, 65536, 65535, 1,
                               0, 65536, 131072, 70000, 196607, 196608};
  for (int64_t p : positions)
    bytes[static_cast<size_t>(p)] = static_cast<char>('a' + p % 26);
  SCRATCH_DIR dir;
  DOSFILE* in = dos_open(dir.write("in", bytes).c_str(), "rt");
  ASSERT_NE(nullptr, in);
  for (int64_t p : positions) {
    SCOPED_TRACE(p);
    EXPECT_EQ('a' + p % 26, dos_byte_at(in, p));
  }
  EXPECT_EQ(-1, dos_byte_at(in, 200000));
  EXPECT_EQ(0, dos_seek(in, 65530));
  // 65535 and 65536 hold the letters p and q.
  EXPECT_EQ(".....pq", next_piece(in).substr(0, 7));
  EXPECT_EQ(0, dos_close(in));
}

struct PIECE {
  std::string text;
  int64_t end;  // the stream's position after it
  bool eof;     // the end-of-file indicator after it
  bool operator==(const PIECE& o) const {
    return text == o.text && end == o.end && eof == o.eof;
  }
};

std::string describe(const std::vector<PIECE>& pieces, size_t i) {
  if (i >= pieces.size())
    return "no piece";
  const PIECE& p = pieces[i];
  std::string text = p.text.size() > 40 ? p.text.substr(0, 40) + "..." : p.text;
  return "\"" + text + "\" (" + std::to_string(p.text.size()) +
         " characters) ending at " + std::to_string(p.end) +
         (p.eof ? ", end-of-file set" : "");
}

// Reports the first piece that differs, not two vectors of thousands.
void expect_same_pieces(const std::vector<PIECE>& want,
                        const std::vector<PIECE>& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i])
    i++;
  if (i < want.size() || i < got.size())
    ADD_FAILURE() << "piece " << i << " (of " << want.size() << " expected, "
                  << got.size() << " read): expected " << describe(want, i)
                  << ", read " << describe(got, i);
}

// The reader's rules one byte at a time: CRs are dropped, a piece ends after
// its LF or once it holds ROOM characters, and the data ends at the end of
// the file or in front of the first Ctrl-Z.  A piece cut by the end of the
// data sets the end-of-file indicator, and so does one that took every byte
// up to a Ctrl-Z, however full it is.
std::vector<PIECE> model_pieces(const std::string& bytes, size_t room) {
  std::vector<PIECE> pieces;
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

// Reads BYTES in pieces of at most SIZE - 1 characters and compares each
// piece, the position after it and the end-of-file indicator with the model.
void expect_model_pieces(const std::string& bytes, int size) {
  SCRATCH_DIR dir;
  DOSFILE* in = dos_open(dir.write("in", bytes).c_str(), "rt");
  ASSERT_NE(nullptr, in);
  std::vector<PIECE> pieces;
  std::vector<char> buffer(static_cast<size_t>(size));
  while (size_t n = dos_read_line(buffer.data(), size, in))
    pieces.push_back({std::string(buffer.data(), n), dos_tell(in),
                      dos_eof(in) != 0});
  EXPECT_NE(0, dos_eof(in));
  EXPECT_EQ(0, dos_close(in));
  expect_same_pieces(model_pieces(bytes, static_cast<size_t>(size - 1)), pieces);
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
    expect_model_pieces(bytes, size);
  }
}

// The ends of the data that random bytes reach only by chance: a piece that
// is full just where the data ends, or a Ctrl-Z right behind it, inside a
// block and at a block's border.
TEST(DosStreamRead, FullPiecesAtTheEndOfTheDataFollowTheModel) {
  // Lines up to the byte before the last K of the first 64 KiB block.
  auto lines_before_last = [](size_t k) {
    return std::string(64 * 1024 - k - 1, 'b') + "\n";
  };
  const struct {
    const char* what;
    std::string bytes;
    int size;
  } cases[] = {
      {"a full piece, then Ctrl-Z", "abcdefg\x1A" "hi\n", 8},
      {"a full piece after CRs, then Ctrl-Z", "ab\r\rcdefg\r\x1A" "hi\n", 8},
      {"a full piece, then the end of the file", "abcdefg", 8},
      {"a full piece, then LF and Ctrl-Z", "abcdefg\n\x1A", 8},
      {"a full line of 1023, then Ctrl-Z",
       std::string(1023, 'x') + "\x1A" "\r\n", 1024},
      {"a full piece at a block's end, then Ctrl-Z",
       lines_before_last(1023) + std::string(1023, 'c') + "\x1A" "zz\n", 1024},
      {"a full piece at the file's end, on a block's border",
       lines_before_last(1023) + std::string(1023, 'c'), 1024},
      {"a short piece at a block's end, then Ctrl-Z",
       lines_before_last(500) + std::string(500, 'c') + "\x1A" "zz\n", 1024},
      {"a full piece ending in LF at a block's end, then Ctrl-Z",
       lines_before_last(1023) + std::string(1022, 'c') + "\n\x1A" "zz\n", 1024},
      {"a full piece at a block's end, then one byte",
       lines_before_last(1023) + std::string(1023, 'c') + "d", 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_model_pieces(c.bytes, c.size);
  }
}

}  // namespace
