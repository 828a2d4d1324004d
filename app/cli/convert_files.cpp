#include "app/cli/convert_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/cli/fit.h"
#include "app/cli/plan.h"
#include "app/cli/series_scaling.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/process.h"
#include "pentrel/platform/text.h"
#include "support/fit_options.h"
#include "support/interruption.h"
#include "support/job_runner.h"
#include "support/json_text.h"
#include "support/output_conflicts.h"
#include "support/output_folder.h"
#include "support/terminal_text.h"
#include "support/plan_json.h"
#include "support/progress_report.h"

namespace pentrel::cli {

namespace {

namespace fs = std::filesystem;

enum class TStatus { kConverted, kFailed, kSkipped, kRefused, kPlanned };

const char* StatusName(TStatus status) {
  switch (status) {
    case TStatus::kConverted:
      return "converted";
    case TStatus::kSkipped:
      return "skipped";
    case TStatus::kRefused:
      return "refused";
    case TStatus::kPlanned:
      return "planned";
    case TStatus::kFailed:
      break;
  }
  return "failed";
}

using TJob = tools::FileJob;

// A line for standard error: the file it concerns and the text.
struct TLine {
  std::string file, text;
};

struct TResult {
  TStatus status = TStatus::kFailed;
  std::vector<TLine> lines;
  std::string error;  // the text of the failure or refusal
  std::string note;   // the change of the image type, if any
  std::optional<TConversionOutcome> type_change;
  std::optional<TScalingPlan> plan;
  // The file failed for want of a descriptor, which a job that ends frees.
  bool out_of_descriptors = false;
  TLostPixels lost;       // of a converted file
  std::string lost_note;  // the valid pixels it turned missing, if any
};

struct TSettings {
  std::string slope_text, intercept_text;
  bool no_clobber = false;
  bool dry_run = false;
  bool plan = false;  // analyse each file before converting it
  bool keep_title = false;
  std::optional<double> max_missing_percent;
  // The decimal separator that number texts may use besides '.'; the
  // numbers the program prints always use '.'.
  char separator = '.';
  // The classic form: a number error says which argument it concerns.
  bool classic = false;
  tools::OutputFolder* output_folder = nullptr;
  bool two_threads = false;  // see TConversionRequest
};

// A number error of the classic form with the argument it concerns:
// "'abc' is not a valid floating point value (SLOPE)".
std::string WithArgument(const std::exception& error, const TSettings& settings) {
  const std::string text = error.what();
  if (dynamic_cast<const EConvertError*>(&error) == nullptr &&
      dynamic_cast<const EMathError*>(&error) == nullptr)
    return text;
  const auto fault = ScalingFault(settings.slope_text, settings.intercept_text, settings.separator);
  if (!fault || fault->text != text) return text;
  return text + " (" + (fault->slope ? "SLOPE" : "INTERCEPT") +
         (fault->reason.empty() ? "" : ": " + fault->reason) + ")";
}

void Fail(TResult& result, const std::string& file, const std::string& text,
          const std::string& error) {
  result.status = TStatus::kFailed;
  if (result.error.empty()) result.error = error;
  result.lines.push_back({file, text});
}

bool OutOfDescriptors(const std::exception& error) {
  const auto* io = dynamic_cast<const EInOutError*>(&error);
  return io != nullptr && io->ErrorCode() == io_code::kTooManyOpenFiles;
}

void Fail(TResult& result, const std::string& file, const std::string& text) {
  Fail(result, file, text, text);
}

// An error of the plan or the conversion: its line names the file the error
// concerns (none for number texts and arithmetic faults); the JSON error is
// its message.
void Fail(TResult& result, const std::exception& error) {
  if (const auto* same = dynamic_cast<const SameFileError*>(&error)) {
    Fail(result, same->Input(), same->what());
  } else if (const auto* file = dynamic_cast<const FileError*>(&error)) {
    Fail(result, file->Path(), file->Text(), file->Text());
  } else {
    Fail(result, {}, error.what());
  }
}

TConversionRequest RequestOf(const TJob& job, const TSettings& settings) {
  return {job.input, job.output, settings.slope_text, settings.intercept_text,
          settings.keep_title, settings.two_threads};
}

// A dry run of one file: every check the conversion makes before it
// writes, so that the file fails here where it would fail then. An output
// folder that the run would make holds no file yet, and a new name in it
// passes.
void CheckFile(const TJob& job, const TSettings& settings, TResult& result) {
  result.status = TStatus::kPlanned;
  bool folder_made = false;
  if (settings.output_folder != nullptr) {
    if (const std::string error = settings.output_folder->Check(folder_made); !error.empty()) {
      Fail(result, job.output, error);
      return;
    }
  }
  TIdaImg input;
  try {
    const TConversionRequest request = RequestOf(job, settings);
    CheckConversion(input, request, !folder_made, settings.separator);
  } catch (const std::exception& e) {
    Fail(result, e);
    result.out_of_descriptors = OutOfDescriptors(e);
  }
}

TResult ConvertFile(const TJob& job, const TSettings& settings, tools::ProgressReport& report) {
  TResult result;
  if (!job.conflict.empty()) {
    Fail(result, job.input, job.conflict);
    return result;
  }
  std::error_code ec;
  if (settings.no_clobber &&
      fs::symlink_status(job.output, ec).type() != fs::file_type::not_found) {
    result.status = TStatus::kSkipped;
    return result;
  }
  if (settings.plan) {
    try {
      // A dry run refuses what the conversion would refuse, in its order.
      RequireDifferentFiles(job.input, job.output);
      result.plan =
          PlanFile(job.input, settings.slope_text, settings.intercept_text, settings.separator);
    } catch (const std::exception& e) {
      Fail(result, e);
      result.out_of_descriptors = OutOfDescriptors(e);
      return result;
    }
    if (settings.max_missing_percent &&
        MissingPercent(*result.plan) > *settings.max_missing_percent) {
      char text[160];
      std::snprintf(
          text, sizeof text,
          "%.4g %% of the valid pixels would become missing, more than --max-missing %.4g",
          MissingPercent(*result.plan), *settings.max_missing_percent);
      result.status = TStatus::kRefused;
      result.error = text;
      result.lines.push_back({job.input, text});
      return result;
    }
  }
  if (settings.dry_run) {
    CheckFile(job, settings, result);
    return result;
  }
  TIdaImg input;
  TIdaImg output;
  if (settings.output_folder != nullptr && settings.output_folder->Missing()) {
    // The folder is made for a file that is written: the input's checks
    // come first.
    try {
      const TConversionRequest request = RequestOf(job, settings);
      CheckConversion(input, request, false, settings.separator);
    } catch (const std::exception& e) {
      Fail(result, e);
      return result;
    }
    if (const std::string error = settings.output_folder->Make(); !error.empty()) {
      Fail(result, job.output, error);
      return result;
    }
  }

  std::uint64_t reported = 0;
  const auto progress = [&](int percent) {
    const std::uint64_t done = job.bytes * static_cast<std::uint64_t>(percent) / 100;
    if (done > reported) {
      report.Advance(done - reported);
      reported = done;
    }
  };
  try {
    const TConversionRequest request = RequestOf(job, settings);
    const auto outcome = RunConversion(input, output, request, progress, settings.separator);
    result.status = TStatus::kConverted;
    if (outcome.type_changed) {
      result.type_change = outcome;
      result.note = TypeChangeNote(outcome, job.output);
    }
    result.lost = outcome.lost;
    result.lost_note = LostPixelsNote(outcome, job.output, '.');
  } catch (const std::exception& e) {
    // The classic form says which argument a number error concerns.
    if (const std::string text = settings.classic ? WithArgument(e, settings) : e.what();
        text != e.what()) {
      Fail(result, {}, text);
    } else {
      Fail(result, e);
    }
    result.out_of_descriptors = OutOfDescriptors(e);
  }
  if (!result.out_of_descriptors) report.Advance(job.bytes - std::min(reported, job.bytes));
  return result;
}

// A file name in a line of text, control characters escaped.
std::string Shown(const std::string& path) { return tools::EscapeForTerminal(path); }

nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

nlohmann::ordered_json ResultJson(const TJob& job, const TResult& result) {
  nlohmann::ordered_json object = {{"input", job.input},
                                   {"output", job.output},
                                   {"status", StatusName(result.status)},
                                   {"error", TextOrNull(result.error)},
                                   {"note", TextOrNull(result.note)}};
  if (result.plan) object["plan"] = tools::PlanJson(*result.plan);
  // What the conversion itself counted; the valid pixels are counted only
  // where some could become missing.
  if (result.status == TStatus::kConverted) {
    object["became_missing"] = {
        {"below", result.lost.below},
        {"above", result.lost.above},
        {"of_valid", result.lost.Lost() > 0 ? nlohmann::ordered_json(result.lost.valid)
                                            : nlohmann::ordered_json(nullptr)}};
  }
  return object;
}

// Converts the jobs on up to `workers` threads; each result is shown in
// the order of the jobs as soon as the ones before it are shown.
void RunJobs(const std::vector<TJob>& jobs, const TSettings& settings, unsigned workers,
             tools::ProgressReport& report,
             const std::function<void(const TJob&, const TResult&)>& show) {
  std::vector<TResult> results(jobs.size());
  tools::RunInOrder(
      jobs.size(), workers, report,
      [&](std::size_t i) {
        results[i] = ConvertFile(jobs[i], settings, report);
        return !results[i].out_of_descriptors;
      },
      [&](std::size_t i) { show(jobs[i], results[i]); });
}

std::unique_ptr<tools::ProgressReport> MakeReport(std::ostream& err, bool quiet, const std::vector<TJob>& jobs,
                                    bool converts) {
  std::uint64_t bytes = 0;
  for (const auto& job : jobs) bytes += job.bytes;
  const bool bar = converts && !quiet && &err == &std::cerr && tools::ProgressReport::StderrIsTerminal();
  return std::make_unique<tools::ProgressReport>(err, "pentrel", bar, bar ? tools::ProgressReport::StderrWidth() : 80,
                                   static_cast<int>(jobs.size()), bytes);
}

// The files of a many-files run by what became of them, for the summary
// at its end.
class TTally {
 public:
  void Add(const TResult& result) {
    ++files_;
    switch (result.status) {
      case TStatus::kConverted:
        ++converted_;
        if (result.type_change) ++as_type_200_;
        lost_ += result.lost.Lost();
        if (result.lost.Lost() > 0) ++losing_files_;
        break;
      case TStatus::kPlanned:
        ++planned_;
        if (result.plan) {
          if (result.plan->type_changes) ++as_type_200_;
          lost_ += result.plan->BecomeMissing();
          if (result.plan->BecomeMissing() > 0) ++losing_files_;
        }
        break;
      case TStatus::kSkipped:
        ++skipped_;
        break;
      case TStatus::kRefused:
        ++refused_;
        break;
      case TStatus::kFailed:
        ++failed_;
        break;
    }
  }

  bool AllDone() const { return failed_ == 0 && refused_ == 0; }

  // "6 files: 4 converted (1 as type 200), 1 skipped, 1 failed; 3918 valid
  // pixels became missing in 1 file"; a dry run says what would happen.
  std::string Summary(bool dry_run) const {
    std::string text = Count(files_, "file") + ": ";
    text += dry_run ? std::to_string(planned_) + " would convert"
                    : std::to_string(converted_) + " converted";
    if (as_type_200_ > 0) text += " (" + std::to_string(as_type_200_) + " as type 200)";
    for (const auto& [count, what] : {std::pair{skipped_, "skipped"}, std::pair{failed_, "failed"},
                                      std::pair{refused_, "refused"}}) {
      if (count > 0) text += ", " + std::to_string(count) + " " + what;
    }
    if (lost_ == 0) {
      text += dry_run ? "; no valid pixel would become missing" : "; no valid pixel became missing";
    } else {
      text += "; " + std::to_string(lost_) + " valid pixel" + (lost_ == 1 ? "" : "s") + " " +
              (dry_run ? "would become" : "became") + " missing in " + Count(losing_files_, "file");
    }
    return text;
  }

 private:
  static std::string Count(std::uint64_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  }

  std::uint64_t files_ = 0, converted_ = 0, planned_ = 0, as_type_200_ = 0, skipped_ = 0,
                failed_ = 0, refused_ = 0;
  std::uint64_t lost_ = 0, losing_files_ = 0;
};

// A number text that the conversion reads back as exactly `value`.
std::string NumberText(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// What a given range leaves out of one file: the values beyond the range
// the fitted scaling holds (--fit-range LOW HIGH rounded out to whole steps).
std::string FitRangeLoss(const TScalingPlan& plan, bool dry_run) {
  char range[80];
  std::snprintf(range, sizeof range, "%.6g .. %.6g", plan.range_low, plan.range_high);
  return std::to_string(plan.BecomeMissing()) + " of " + std::to_string(plan.Valid()) +
         " valid pixels lie outside the fitted range " + range + " and " +
         (dry_run ? "would become" : "became") + " missing";
}

nlohmann::ordered_json FitJson(const TRunFit& fit, bool exact) {
  auto json = tools::FitJson(fit.scaling, exact);
  json["files"] = fit.files;
  return json;
}

// The scaling of the run: for --fit-range the range given, otherwise the
// valid range of every input, read first with a progress bar on a
// terminal. An input that cannot be read adds nothing to the range: its
// conversion fails with the same error, reported once there. Nothing when
// no input has a valid pixel.
std::optional<TRunFit> FitRun(const std::vector<TJob>& jobs, const tools::FitRequest& options, bool quiet,
                              std::ostream& err) {
  const FitStep step = options.exact ? FitStep::kExact : FitStep::kRound;
  TRunFit fit;
  std::optional<ValueRange> range = options.range;
  if (!range) {
    const auto report = MakeReport(err, quiet, jobs, true);
    // The errors of the inputs, said by their conversions, or here when no
    // conversion follows.
    TResult unread;
    for (const TJob& job : jobs) {
      try {
        if (const auto valid = ReadValidRange(job.input)) {
          if (range)
            range->Include(*valid);
          else
            range = valid;
          ++fit.files;
        }
      } catch (const std::exception& e) {
        Fail(unread, e);
      }
      report->Advance(job.bytes);
      report->FileDone();
    }
    if (!range) {
      for (const auto& line : unread.lines) report->Line(line.file, line.text);
      report->Line({}, "no input has a valid pixel to fit a scaling to");
    }
    report->Finish();
    if (!range) return std::nullopt;
  }
  try {
    fit.scaling = FitScaling(*range, step);
  } catch (const std::exception& e) {
    err << "pentrel: no scaling fits " << range->low << " .. " << range->high << ": " << e.what()
        << '\n';
    return std::nullopt;
  }
  return fit;
}

// The files of a fitted run as a series: those whose output exists are kept
// by --no-clobber. A job that cannot run is no part of it.
std::vector<TSeriesFile> SeriesFiles(const std::vector<TJob>& jobs) {
  std::vector<TSeriesFile> files;
  for (const auto& job : jobs) {
    if (!job.conflict.empty()) continue;
    std::error_code ec;
    const bool exists = fs::symlink_status(job.output, ec).type() != fs::file_type::not_found;
    files.push_back({job.input, job.output, exists});
  }
  return files;
}

}  // namespace

std::string OutputName(const std::string& input, const TManyFilesOptions& options) {
  if (!options.output_file.empty()) return options.output_file;
  const fs::path path(input);
  if (!options.output_folder.empty()) {
    // The folder as given, then '/' where it ends in no separator: the same
    // text on every system (Windows takes '/' too).
    std::string folder = options.output_folder;
    if (fs::path(folder).has_filename()) folder += '/';
    return folder + path.filename().string();
  }
  return (path.parent_path() / (path.stem().string() + options.suffix + path.extension().string()))
      .string();
}

int RunClassic(const std::vector<std::string>& arguments,
               std::optional<double> max_missing_percent, bool keep_title, bool quiet,
               std::ostream& err) {
  TSettings settings;
  settings.keep_title = keep_title;
  settings.slope_text = arguments[2];
  settings.intercept_text = arguments[3];
  settings.separator = DecimalSeparator();
  settings.classic = true;
  settings.two_threads = true;
  settings.plan = max_missing_percent.has_value();
  settings.max_missing_percent = max_missing_percent;
  const std::vector<TJob> jobs = {
      {arguments[0], arguments[1], tools::FileBytes(arguments[0]), {}}};
  const auto report = MakeReport(err, quiet, jobs, true);
  bool converted = false;
  RunJobs(jobs, settings, 1, *report, [&](const TJob&, const TResult& result) {
    converted = result.status == TStatus::kConverted;
    for (const auto& line : result.lines) report->Line(line.file, line.text);
    if (!result.note.empty()) report->Line({}, result.note);
    if (!result.lost_note.empty()) report->Line({}, result.lost_note);
  });
  report->Finish();
  return converted ? 0 : 1;
}

int RunManyFiles(const TManyFilesOptions& options, bool quiet, std::ostream& out,
                 std::ostream& err) {
  TSettings settings;
  settings.slope_text = options.slope_text;
  settings.intercept_text = options.intercept_text;
  settings.no_clobber = options.no_clobber;
  settings.keep_title = options.keep_title;
  settings.dry_run = options.dry_run;
  settings.plan = options.dry_run || options.json || options.max_missing_percent.has_value();
  settings.max_missing_percent = options.max_missing_percent;
  settings.separator = DecimalSeparator();
  std::optional<tools::OutputFolder> folder;
  if (!options.output_folder.empty())
    settings.output_folder = &folder.emplace(options.output_folder);

  std::vector<TJob> jobs;
  for (const auto& input : options.inputs)
    jobs.push_back({input, OutputName(input, options), tools::FileBytes(input), {}});
  pentrel::tools::MarkOutputConflicts(jobs);
  // A second thread within a file pays where it is the run's only file;
  // over several files, with -j 1 too, it gains nothing (scripts/bench_many.sh).
  settings.two_threads = jobs.size() == 1;

  std::optional<TRunFit> fit;
  std::optional<TSeriesCheck> series;
  if (options.fit.fit) {
    fit = FitRun(jobs, options.fit, quiet, err);
    if (!fit) return 1;
    settings.slope_text = NumberText(fit->scaling.slope);
    settings.intercept_text = NumberText(fit->scaling.intercept);
    // A given range says what it leaves out: the plan counts it.
    if (options.fit.range) settings.plan = true;
    const std::string description = FitDescription(*fit, options.fit.exact);
    // Outputs kept by --no-clobber are part of the series: the new files
    // take their scaling, or nothing is written.
    if (options.no_clobber) series = CheckSeries(SeriesFiles(jobs));
    if (series && !series->Extends())
      return ReportSeriesRefused(*series, SeriesFiles(jobs), description,
                                 FitJson(*fit, options.fit.exact), options.dry_run, options.json,
                                 out, err);
    if (series) {
      settings.slope_text = series->SlopeText();
      settings.intercept_text = series->InterceptText();
      ReportSeriesExtended(*series, options.dry_run, options.json, out, err);
    } else {
      err << "pentrel: fitted scaling: " << description << '\n';
      if (options.dry_run && !options.json) out << "Fitted scaling: " << description << '\n';
    }
  }

  const auto report = MakeReport(err, quiet, jobs, !options.dry_run);
  tools::AnnounceFiles("pentrel", jobs.size());
  TTally tally;
  // The changes of type, said once per input type at the end: an archive
  // of one type would otherwise repeat the same line for every file.
  std::map<int, std::pair<TConversionOutcome, std::vector<std::string>>> type_changes;
  RunJobs(jobs, settings, options.jobs, *report, [&](const TJob& job, const TResult& result) {
    tally.Add(result);
    for (const auto& line : result.lines) report->Line(line.file, line.text);
    if (!result.lost_note.empty()) report->Line({}, result.lost_note);
    // A real run's conversion says what it lost in its own note.
    if (options.fit.range && options.dry_run && result.plan && result.plan->BecomeMissing() > 0 &&
        result.status != TStatus::kFailed)
      report->Line(job.input, FitRangeLoss(*result.plan, options.dry_run));
    if (result.type_change) {
      auto& [outcome, outputs] = type_changes[result.type_change->input_type];
      outcome = *result.type_change;
      outputs.push_back(job.output);
    }
    if (result.status == TStatus::kSkipped && !options.dry_run && !quiet)
      report->Line(job.output, "exists, skipped (--no-clobber)");
    if (options.json) {
      auto object = ResultJson(job, result);
      if (series)
        object["series"] = SeriesJson(*series);
      else if (fit)
        object["fit"] = FitJson(*fit, options.fit.exact);
      // File names that are not UTF-8 keep their bytes as \udcXX escapes.
      out << tools::JsonText(object) << '\n';
    } else if (options.dry_run && result.status == TStatus::kSkipped) {
      out << Shown(job.input) << " -> " << Shown(job.output)
          << ": exists, skipped (--no-clobber)\n";
    } else if (options.dry_run && result.plan &&
               (result.status == TStatus::kPlanned || result.status == TStatus::kRefused)) {
      out << Shown(job.input) << " -> " << Shown(job.output) << ": "
          << PlanSummary(*result.plan, '.')
          << (result.status == TStatus::kRefused ? "; refused (--max-missing)" : "") << '\n';
    }
    out.flush();
  });
  for (const auto& [type, change] : type_changes) {
    const auto& [outcome, outputs] = change;
    report->Line({}, TypeChangeNote(outcome, outputs.size() == 1
                                                 ? outputs.front()
                                                 : std::to_string(outputs.size()) + " outputs"));
  }
  report->Finish();
  if (!quiet) report->Line({}, tally.Summary(options.dry_run));
  return tally.AllDone() ? 0 : 1;
}

}  // namespace pentrel::cli
