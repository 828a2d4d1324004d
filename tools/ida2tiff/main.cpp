// ida2tiff: writes IDA images as GeoTIFF or Cloud-Optimized GeoTIFF files
// that any GIS opens with their grid, coordinate system, missing value and
// scaling.
//
//   ida2tiff [--cog] [--values raw|physical] [--compress deflate|lzw|none] [-j N] [--json] [-q]
//            (-o OUT.tif | --output-dir DIR) INPUT...
//
// Each file is written on its own: one file's failure does not stop the
// others. Exit status 0 when every file was written, 1 when any failed, 2
// for a usage error.

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/command_line.h"
#include "support/interruption.h"
#include "support/json_text.h"
#include "support/output_conflicts.h"
#include "support/progress_report.h"
#include "pentrel/export/geotiff.h"
#include "pentrel/platform/descriptors.h"
#include "pentrel/platform/messages.h"
#include "pentrel/projection/projection.h"
#include "support/standard_output.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitWritten = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct TJob {
  std::string input, output;
  std::uint64_t bytes = 0;  // the input's size, for the progress bar
  std::string conflict;     // why the job cannot run (its output is another's)
};

struct TResult {
  bool written = false;
  std::string error_file, error;  // the failure and the file it concerns
  std::string note;
  pentrel::GeoTiffOutcome outcome;
  // The file failed for want of a descriptor, which a job that ends frees.
  bool out_of_descriptors = false;
};

std::uint64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

TResult Export(const TJob& job, const pentrel::GeoTiffOptions& options,
               pentrel::tools::ProgressReport& progress) {
  TResult result;
  if (!job.conflict.empty()) {
    result.error_file = job.input;
    result.error = job.conflict;
    progress.Advance(job.bytes);
    return result;
  }
  std::uint64_t reported = 0;
  const auto advance = [&](std::uint64_t done, std::uint64_t total) {
    const std::uint64_t bytes = total == 0 ? job.bytes : job.bytes * done / total;
    if (bytes > reported) progress.Advance(bytes - reported);
    reported = std::max(reported, bytes);
  };
  try {
    result.outcome = pentrel::ExportGeoTiff(job.input, job.output, options, advance);
    result.written = true;
    if (!result.outcome.georeferenced)
      result.note = "projection code without a map: written without a coordinate system";
  } catch (const pentrel::FileError& e) {
    result.error_file = e.Path();
    result.error = e.Text();
    const auto* io = dynamic_cast<const pentrel::EInOutError*>(&e);
    result.out_of_descriptors = io != nullptr && io->ErrorCode() == pentrel::io_code::kTooManyOpenFiles;
  } catch (const std::exception& e) {
    result.error_file = job.output;
    result.error = e.what();
  }
  // A file tried again counts its bytes then.
  if (!result.out_of_descriptors) progress.Advance(job.bytes - std::min(job.bytes, reported));
  return result;
}

nlohmann::ordered_json ResultJson(const TJob& job, const TResult& r) {
  const auto text = [](const std::string& s) {
    return s.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(s);
  };
  nlohmann::ordered_json object = {{"input", job.input},
                                   {"output", job.output},
                                   {"status", r.written ? "written" : "failed"},
                                   {"error", text(r.error)},
                                   {"note", text(r.note)}};
  if (r.written) {
    object["georeferenced"] = r.outcome.georeferenced;
    object["overviews"] = r.outcome.overviews;
  }
  return object;
}

}  // namespace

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
  -j, --jobs N           files written at once, 1 to 256, and tiles compressed
                         at once when there are fewer files (default: one per
                         processor); the files are the same for any N
  --json                 print one JSON object per file on standard output
  -q, --quiet            no progress bar
  -h, --help             print this help
  --version              print the version

Exit status: 0 every file written, 1 a file failed, 2 usage error.
)";

int Run(int argc, char** argv) {
  CLI::App app;
  pentrel::tools::SetHelpText(app, kHelp);
  app.name("ida2tiff");
  pentrel::tools::AddVersionFlag(app);
  pentrel::GeoTiffOptions options;
  bool cog = false, json = false, quiet = false;
  std::string values = "raw", compress = "deflate", output, output_dir;
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> inputs;
  app.add_flag("--cog", cog,
               "Cloud-Optimized GeoTIFF: overviews down to one tile, directories before the "
               "pixels");
  app.add_option("--values", values,
                 "raw: the bytes, with the scaling as scale and offset; physical: float32 "
                 "values, NaN for missing")
      ->check(CLI::IsMember({"raw", "physical"}))
      ->capture_default_str();
  app.add_option("--compress", compress, "Tile compression")
      ->check(CLI::IsMember({"deflate", "lzw", "none"}))
      ->capture_default_str();
  app.add_option("-j,--jobs", jobs,
                 "Threads: files written at once, and tiles compressed at once when there are "
                 "fewer files (default: the number of processors)")
      ->transform(pentrel::tools::DecimalInteger())
      ->check(CLI::Range(1u, 256u));
  app.add_flag("--json", json, "One JSON object per file on standard output");
  app.add_flag("-q,--quiet", quiet, "No progress bar");
  auto* out_option =
      app.add_option("-o,--output", output, "The output of the one INPUT")->type_name("OUT.tif");
  auto* dir_option =
      app.add_option("--output-dir", output_dir, "Write DIR/<input's name>.tif for every INPUT")
          ->type_name("DIR");
  out_option->excludes(dir_option);
  app.add_option("INPUT", inputs, "IDA images")->required();
  if (const auto exit = pentrel::tools::ParseCommandLine(app, argc, argv, kExitUsage)) return *exit;
  if (output.empty() && output_dir.empty())
    return pentrel::tools::UsageError(app, "-o OUT.tif or --output-dir DIR is required",
                                      kExitUsage);
  if (!output.empty() && inputs.size() != 1)
    return pentrel::tools::UsageError(app, "-o names the output of one INPUT; use --output-dir",
                                      kExitUsage);

  options.cloud_optimized = cog;
  options.values =
      values == "physical" ? pentrel::TiffValues::kPhysical : pentrel::TiffValues::kRaw;
  options.compression = compress == "lzw"    ? pentrel::TiffCompression::kLzw
                        : compress == "none" ? pentrel::TiffCompression::kNone
                                             : pentrel::TiffCompression::kDeflate;

  std::vector<TJob> list;
  for (const auto& input : inputs) {
    TJob job;
    job.input = input;
    job.output =
        output.empty() ? (fs::path(output_dir) / fs::path(input).stem()).string() + ".tif" : output;
    job.bytes = FileBytes(input);
    list.push_back(job);
  }
  pentrel::tools::MarkOutputConflicts(list);
  if (!output_dir.empty()) {
    // One level is made; a folder that cannot be shows in each file's error.
    std::error_code ec;
    fs::create_directory(output_dir, ec);
  }

  std::uint64_t bytes = 0;
  for (const auto& job : list) bytes += job.bytes;
  const bool bar = !quiet && pentrel::tools::ProgressReport::StderrIsTerminal();
  pentrel::tools::ProgressReport progress(std::cerr, "ida2tiff", bar,
                                          bar ? pentrel::tools::ProgressReport::StderrWidth() : 80,
                                          static_cast<int>(list.size()), bytes);
  // Each file holds its input, its output and the output's temporary file.
  const unsigned workers = std::max(
      1u, std::min({jobs, static_cast<unsigned>(list.size()), pentrel::JobsForDescriptors(3)}));
  options.threads = std::max(1u, jobs / workers);

  std::vector<std::optional<TResult>> results(list.size());
  std::atomic<std::size_t> next = 0;
  std::mutex shown_mutex;
  std::size_t next_shown = 0, written = 0;
  const auto show = [&](const TJob& job, const TResult& r) {
    if (!r.written) progress.Line(r.error_file, r.error);
    if (!r.note.empty()) progress.Line(job.input, r.note);
    if (r.written) ++written;
    if (json) {
      // File names that are not UTF-8 keep their bytes as \udcXX escapes.
      std::printf("%s\n", pentrel::tools::JsonText(ResultJson(job, r)).c_str());
      std::fflush(stdout);
    }
  };
  // A file that runs out of descriptors while other files hold some waits
  // until one of them is written and is written again, instead of failing.
  pentrel::TDescriptorWait descriptors;
  const auto work = [&] {
    for (std::size_t i; (i = next++) < list.size();) {
      TResult r;
      descriptors.Run([&] {
        r = Export(list[i], options, progress);
        return !r.out_of_descriptors;
      });
      progress.FileDone();
      const std::lock_guard lock(shown_mutex);
      results[i] = std::move(r);
      // Results are shown in the order of the inputs.
      for (; next_shown < list.size() && results[next_shown]; ++next_shown)
        show(list[next_shown], *results[next_shown]);
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
  }
  progress.Finish();
  if (list.size() > 1) {
    char summary[96];
    std::snprintf(summary, sizeof summary, "%zu of %zu files written, %zu failed", written,
                  list.size(), list.size() - written);
    progress.Line({}, summary);
  }
  return written == list.size() ? kExitWritten : kExitFailed;
}

int main(int argc, char** argv) {
  pentrel::tools::PrepareStandardStreams();
  pentrel::tools::EndCleanlyOnSignals();
  pentrel::tools::Utf8Argv arguments(argc, argv);
  return pentrel::tools::FinishStandardOutput("ida2tiff", Run(arguments.Count(), arguments.Values()));
}
