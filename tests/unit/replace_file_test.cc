#include "platform/replace_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace {

size_t files_in(const SCRATCH_DIR& dir) {
  size_t n = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(dir.path("")))
    if (entry.is_regular_file())
      n++;
  return n;
}

// Writes TEXT as NAME's new text; WRITTEN says how the writing went.
bool replace(const std::string& name, const std::string& text, bool written) {
  FILE_REPLACEMENT r;
  FILE* fp = begin_replacement(name.c_str(), &r);
  EXPECT_NE(nullptr, fp);
  if (!fp)
    return false;
  fwrite(text.data(), 1, text.size(), fp);
  fclose(fp);
  return end_replacement(&r, written);
}

// The old text stays until the new one is complete: a failed write leaves
// it, and no temporary file either.
TEST(ReplaceFile, TheOldTextGivesWayOnlyToACompleteNewOne) {
  struct Case {
    bool written;
    bool replaced;
    const char* left;
  } cases[] = {
      {true, true, "new"},
      {false, false, "old, longer than the new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written ? "written" : "failed");
    SCRATCH_DIR dir;
    const std::string out = dir.write("DISC.TRC", "old, longer than the new");
    EXPECT_EQ(c.replaced, replace(out, "new", c.written));
    EXPECT_EQ(c.left, dir.read("DISC.TRC"));
    EXPECT_EQ(1u, files_in(dir));
  }
}

// A run killed on the way may leave its temporary file; a later run of the
// same process id steps over it and leaves it alone.
TEST(ReplaceFile, ALeftoverTemporaryFileOfThisProcessIdIsLeftAlone) {
  SCRATCH_DIR dir;
  const std::string out = dir.write("DISC.CUE", "old");
  const std::string leftover = temporary_name("DISC.CUE", 0);
  dir.write(leftover, "left by a killed run");
  EXPECT_TRUE(replace(out, "new", true));
  EXPECT_EQ("new", dir.read("DISC.CUE"));
  EXPECT_EQ("left by a killed run", dir.read(leftover));
  EXPECT_EQ(2u, files_in(dir));
}

TEST(ReplaceFile, ADirectoryIsNeverWritten) {
  SCRATCH_DIR dir;
  std::filesystem::create_directory(dir.path("DISC.BAT"));
  FILE_REPLACEMENT r;
  EXPECT_EQ(nullptr, begin_replacement(dir.path("DISC.BAT").c_str(), &r));
  EXPECT_EQ(0u, files_in(dir));
}

}  // namespace
