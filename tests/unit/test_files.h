// Scratch folders and files for the tests that read and write real files.
#ifndef MAVO_TESTS_UNIT_TEST_FILES_H
#define MAVO_TESTS_UNIT_TEST_FILES_H

#include <string>

class SCRATCH_DIR {
 public:
  SCRATCH_DIR();
  ~SCRATCH_DIR();
  SCRATCH_DIR(const SCRATCH_DIR&) = delete;
  SCRATCH_DIR& operator=(const SCRATCH_DIR&) = delete;

  std::string path(const std::string& name) const;
  /// Writes BYTES as they stand to NAME and gives its path.
  std::string write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::string root_;
};

#endif  // MAVO_TESTS_UNIT_TEST_FILES_H
