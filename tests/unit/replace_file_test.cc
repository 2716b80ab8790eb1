#include "replace/replace_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "platform/device_name.h"
#include "platform/file_identity.h"
#include "test_files.h"

namespace {

size_t files_in(const SCRATCH_DIR& dir) {
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path("")))
    if (entry.is_regular_file())
      n++;
  return n;
}

// Writes TEXT as NAME's new text, beside LISTING; WRITTEN says how the
// writing went.  False when NAME was not opened, or the text not put in
// place.
bool replace(const std::string& name, const std::string& text, bool written,
             const std::string& listing = "") {
  OUTPUT_FOLDER folder;
  open_output_folder(name.c_str(), listing.c_str(), &folder);
  FILE_REPLACEMENT r;
  FILE* fp = begin_replacement(folder, name.c_str(), &r);
  if (!fp)
    return false;
  fwrite(text.data(), 1, text.size(), fp);
  return end_replacement(&r, fp, written);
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

// A run killed on the way may leave its temporary file; later runs step
// over such files and leave them alone.
TEST(ReplaceFile, LeftoverTemporaryFilesAreLeftAlone) {
  SCRATCH_DIR dir;
  const std::string out = dir.write("DISC.CUE", "old");
  const std::string leftovers[] = {temporary_name("DISC.CUE"), temporary_name("DISC.CUE")};
  for (const std::string& leftover : leftovers)
    dir.write(leftover, "left by a killed run");
  EXPECT_TRUE(replace(out, "new", true));
  EXPECT_EQ("new", dir.read("DISC.CUE"));
  for (const std::string& leftover : leftovers)
    EXPECT_EQ("left by a killed run", dir.read(leftover));
  EXPECT_EQ(3u, files_in(dir));
}

// Neither a directory nor the listing itself, under its own name or another
// one, is ever written.
TEST(ReplaceFile, ADirectoryOrTheListingIsNeverWritten) {
  SCRATCH_DIR dir;
  std::filesystem::create_directory(dir.path("DISC.BAT"));
  const std::string listing = dir.write("DISC.TOC", "listing");
  EXPECT_FALSE(replace(dir.path("DISC.BAT"), "new", true, listing));
  EXPECT_FALSE(replace(listing, "new", true, listing));
  EXPECT_EQ("listing", dir.read("DISC.TOC"));
  std::error_code linked;
  std::filesystem::create_hard_link(listing, dir.path("DISC.CUE"), linked);
  if (!linked) {
    EXPECT_FALSE(replace(dir.path("DISC.CUE"), "new", true, listing));
    EXPECT_EQ("listing", dir.read("DISC.TOC"));
  }
  EXPECT_EQ(linked ? 1u : 2u, files_in(dir));
}

// Hidden, beside the output, within the system's limit of a name (and on
// Windows of a path) however long the output's name; and never foreseeable:
// no two alike.
TEST(ReplaceFile, TemporaryNamesAreHiddenBesideTheOutputAndUnforeseeable) {
#if defined(_WIN32)
  const size_t name_max = 255, path_max = 259;
#else
  const size_t name_max = NAME_MAX, path_max = 0;
#endif
  const std::string long_name(251, 'L');
  const std::string long_folder(path_max ? path_max - 20 : 4080, 'F');
  struct Case {
    std::string output;
    std::string folder;  // of the temporary file, the output's
    std::string start;   // of the temporary file's own name
  } cases[] = {
      {"DISC.TRC", "", ".DISC.TRC."},
      {"CD/DISC.TRC", "CD/", ".DISC.TRC."},
      {"/a/b/disc.CUE", "/a/b/", ".disc.CUE."},
      {long_name, "", "." + long_name.substr(0, name_max - 8) + "."},
      {long_folder + "/DISC.TRC", long_folder + "/", path_max ? "." : ".DISC.TRC."},
      {long_folder + "/" + long_name, long_folder + "/", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 40));
    std::set<std::string> seen;
    for (int i = 0; i < 20; i++) {
      const std::string t = temporary_name(c.output);
      ASSERT_EQ(c.folder, t.substr(0, c.folder.size()));
      const std::string own = t.substr(c.folder.size());
      EXPECT_EQ(c.start, own.substr(0, c.start.size()));
      EXPECT_EQ(std::string::npos, own.find('/'));
      EXPECT_LE(own.size(), name_max);
      if (path_max) {
        EXPECT_LE(t.size(), path_max);
      }
      seen.insert(t);
    }
    EXPECT_EQ(20u, seen.size());
  }
}

TEST(DeviceName, WindowsDevicesWhateverTheirCaseAndExtension) {
  struct Case {
    const char* path;
    bool device;
  } cases[] = {
      {"AUX.TOC", true},
      {"aux.toc", true},
      {"CON", true},
      {"C:\\CD\\COM1.TRC", true},
      {"CD/lpt9.x.y", true},
      {"NUL .TOC", true},
      {"prn", true},
      {"COM0.TOC", false},
      {"COM10.TOC", false},
      {"AUXX.TOC", false},
      {"AUX/DISC.TOC", false},
      {"DISC.AUX", false},
      {"", false},
      {"LPT", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.device, is_device_name(c.path));
  }
}

TEST(FileIdentity, OneFileOnlyWhenBothNamesExistAndAreOne) {
  SCRATCH_DIR dir;
  const std::string listing = dir.write("DISC.TOC", "listing");
  const std::string other = dir.write("DISC.TRC", "listing");
  EXPECT_TRUE(same_file(listing.c_str(), listing.c_str()));
  EXPECT_FALSE(same_file(listing.c_str(), other.c_str()));
  EXPECT_FALSE(same_file(listing.c_str(), dir.path("DISC.CUE").c_str()));
  EXPECT_FALSE(same_file(dir.path("DISC.CUE").c_str(), listing.c_str()));
  std::error_code linked;
  std::filesystem::create_hard_link(listing, dir.path("DISC.BAT"), linked);
  if (linked)
    GTEST_SKIP() << "no hard links here (the web build's file system)";
  EXPECT_TRUE(same_file(listing.c_str(), dir.path("DISC.BAT").c_str()));
}

#if !defined(_WIN32)
// Two files of one inode number on two file systems (the roots of /proc
// and /sys, say) are two files.
TEST(FileIdentity, OneInodeNumberOnTwoFileSystemsIsTwoFiles) {
  struct stat a;
  struct stat b;
  if (stat("/proc", &a) != 0 || stat("/sys", &b) != 0 || a.st_ino != b.st_ino ||
      a.st_dev == b.st_dev)
    GTEST_SKIP() << "no two file systems here whose roots share an inode number";
  EXPECT_FALSE(same_file("/proc", "/sys"));
}
#endif

// A file is its volume and its index together, whatever the machine has
// mounted: one index on two volumes is two files, as two indexes on one
// volume are; a name that led to no file is no file.
TEST(FileIdentity, AFileIsItsVolumeAndIndexTogether) {
  const auto id = [](unsigned long long volume, unsigned long long index) {
    FILE_ID f;
    f.known = true;
    f.volume = volume;
    f.index = index;
    return f;
  };
  struct Case {
    FILE_ID a;
    FILE_ID b;
    bool same;
  } cases[] = {
      {id(2049, 131), id(2049, 131), true},  {id(2049, 131), id(2050, 131), false},
      {id(2049, 131), id(2049, 132), false}, {id(0, 0), FILE_ID(), false},
      {FILE_ID(), FILE_ID(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a.volume) + ":" + std::to_string(c.a.index) + " and " +
                 std::to_string(c.b.volume) + ":" + std::to_string(c.b.index));
    EXPECT_EQ(c.same, same_file(c.a, c.b));
    EXPECT_EQ(c.same, same_file(c.b, c.a));
  }
#if !defined(_WIN32)
  // As a stat describes them: one inode number on two devices.
  struct stat first = {};
  struct stat second = {};
  first.st_dev = 2049;
  second.st_dev = 2050;
  first.st_ino = second.st_ino = 131;
  EXPECT_FALSE(same_file(file_id_of(first), file_id_of(second)));
  second.st_dev = first.st_dev;
  EXPECT_TRUE(same_file(file_id_of(first), file_id_of(second)));
#endif
}

}  // namespace
