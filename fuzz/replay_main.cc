// Replays saved inputs through the fuzz target without libFuzzer, so that
// any build can run the corpus and the regression inputs.
//
//   mavo_listing_replay FILE_OR_FOLDER...
//
// A folder stands for every regular file in it but its notes (names ending
// in ".md").  Fails when no input was found, so that a missing corpus
// cannot pass for a clean one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void add_inputs(const std::filesystem::path& arg,
                std::vector<std::filesystem::path>& inputs) {
  if (!std::filesystem::is_directory(arg)) {
    inputs.push_back(arg);
    return;
  }
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(arg))
    if (entry.is_regular_file() && entry.path().extension() != ".md")
      found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  inputs.insert(inputs.end(), found.begin(), found.end());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; i++)
    add_inputs(argv[i], inputs);
  if (inputs.empty()) {
    fprintf(stderr, "mavo_listing_replay: no inputs\n");
    return 1;
  }
  for (const auto& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      fprintf(stderr, "mavo_listing_replay: cannot read %s\n", input.c_str());
      return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    printf("replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
    fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()),
                           bytes.size());
  }
  printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
