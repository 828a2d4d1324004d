// tiff2ida: writes a band of GeoTIFF files as IDA images, on the file's
// own grid where a projection code describes its coordinate system, else
// resampled onto a template's grid or a latitude/longitude grid.
//
//   tiff2ida [--fit | --slope S --intercept I | --like TEMPLATE.img] [--grid TEMPLATE.img]
//            [--resampling nearest|bilinear|average|mode] [--band N] [--keep-title]
//            [-j N] [--json] [-q] (-o OUT.img | --output-dir DIR) INPUT.tif...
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

#include "pentrel/import/geotiff_import.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/text.h"
#include "support/command_line.h"
#include "support/interruption.h"
#include "support/job_runner.h"
#include "support/json_text.h"
#include "support/output_folder.h"
#include "support/progress_report.h"
#include "support/standard_output.h"

namespace {

using TJob = pentrel::tools::FileJob;

// The outcome is read only where `done` is set; for a failed file its contents must not be relied
// on.
struct TResult : pentrel::tools::FileJobOutcome {
  std::string note;
  pentrel::ImportOutcome outcome;
};

// Runs one file through RunFileJob, which gets the conversion as a callback. Several calls may run
// at once under -j, sharing the options, the folder and the progress report; the result is each
// call's own. `folder` is null when the output was named with -o.
TResult Import(const TJob& job, const pentrel::ImportOptions& options,
               pentrel::tools::OutputFolder* folder, pentrel::tools::ProgressReport& progress) {
  TResult result;
  // Only the base part is assigned from what RunFileJob returns. The callback has by then written
  // `note` and `outcome` into the same object, and assigning a whole new TResult here would wipe
  // them.
  static_cast<pentrel::tools::FileJobOutcome&>(result) =
      pentrel::tools::RunFileJob(job, folder, progress, [&](const pentrel::tools::JobProgress& advance) {
        result.outcome = pentrel::ImportGeoTiff(job.input, job.output, options, advance);
        // The loss line without the output's name, which the line gives.
        const std::string note = pentrel::ImportLossNote(result.outcome, job.output);
        // Relies on the note opening with the output's name and two separator characters: for
        // "out.img" the first 7 + 2 = 9 characters go. If that form changes, this offset must
        // change with it.
        if (!note.empty()) result.note = note.substr(job.output.size() + 2);
      });
  return result;
}

// The first five keys appear for every file, with null for an empty error or note; the keys from
// "image_type" on appear only for a written file, so a consumer has to test "status" first.
nlohmann::ordered_json ResultJson(const TJob& job, const TResult& r) {
  const auto text = [](const std::string& s) {
    return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s);
  };
  nlohmann::ordered_json object = {{"input", job.input},
                                   {"output", job.output},
                                   {"status", r.done ? "written" : "failed"},
                                   {"error", text(r.error)},
                                   {"note", text(r.note)}};
  if (r.done) {
    const pentrel::TIdaHeader& h = r.outcome.header;
    object["image_type"] = h.ImageType;
    object["projection"] = h.Projection;
    object["rows"] = h.Rows;
    object["columns"] = h.Columns;
    object["slope"] = h.Slope.Value();
    object["intercept"] = h.Intercept.Value();
    object["resampled"] = r.outcome.resampled;
    object["header_from_file"] = r.outcome.header_from_file;
    object["valid"] = r.outcome.lost.valid;
    object["lost"] = {{"below", r.outcome.lost.below}, {"above", r.outcome.lost.above}};
  }
  return object;
}

}  // namespace

constexpr const char* kHelp = R"(Usage: tiff2ida [OPTIONS] (-o OUT.img | --output-dir DIR) INPUT.tif...

Writes a band of GeoTIFF files as IDA images. A file whose coordinate
system a projection code describes (latitude/longitude on WGS 84 or the
sphere, and the systems ida2tiff writes) keeps its grid; any other is
resampled onto a latitude/longitude grid at its resolution over its
extent, or onto the grid of --grid. A file that ida2tiff wrote comes back
as the image it was written from. Each output is replaced only by a
complete image.

Options:
  -o, --output OUT.img   write the one INPUT to OUT.img
  --output-dir DIR       write DIR/<input's name>.img for every INPUT
  --fit                  type 200 with the round step that holds every
                         valid value (the default, but for a file ida2tiff
                         wrote, which keeps the scaling it was written with)
  --slope S --intercept I
                         type 200 with this scaling; values beyond its
                         range become missing and are counted
  --like TEMPLATE.img    the image type and scaling of TEMPLATE.img
  --grid TEMPLATE.img    resample onto the grid of TEMPLATE.img
  --resampling nearest|bilinear|average|mode
                         how values are resampled (nearest)
  --band N               the band to read, 1 for the first (1)
  --keep-title           the file's description as title instead of the
                         credit line
  -j, --jobs N           files written at once, 1 to 256 (default: one per
                         processor)
  --json                 print one JSON object per file on standard output
  -q, --quiet            no progress bar and no summary at the end: error
                         lines and the notes of each file only
  -h, --help             print this help
  --version              print the version

Exit status: 0 every file written, 1 a file failed, 2 usage error.
)";

// Parses and checks the options, turns them into one ImportOptions and a list of jobs, runs the
// jobs and sums up. Every usage error returns before the job list is built, so a bad command line
// converts nothing.
int Run(int argc, char** argv) {
  CLI::App app;
  pentrel::tools::SetHelpText(app, kHelp);
  app.name("tiff2ida");
  pentrel::tools::AddVersionFlag(app);
  pentrel::ImportOptions options;
  bool fit = false, json = false, quiet = false;
  // The two numbers are held as text so that an empty string can mean "not given"; 0 could not
  // serve, being a valid intercept.
  std::string slope_text, intercept_text, resampling = "nearest", output, output_dir;
  // hardware_concurrency may return 0 when the number is unknown; the maximum keeps at least one
  // job.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  int band = 1;
  std::vector<std::string> inputs;
  auto* fit_option = app.add_flag("--fit", fit);
  auto* slope_option = app.add_option("--slope", slope_text);
  auto* intercept_option = app.add_option("--intercept", intercept_text);
  auto* like_option = app.add_option("--like", options.like);
  app.add_option("--grid", options.grid);
  app.add_option("--resampling", resampling)
      ->check(CLI::IsMember({"nearest", "bilinear", "average", "mode"}));
  app.add_option("--band", band)->transform(pentrel::tools::DecimalInteger())->check(CLI::Range(1, 65535));
  app.add_flag("--keep-title", options.keep_title);
  pentrel::tools::AddJobsOption(app, jobs);
  app.add_flag("--json", json);
  app.add_flag("-q,--quiet", quiet);
  auto* out_option = app.add_option("-o,--output", output);
  auto* dir_option = app.add_option("--output-dir", output_dir);
  out_option->excludes(dir_option);
  // excludes returns the option it was called on, so the chain bars --fit from all three others.
  // With the next two lines, at most one of --fit, --slope with --intercept, and --like gets
  // through.
  fit_option->excludes(slope_option)->excludes(intercept_option)->excludes(like_option);
  slope_option->excludes(like_option);
  intercept_option->excludes(like_option);
  app.add_option("INPUT", inputs)->required();
  if (const auto exit = pentrel::tools::ParseCommandLine(app, argc, argv)) return *exit;
  // True when exactly one of the two is given; both or neither pass.
  if (slope_text.empty() != intercept_text.empty())
    return pentrel::tools::UsageError(app, "--slope and --intercept go together");
  if (output.empty() && output_dir.empty())
    return pentrel::tools::UsageError(app, "-o OUT.img or --output-dir DIR is required");
  if (!output.empty() && inputs.size() != 1)
    return pentrel::tools::UsageError(app, "-o names the output of one INPUT; use --output-dir");

  options.band = band;
  // The dereference needs a known name: the values admitted by the IsMember check above and those
  // ResamplingNamed understands must stay in step.
  options.resampling = *pentrel::ResamplingNamed(resampling);
  // With none of the scaling options the member keeps its default, which is not the same as --fit:
  // per the help, a file from ida2tiff then keeps the scaling it was written with.
  if (!slope_text.empty()) {
    options.scaling = pentrel::ImportScaling::kGiven;
    try {
      options.slope = pentrel::StrToFloat(slope_text);
      options.intercept = pentrel::StrToFloat(intercept_text);
    } catch (const pentrel::Exception& e) {
      return pentrel::tools::UsageError(app, std::string("--slope/--intercept: ") + e.what());
    }
    // With a slope of 0 every raw value would stand for the intercept, and no raw value could be
    // computed from a physical one.
    if (options.slope == 0) return pentrel::tools::UsageError(app, "--slope must not be 0");
  } else if (!options.like.empty()) {
    options.scaling = pentrel::ImportScaling::kLike;
  } else if (fit) {
    options.scaling = pentrel::ImportScaling::kFit;
  }

  const std::vector<TJob> list = pentrel::tools::FileJobsOf(inputs, output, output_dir, ".img");
  std::optional<pentrel::tools::OutputFolder> folder;
  // The folder exists as an object only for --output-dir; with -o the optional stays empty and the
  // jobs receive a null pointer.
  if (!output_dir.empty()) folder.emplace(output_dir);

  std::uint64_t bytes = 0;
  for (const auto& job : list) bytes += job.bytes;
  // Without a terminal or with --quiet there is no bar, and 80 stands in for the width. The report
  // object is still needed, as errors and notes go through its Line.
  const bool bar = !quiet && pentrel::tools::ProgressReport::StderrIsTerminal();
  pentrel::tools::ProgressReport progress(std::cerr, "tiff2ida", bar,
                                          bar ? pentrel::tools::ProgressReport::StderrWidth() : 80,
                                          static_cast<int>(list.size()), bytes);

  // Sized before the jobs start, so each job fills its own slot by index and no reallocation moves
  // the results while others are being written.
  std::vector<TResult> results(list.size());
  std::size_t written = 0;
  std::uint64_t lost = 0;
  pentrel::tools::AnnounceFiles("tiff2ida", list.size());
  // The first callback converts file i and returns false if it ran out of descriptors; the second
  // reports file i from the stored result. `written` and `lost` are plain counters without a lock,
  // so the second callback must never run twice at once.
  pentrel::tools::RunInOrder(
      list.size(), jobs, progress,
      [&](std::size_t i) {
        results[i] = Import(list[i], options, folder ? &*folder : nullptr, progress);
        return !results[i].out_of_descriptors;
      },
      [&](std::size_t i) {
        const TJob& job = list[i];
        const TResult& r = results[i];
        // An error is labelled with the file it concerns, as the job recorded it, while a note
        // belongs to the output.
        if (!r.done) progress.Line(r.error_file, r.error);
        if (!r.note.empty()) progress.Line(job.output, r.note);
        if (r.done) {
          ++written;
          lost += r.outcome.lost.Lost();
        }
        if (json) {
          std::printf("%s\n", pentrel::tools::JsonText(ResultJson(job, r)).c_str());
          // Flushed per file so that a program reading through a pipe gets each object as soon as
          // its file is reported; failed files get one too.
          std::fflush(stdout);
        }
      });
  progress.Finish();
  if (list.size() > 1 && !quiet) {
    char summary[160];
    // The buffer suffices: the fixed words take 57 characters and four numbers of up to 20 digits
    // take 80, 137 in all. The temporary string behind c_str() lives until the end of this full
    // expression, so the pointer stays valid during the call.
    std::snprintf(summary, sizeof summary, "%zu of %zu files written, %zu failed; %s", written,
                  list.size(), list.size() - written,
                  lost == 0 ? "no valid pixel became missing"
                            : (std::to_string(lost) + " valid pixels became missing").c_str());
    progress.Line({}, summary);
  }
  // One failure among many is enough for status 1: 9 of 10 written gives 1, 10 of 10 gives 0.
  return written == list.size() ? 0 : 1;
}

int main(int argc, char** argv) {
  pentrel::tools::PrepareStandardStreams();
  pentrel::tools::EndCleanlyOnSignals();
  pentrel::tools::Utf8Argv arguments(argc, argv);
  // Run finishes before FinishStandardOutput is entered, which thus receives the exit status after
  // all output was printed. `arguments` must outlive Run, which parses the values it holds.
  return pentrel::tools::FinishStandardOutput("tiff2ida", Run(arguments.Count(), arguments.Values()));
}
