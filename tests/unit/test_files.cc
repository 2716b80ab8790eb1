/*
 * Gives each SCRATCH_DIR object a new folder of its own under the system's temporary folder and
 * removes it with its contents when the object dies.
 */
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace fs = std::filesystem;

SCRATCH_DIR::SCRATCH_DIR() {
  std::random_device random;
  for (;;) {
    fs::path candidate = fs::temp_directory_path() /
                         ("mavo-test-" + std::to_string(random()));
    // False means the folder already existed, so another number is drawn; other failures throw.
    if (fs::create_directory(candidate)) {
      root_ = candidate.string();
      break;
    }
  }
}

SCRATCH_DIR::~SCRATCH_DIR() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::string SCRATCH_DIR::path(const std::string& name) const {
  return (fs::path(root_) / name).string();
}

std::string SCRATCH_DIR::write(const std::string& name,
                              const std::string& bytes) const {
  std::string file = path(name);
  // The temporary stream closes at the end of this statement, so the data is flushed before the
  // path is returned.
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

std::string SCRATCH_DIR::read(const std::string& name) const {
  std::ifstream in(path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}
