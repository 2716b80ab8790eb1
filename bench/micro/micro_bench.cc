// Micro-benchmarks: the line reader over a large listing, the parser on the
// 99-track benchmark listing, each writer into the null device, and a whole
// run in a scratch folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "driver/run.h"
#include "listing/listing_parser.h"
#include "listing/textfile.h"
#include "listing/track_table.h"
#include "platform/dos_stream.h"
#include "report/audio_track_report.h"
#include "report/clip_batch.h"
#include "report/cue_sheet.h"
#include "report/track_info_report.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
const char NULL_DEVICE[] = "NUL";
#else
const char NULL_DEVICE[] = "/dev/null";
#endif

// The large listing: the benchmark listing, then comment lines up to about
// this many bytes.
const size_t LARGE_LISTING_BYTES = 16 * 1024 * 1024;
const char COMMENT_LINE[] =
    "; padding comment line, the parser skips it like any other line\r\n";

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

const std::string& scratch_dir() {
  static const std::string dir = [] {
    std::random_device random;
    fs::path p = fs::temp_directory_path() /
                 ("mavo-micro-bench-" + std::to_string(random()));
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

// Made once per process, removed with the scratch folder at exit.
const std::string& large_listing() {
  static const std::string path = [] {
    std::string file = (fs::path(scratch_dir()) / "LARGE.TOC").string();
    std::ofstream out(file, std::ios::binary);
    std::string text = read_bytes(MAVO_BENCH_LISTING);
    while (text.size() < LARGE_LISTING_BYTES)
      text += COMMENT_LINE;
    out << text;
    return file;
  }();
  return path;
}

int16_t load_benchmark_listing() {
  return read_track_listing(MAVO_BENCH_LISTING);
}

void BM_DosReadLine(benchmark::State& state) {
  const std::string& file = large_listing();
  char line[TEXTFILE_LINE_SIZE];
  int64_t bytes = 0;
  for (auto _ : state) {
    DOSFILE* f = dos_open(file.c_str(), "rt");
    while (dos_read_line(line, sizeof line, f))
      benchmark::DoNotOptimize(line[0]);
    bytes += dos_tell(f);
    dos_close(f);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_DosReadLine)->Unit(benchmark::kMillisecond);

void BM_TextfileReadLine(benchmark::State& state) {
  const std::string& file = large_listing();
  int64_t bytes = 0;
  for (auto _ : state) {
    TEXTFILE reader;
    reader.open(file.c_str());
    while (const char* line = reader.read_line(nullptr))
      benchmark::DoNotOptimize(line[0]);
    bytes += reader.tell();
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_TextfileReadLine)->Unit(benchmark::kMillisecond);

void BM_ReadTrackListing(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(load_benchmark_listing());
}
BENCHMARK(BM_ReadTrackListing)->Unit(benchmark::kMicrosecond);

void BM_ReadTrackListingLarge(benchmark::State& state) {
  const std::string& file = large_listing();
  for (auto _ : state)
    benchmark::DoNotOptimize(read_track_listing(file.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_ReadTrackListingLarge)->Unit(benchmark::kMillisecond);

// Each writer writes its whole file into the null device per iteration.
template <typename Write>
void run_writer(benchmark::State& state, Write write) {
  const int16_t n = load_benchmark_listing();
  if (n <= 0) {
    state.SkipWithError("benchmark listing not readable");
    return;
  }
  for (auto _ : state) {
    DOSFILE* out = dos_open(NULL_DEVICE, "wt");
    write(out, n);
    dos_close(out);
  }
}

void BM_WriteTrackInfoReport(benchmark::State& state) {
  run_writer(state, [](DOSFILE* out, int16_t n) {
    benchmark::DoNotOptimize(write_track_info_report(out, n));
  });
}
BENCHMARK(BM_WriteTrackInfoReport)->Unit(benchmark::kMicrosecond);

void BM_WriteAudioTrackReport(benchmark::State& state) {
  run_writer(state, [](DOSFILE* out, int16_t n) {
    write_audio_track_report(out, n, 2);  // the disc's first audio track
  });
}
BENCHMARK(BM_WriteAudioTrackReport)->Unit(benchmark::kMicrosecond);

void BM_WriteCueSheet(benchmark::State& state) {
  run_writer(state, [](DOSFILE* out, int16_t n) { write_cue_sheet(out, n); });
}
BENCHMARK(BM_WriteCueSheet)->Unit(benchmark::kMicrosecond);

void BM_WriteClipBatch(benchmark::State& state) {
  run_writer(state, [](DOSFILE* out, int16_t n) { write_clip_batch(out, n); });
}
BENCHMARK(BM_WriteClipBatch)->Unit(benchmark::kMicrosecond);

// A whole run less the process: banner, parse, four files in a scratch
// folder.  Standard error goes to the null device from here on, so this one
// is registered last.
void BM_RunMavo(benchmark::State& state) {
  const std::string listing =
      (fs::path(scratch_dir()) / "DISC99.TOC").string();
  fs::copy_file(MAVO_BENCH_LISTING, listing,
                fs::copy_options::overwrite_existing);
  const char* argv[] = {"mavo", listing.c_str()};
  std::FILE* console = std::freopen(NULL_DEVICE, "w", stderr);
  for (auto _ : state)
    benchmark::DoNotOptimize(run_mavo(2, argv));
  if (!console)
    state.SkipWithError("standard error not redirected");
}
BENCHMARK(BM_RunMavo)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch_dir(), ignored);
  return 0;
}
