#include "driver/run.h"

#include "driver/output_file.h"
#include "listing/listing_parser.h"
#include "platform/dos_stream.h"
#include "platform/process.h"
#include "replace/replace_file.h"
#include "report/audio_track_report.h"
#include "report/clip_batch.h"
#include "report/cue_sheet.h"
#include "report/track_info_report.h"

namespace {

const char DEFAULT_LISTING[] = "NIRA.TOC";

// Both lines end with bold on; nothing switches it off again.
const char BANNER[] =
    "\033[33mMAVO DAO TOC ANALYZE TOOL Ver0.1 (C) 2026 MAVO authors"
    "\033[m\033[1m\n"
    "\033[36m https://mavo.example.org/ mavo@example.org\033[m\033[1m\n";

}  // namespace

EXIT_STATUS run_mavo(int argc, const char* const* argv) {
  prepare_process();
  dos_puts(BANNER, dos_stderr());
  const std::string listing = argc > 1 ? argv[1] : DEFAULT_LISTING;

  const int16_t n = read_track_listing(listing.c_str());
  if (n <= 0) {
    dos_printf(dos_stdout(), "FILE READ ERR [%s]\n", listing.c_str());
    return EXIT_READ_ERROR;
  }

  // Every output is in one folder, the one the first names.
  OUTPUT_FOLDER folder;
  open_output_folder(output_name(listing, "TRC").c_str(), listing.c_str(),
                     &folder);
  bool failed = false;
  auto note = [&failed](OUTPUT_RESULT result) {
    if (result == OUTPUT_FAILED)
      failed = true;
  };

  // The first audio track is found while the track info report is written:
  // without that report there is no audio track report either.
  int16_t first_audio = -1;
  note(write_output(folder, listing, "TRC", [&](DOSFILE* out) {
    first_audio = write_track_info_report(out, n);
  }));
  if (first_audio > 0) {
    note(write_output(folder, listing, "AUD", [&](DOSFILE* out) {
      write_audio_track_report(out, n, first_audio);
    }));
  }
  note(write_output(folder, listing, "CUE",
                    [&](DOSFILE* out) { write_cue_sheet(out, n); }));
  note(write_output(folder, listing, "BAT",
                    [&](DOSFILE* out) { write_clip_batch(out, n); }));
  return failed ? EXIT_WRITE_FAILED : EXIT_DONE;
}
