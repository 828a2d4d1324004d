// ida2tiff: writes IDA images as GeoTIFF or Cloud-Optimized GeoTIFF files
// that any GIS opens with their grid, coordinate system, missing value and
// scaling.
//
//   ida2tiff [--cog] [--values raw|physical] [--compress deflate|lzw|none]
//            [--to EPSG:4326|EPSG:3857 [--resampling nearest|bilinear|average|mode]]
//            [-j N] [--json] [-q] (-o OUT.tif | --output-dir DIR) INPUT...
//
// Each file is written on its own: one file's failure does not stop the
// others. Exit status 0 when every file was written, 1 when any failed, 2
// for a usage error; an interruption says how many files were finished.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/command_line.h"
#include "support/interruption.h"
#include "support/job_runner.h"
#include "support/json_text.h"
#include "support/output_folder.h"
#include "support/progress_report.h"
#include "pentrel/export/geotiff.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/messages.h"
#include "pentrel/projection/projection.h"
#include "support/standard_output.h"

namespace {

// Turns the command line into one set of export options and a list of file jobs, runs the jobs
// through a shared runner and derives the exit status from how many were written. Run does the
// parsing and reporting, Export does the work for one file, and the results vector carries each
// outcome from the first callback to the second. Jobs read the same options by reference, so these
// must be complete before RunInOrder starts. Error lines, notes and the summary go to standard
// error through the progress report, which leaves standard output to the JSON.
constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;

using TJob = pentrel::tools::FileJob;

// Adds what is special to this tool to the common outcome of a file job. The note is no error: a
// written file can carry one. The outcome field counts only when done is true.
struct TResult : pentrel::tools::FileJobOutcome {
  std::string note;
  pentrel::GeoTiffOutcome outcome;
};

// Hands the conversion to RunFileJob as a callback, which fills note and outcome while the common
// fields come back as the return value. A null folder means that the output was named with -o.
TResult Export(const TJob& job, const pentrel::GeoTiffOptions& options,
               pentrel::tools::OutputFolder* folder, pentrel::tools::ProgressReport& progress) {
  TResult result;
  // Only the base part is assigned. The callback has already written note and outcome by then, and
  // assigning a whole TResult would wipe them.
  static_cast<pentrel::tools::FileJobOutcome&>(result) =
      pentrel::tools::RunFileJob(job, folder, progress, [&](const pentrel::tools::JobProgress& advance) {
        result.outcome = pentrel::ExportGeoTiff(job.input, job.output, options, advance);
        if (!result.outcome.georeferenced)
          result.note = "projection code without a map: written without a coordinate system";
      });
  return result;
}

// The ordered type prints the keys in the order they are inserted here, not alphabetically.
nlohmann::ordered_json ResultJson(const TJob& job, const TResult& r) {
  // An empty text becomes null, so the keys stay present: a file written without remarks has both
  // error and note as null.
  const auto text = [](const std::string& s) {
    return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s);
  };
  // Each element is a pair that starts with a string, which is how the library knows to build an
  // object and not an array.
  nlohmann::ordered_json object = {{"input", job.input},
                                   {"output", job.output},
                                   {"status", r.done ? "written" : "failed"},
                                   {"error", text(r.error)},
                                   {"note", text(r.note)}};
  // A failed file has no such facts to tell, so these two keys are absent rather than false or
  // zero.
  if (r.done) {
    object["georeferenced"] = r.outcome.georeferenced;
    object["overviews"] = r.outcome.overviews;
  }
  return object;
}

}  // namespace

// Printed as it stands, line breaks and columns included. The defaults it names are set separately
// in Run, so a change to either needs the other.
constexpr const char* kHelp = R"(Usage: ida2tiff [OPTIONS] (-o OUT.tif | --output-dir DIR) INPUT...

Writes IDA images as tiled GeoTIFF files that a GIS opens with their grid,
coordinate system, missing value and scaling. Each output is replaced only
by a complete file.

Options:
  -o, --output OUT.tif   write the one INPUT to OUT.tif
  --output-dir DIR       write DIR/<input's name>.tif for every INPUT
  --cog                  a Cloud-Optimized GeoTIFF: overviews down to one
                         tile, every directory and tile index before the
                         pixels
  --values raw|physical  raw (default): the bytes, with the scaling as scale
                         and offset and a byte outside the valid range as
                         nodata (none for types 0 and 100, whose every byte
                         is valid); physical: float32 values, NaN for missing
  --compress deflate|lzw|none
                         the compression of the tiles (deflate)
  --to EPSG:4326|EPSG:3857
                         resample the image onto a grid of that system that
                         covers it at about its resolution, as web maps show
                         it (with --cog, a file a web map reads directly);
                         raw values stay the image's bytes under nearest and
                         mode, and are rounded to its scaling's bytes under
                         bilinear and average
  --resampling nearest|bilinear|average|mode
                         with --to: the value of the image pixel that holds
                         each pixel's centre (nearest, default), weighted from
                         the four around it (bilinear), the mean of the image
                         pixels each pixel covers (average, for reducing) or
                         their most frequent value (mode, for classes);
                         missing pixels stay missing, and pixels beyond the
                         image are missing
  -j, --jobs N           files written at once, 1 to 256, and tiles compressed
                         at once when there are fewer files (default: one per
                         processor); the files are the same for any N
  --json                 print one JSON object per file on standard output
  -q, --quiet            no progress bar and no summary at the end: error
                         lines and the notes of each file only
  -h, --help             print this help
  --version              print the version

Exit status: 0 every file written, 1 a file failed, 2 usage error.
)";

// Checks the whole command line before any job is listed, so a usage error returns before any
// export starts.
int Run(int argc, char** argv) {
  CLI::App app;
  pentrel::tools::SetHelpText(app, kHelp);
  app.name("ida2tiff");
  pentrel::tools::AddVersionFlag(app);
  pentrel::GeoTiffOptions options;
  bool cog = false, json = false, quiet = false;
  std::string values = "raw", compress = "deflate", output, output_dir, to, resampling;
  // hardware_concurrency may return 0 when the count is unknown; max turns that into one job.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> inputs;
  // The help is the text above: the options carry no texts of their own.
  app.add_flag("--cog", cog);
  // Other words are refused during parsing, so the choices further down can treat whatever is left
  // as the default.
  app.add_option("--values", values)->check(CLI::IsMember({"raw", "physical"}));
  app.add_option("--compress", compress)->check(CLI::IsMember({"deflate", "lzw", "none"}));
  app.add_option("--to", to)->check(CLI::IsMember({"EPSG:4326", "EPSG:3857"}));
  app.add_option("--resampling", resampling)
      ->check(CLI::IsMember({"nearest", "bilinear", "average", "mode"}));
  pentrel::tools::AddJobsOption(app, jobs);
  app.add_flag("--json", json);
  app.add_flag("-q,--quiet", quiet);
  auto* out_option = app.add_option("-o,--output", output);
  auto* dir_option = app.add_option("--output-dir", output_dir);
  // Giving both is a parse error, so the checks below need only catch neither being given.
  out_option->excludes(dir_option);
  app.add_option("INPUT", inputs)->required();
  if (const auto exit = pentrel::tools::ParseCommandLine(app, argc, argv)) return *exit;
  if (output.empty() && output_dir.empty())
    return pentrel::tools::UsageError(app, "-o OUT.tif or --output-dir DIR is required");
  // Several inputs would otherwise all be written to the same path.
  if (!output.empty() && inputs.size() != 1)
    return pentrel::tools::UsageError(app, "-o names the output of one INPUT; use --output-dir");
  // resampling starts empty, not as nearest, so that this check can tell whether the option was
  // given. The default is filled in below.
  if (!resampling.empty() && to.empty())
    return pentrel::tools::UsageError(app, "--resampling needs --to");

  options.cloud_optimized = cog;
  options.values =
      values == "physical" ? pentrel::TiffValues::kPhysical : pentrel::TiffValues::kRaw;
  options.compression = compress == "lzw"    ? pentrel::TiffCompression::kLzw
                        : compress == "none" ? pentrel::TiffCompression::kNone
                                             : pentrel::TiffCompression::kDeflate;
  // PROJ is loaded only by a run with --to, when the first file needs it.
  options.to = to;
  // value() throws if there is none, so each name accepted by the --resampling check must also be
  // known to ResamplingNamed.
  options.resampling =
      pentrel::ResamplingNamed(resampling.empty() ? "nearest" : resampling).value();

  const std::vector<TJob> list = pentrel::tools::FileJobsOf(inputs, output, output_dir, ".tif");
  // One level is made, when the first file is written; a folder that
  // cannot be made shows in each file's error.
  std::optional<pentrel::tools::OutputFolder> folder;
  // With -o the optional stays empty and the jobs get a null pointer.
  if (!output_dir.empty()) folder.emplace(output_dir);

  std::uint64_t bytes = 0;
  for (const auto& job : list) bytes += job.bytes;
  const bool bar = !quiet && pentrel::tools::ProgressReport::StderrIsTerminal();
  pentrel::tools::ProgressReport progress(std::cerr, "ida2tiff", bar,
                                          bar ? pentrel::tools::ProgressReport::StderrWidth() : 80,
                                          static_cast<int>(list.size()), bytes);
  // Shares the job count among the files running side by side: 8 jobs over 3 workers give 8 / 3 =
  // 2 threads each, the remainder unused. max keeps at least one.
  options.threads = std::max(1u, jobs / pentrel::tools::WorkersFor(jobs, list.size()));
  // One file at a time: its uncompressed tiles on two threads where that
  // pays; several files are exported side by side instead.
  if (list.size() == 1)
    options.two_threads = pentrel::GeoTiffOptions::TwoThreads::kWherePays;

  // Sized in full beforehand: each job writes only its own element, so nothing moves while others
  // run.
  std::vector<TResult> results(list.size());
  std::size_t written = 0;
  pentrel::tools::AnnounceFiles("ida2tiff", list.size());
  pentrel::tools::RunInOrder(
      list.size(), jobs, progress,
      [&](std::size_t i) {
        results[i] = Export(list[i], options, folder ? &*folder : nullptr, progress);
        // False tells the runner that this file ran out of descriptors.
        return !results[i].out_of_descriptors;
      },
      [&](std::size_t i) {
        const TJob& job = list[i];
        const TResult& r = results[i];
        if (!r.done) progress.Line(r.error_file, r.error);
        if (!r.note.empty()) progress.Line(job.input, r.note);
        // A plain counter without a lock, so this callback must run for one file at a time and
        // once per file.
        if (r.done) ++written;
        if (json) {
          // File names that are not UTF-8 keep their bytes as \udcXX escapes.
          std::printf("%s\n", pentrel::tools::JsonText(ResultJson(job, r)).c_str());
          // Standard output into a pipe is buffered in blocks; flushing lets a reader see each
          // object as soon as its file is reported.
          std::fflush(stdout);
        }
      });
  progress.Finish();
  // -q: no progress bar and no summary, as in every program.
  if (list.size() > 1 && !quiet) {
    // Three counts of up to 20 digits, 27 characters of fixed text and the terminator need 88
    // bytes.
    char summary[96];
    std::snprintf(summary, sizeof summary, "%zu of %zu files written, %zu failed", written,
                  list.size(), list.size() - written);
    progress.Line({}, summary);
  }
  return written == list.size() ? kExitWritten : kExitFailed;
}

// The streams and signal handling are set up before Run can print or write. Run is an argument of
// FinishStandardOutput, so it has ended, with its output printed, before that call starts and
// turns its status into the one returned.
int main(int argc, char** argv) {
  pentrel::tools::PrepareStandardStreams();
  pentrel::tools::EndCleanlyOnSignals();
  pentrel::tools::Utf8Argv arguments(argc, argv);
  return pentrel::tools::FinishStandardOutput("ida2tiff", Run(arguments.Count(), arguments.Values()));
}
