// Fuzz target: one whole run of the tool on arbitrary bytes as the listing.
//
// The bytes become DISC.TOC in a scratch folder of this process's own; the
// tool runs in-process on it, and what it leaves is checked against what
// must hold for any listing.  Any broken rule aborts, so that libFuzzer
// keeps the input; the sanitizers catch the rest.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/run.h"
#include "listing/listing_parser.h"
#include "listing/track_table.h"

namespace {

const char LISTING_NAME[] = "DISC.TOC";
const char* const OUTPUT_EXTENSIONS[] = {"TRC", "AUD", "CUE", "BAT"};

// Lines each report writes besides its rows: the track info report has
// three heading lines, the lead-out row and a blank line; the audio track
// report three heading lines and a blank line; the clip batch its rem line
// and a blank line.
const size_t TRACK_INFO_FIXED_LINES = 5;
const size_t AUDIO_FIXED_LINES = 4;
const size_t CLIP_BATCH_FIXED_LINES = 2;

std::string scratch_root;

void remove_scratch() {
  std::error_code error;
  std::filesystem::remove_all(scratch_root, error);
}

[[noreturn]] void broken(const std::string& rule) {
  fprintf(stderr, "mavo fuzz: %s\n", rule.c_str());
  abort();
}

void setup_once() {
  if (!scratch_root.empty())
    return;
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") +
                        "/mavo-fuzz.XXXXXX";
  if (!mkdtemp(&pattern[0]))
    broken("cannot make a scratch folder " + pattern);
  scratch_root = pattern;
  atexit(remove_scratch);
  // libFuzzer's -close_fd_mask closes the standard output; the runs need a
  // descriptor 1 to redirect and restore.
  if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 ||
        (null_fd != STDOUT_FILENO && dup2(null_fd, STDOUT_FILENO) < 0))
      broken("cannot open /dev/null as the standard output");
    if (null_fd != STDOUT_FILENO)
      close(null_fd);
  }
}

std::string path_of(const std::string& name) {
  return scratch_root + "/" + name;
}

std::string output_path(const char* extension) {
  return path_of(std::string("DISC.") + extension);
}

bool exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void write_all(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0)
    broken("cannot write the listing " + path);
}

// Every line ends in CR LF, every CR starts a line end, the last line is
// complete and no NUL byte is written.  Gives the number of lines.
size_t check_dos_text(const std::string& what, const std::string& text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\0')
      broken(what + ": NUL byte at " + std::to_string(i));
    if (c == '\n' && (i == 0 || text[i - 1] != '\r'))
      broken(what + ": bare LF at " + std::to_string(i));
    if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
      broken(what + ": bare CR at " + std::to_string(i));
    if (c == '\n')
      lines++;
  }
  if (!text.empty() && text.back() != '\n')
    broken(what + ": last line without its end");
  return lines;
}

size_t count_lines_starting(const std::string& text, const char* prefix) {
  size_t count = 0;
  const size_t length = strlen(prefix);
  for (size_t start = 0; start < text.size();) {
    if (text.compare(start, length, prefix) == 0)
      count++;
    size_t lf = text.find('\n', start);
    if (lf == std::string::npos)
      break;
    start = lf + 1;
  }
  return count;
}

void expect_lines(const std::string& what, size_t got, size_t expected) {
  if (got != expected)
    broken(what + ": " + std::to_string(got) + " lines, expected " +
           std::to_string(expected));
}

// Runs the tool on the listing with its standard output going to CONSOLE.
int run_with_console(const std::string& listing, const std::string& console) {
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (saved < 0 || fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
    broken("cannot redirect the console to " + console);
  close(fd);

  const char* argv[] = {"mavo", listing.c_str(), nullptr};
  int status = run_mavo(2, argv);

  fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  return status;
}

// The counts that the tables give for tracks 1 to N and the lead-out slot
// N + 1: runs of like tracks begin wherever the type changes.
struct TABLE_COUNTS {
  size_t audio_tracks = 0;
  size_t file_lines = 0;    // cue sheet: one per run among tracks 1 to N
  size_t kestal_lines = 0;  // clip batch: one per run that the next slot ends
};

TABLE_COUNTS count_table(int16_t n) {
  TABLE_COUNTS counts;
  counts.file_lines = 1;
  for (int i = 1; i <= n + 1; i++) {
    if (i <= n && track_table[i].type == TYPE_AUDIO)
      counts.audio_tracks++;
    if (i >= 2 && track_table[i].type != track_table[i - 1].type) {
      counts.kestal_lines++;
      if (i <= n)
        counts.file_lines++;
    }
  }
  return counts;
}

bool same_slot(const TRACKREC& a, const TRACKREC& b) {
  return a.trk == b.trk && a.type == b.type && a.mm == b.mm && a.ss == b.ss &&
         a.ff == b.ff && a.lba == b.lba;
}

void check_run(const uint8_t* data, size_t size) {
  const std::string listing = path_of(LISTING_NAME);
  const std::string console = path_of("console");
  for (const char* extension : OUTPUT_EXTENSIONS) {
    std::error_code error;
    std::filesystem::remove(output_path(extension), error);
  }
  write_all(listing, data, size);

  const int16_t n = read_track_listing(listing.c_str());
  if (n < -1 || n > 99)
    broken("read_track_listing gave " + std::to_string(n));
  TRACKREC parsed[TRACK_SLOTS];
  memcpy(parsed, track_table, sizeof parsed);

  const int status = run_with_console(listing, console);
  for (int i = 0; i < TRACK_SLOTS; i++)
    if (!same_slot(parsed[i], track_table[i]))
      broken("a second reading filled slot " + std::to_string(i) + " anew");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (read_all(listing) != bytes)
    broken("the listing was changed");
  const std::string said = read_all(console);

  if (n <= 0) {
    if (status != EXIT_READ_ERROR)
      broken("no tracks, but exit status " + std::to_string(status));
    if (said != "FILE READ ERR [" + listing + "]\r\n")
      broken("no tracks, but the console said: " + said);
    for (const char* extension : OUTPUT_EXTENSIONS)
      if (exists(output_path(extension)))
        broken(std::string("no tracks, but a .") + extension + " was written");
    return;
  }

  // Every output can be created in the scratch folder, so nothing fails.
  if (status != EXIT_DONE)
    broken(std::to_string(n) + " tracks, but exit status " +
           std::to_string(status));
  if (!said.empty())
    broken("tracks, but the console said: " + said);

  const TABLE_COUNTS counts = count_table(n);
  const size_t tracks = static_cast<size_t>(n);
  const std::string trc = read_all(output_path("TRC"));
  expect_lines(".TRC", check_dos_text(".TRC", trc),
               TRACK_INFO_FIXED_LINES + tracks);

  const bool aud_written = exists(output_path("AUD"));
  if (aud_written != (counts.audio_tracks > 0))
    broken(".AUD written: " + std::to_string(aud_written) + ", audio tracks: " +
           std::to_string(counts.audio_tracks));
  if (aud_written) {
    const std::string aud = read_all(output_path("AUD"));
    expect_lines(".AUD", check_dos_text(".AUD", aud),
                 AUDIO_FIXED_LINES + counts.audio_tracks);
  }

  const std::string cue = read_all(output_path("CUE"));
  check_dos_text(".CUE", cue);
  expect_lines(".CUE FILE", count_lines_starting(cue, "FILE "),
               counts.file_lines);
  expect_lines(".CUE TRACK", count_lines_starting(cue, "  TRACK "), tracks);

  const std::string bat = read_all(output_path("BAT"));
  const size_t bat_lines = check_dos_text(".BAT", bat);
  expect_lines(".BAT KESTAL", count_lines_starting(bat, "KESTAL "),
               counts.kestal_lines);
  expect_lines(".BAT", bat_lines, CLIP_BATCH_FIXED_LINES + counts.kestal_lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  check_run(data, size);
  return 0;
}
