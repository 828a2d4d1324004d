#include "app/cli/convert_files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/cli/fit.h"
#include "app/cli/plan.h"
#include "app/cli/report.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"
#include "json_text.h"
#include "terminal_text.h"
#include "support/plan_json.h"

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

struct TJob {
  std::string input, output;
  std::uint64_t bytes = 0;
  // Why the job cannot run at all (its output is another job's), if so.
  std::string conflict;
};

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
};

struct TSettings {
  std::string slope_text, intercept_text;
  bool no_clobber = false;
  bool dry_run = false;
  bool plan = false;  // analyse each file before converting it
  std::optional<double> max_missing_percent;
  char separator = '.';
};

std::uint64_t FileBytes(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
             ? static_cast<std::uint64_t>(st.st_size)
             : 0;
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
    Fail(result, file->Path(), file->Text(), file->what());
  } else {
    Fail(result, {}, error.what());
  }
}

TResult ConvertFile(const TJob& job, const TSettings& settings, TReport& report) {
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
    if (settings.dry_run) {
      result.status = TStatus::kPlanned;
      return result;
    }
  }

  // Kept until the file's result is reported.
  CollectingMessages messages;
  TIdaImg input(messages);
  TIdaImg output(messages);
  std::uint64_t reported = 0;
  const auto progress = [&](int percent) {
    const std::uint64_t done = job.bytes * static_cast<std::uint64_t>(percent) / 100;
    if (done > reported) {
      report.Advance(done - reported);
      reported = done;
    }
  };
  try {
    const TConversionRequest request{job.input, job.output, settings.slope_text,
                                     settings.intercept_text};
    const auto outcome =
        RunConversion(input, output, request, messages, progress, settings.separator);
    result.status =
        outcome.result == TConversionResult::kCompleted ? TStatus::kConverted : TStatus::kFailed;
    // What the components said: that the input is not a valid image.
    for (const auto& text : messages.texts) {
      if (result.status == TStatus::kFailed) {
        Fail(result, job.input, text);
      } else {
        result.lines.push_back({job.input, text});
      }
    }
    if (result.status == TStatus::kFailed && result.error.empty())
      Fail(result, job.input, "not converted");
    if (outcome.type_changed) {
      result.type_change = outcome;
      result.note = TypeChangeNote(outcome, job.output);
    }
  } catch (const std::exception& e) {
    Fail(result, e);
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
  if (result.plan) object["plan"] = support::PlanJson(*result.plan);
  return object;
}

// How many jobs the descriptor limit lets run at once: each holds its
// input, its output and the output's temporary file, and a margin stays
// for the program itself.
unsigned JobsForDescriptors() {
  constexpr rlim_t kPerJob = 3;
  constexpr rlim_t kMargin = 8;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<unsigned>::max();
  rlim_t open_now = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec))
    ++open_now;
  const rlim_t free = limit.rlim_cur > open_now + kMargin ? limit.rlim_cur - open_now - kMargin : 0;
  return static_cast<unsigned>(std::clamp<rlim_t>(free / kPerJob, 1, 65536));
}

// Converts the jobs on `workers` threads; each result is reported in the
// order of the jobs as soon as the ones before it are reported.
void RunJobs(const std::vector<TJob>& jobs, const TSettings& settings, unsigned workers,
             TReport& report, const std::function<void(const TJob&, const TResult&)>& show) {
  std::vector<std::optional<TResult>> results(jobs.size());
  std::atomic<std::size_t> next_job = 0;
  std::mutex shown_mutex;
  std::size_t next_shown = 0;
  // Jobs under way and jobs ended, for the ones waiting for a descriptor.
  std::mutex done_mutex;
  std::condition_variable job_ended;
  unsigned busy = 0;
  std::size_t ended = 0;
  const auto convert = [&](const TJob& job) {
    for (;;) {
      std::size_t ended_before = 0;
      {
        const std::lock_guard lock(done_mutex);
        ended_before = ended;
        ++busy;
      }
      TResult result = ConvertFile(job, settings, report);
      std::unique_lock lock(done_mutex);
      --busy;
      // Out of descriptors while other jobs hold some: the file waits until
      // one of them ends and is converted again, instead of failing.
      if (!result.out_of_descriptors || busy == 0) {
        ++ended;
        lock.unlock();
        job_ended.notify_all();
        return result;
      }
      job_ended.wait(lock, [&] { return ended != ended_before || busy == 0; });
    }
  };
  const auto work = [&] {
    for (std::size_t i; (i = next_job++) < jobs.size();) {
      TResult result = convert(jobs[i]);
      report.FileDone();
      const std::lock_guard lock(shown_mutex);
      results[i] = std::move(result);
      for (; next_shown < jobs.size() && results[next_shown]; ++next_shown) {
        show(jobs[next_shown], *results[next_shown]);
      }
    }
  };
  workers =
      std::max(1u, std::min({workers, static_cast<unsigned>(jobs.size()), JobsForDescriptors()}));
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
}

std::unique_ptr<TReport> MakeReport(std::ostream& err, bool quiet, const std::vector<TJob>& jobs,
                                    bool converts) {
  std::uint64_t bytes = 0;
  for (const auto& job : jobs) bytes += job.bytes;
  const bool bar = converts && !quiet && &err == &std::cerr && TReport::StderrIsTerminal();
  return std::make_unique<TReport>(err, bar, bar ? TReport::StderrWidth() : 80,
                                   static_cast<int>(jobs.size()), bytes);
}

// The path by which two names of one file compare equal, whether it exists
// or not.
std::string Identity(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? fs::absolute(path, ec).lexically_normal().string() : canonical.string();
}

// Marks the jobs that would write another job's output or one of the
// inputs: converting them would clobber a file the run itself produces or
// reads.
void MarkConflicts(std::vector<TJob>& jobs) {
  std::map<std::string, std::size_t> inputs, outputs;
  for (std::size_t i = 0; i < jobs.size(); ++i) inputs.emplace(Identity(jobs[i].input), i);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string output = Identity(jobs[i].output);
    const auto input = inputs.find(output);
    if (input != inputs.end() && input->second != i) {
      jobs[i].conflict = jobs[i].output + " is also an input of this run";
    } else if (const auto [earlier, added] = outputs.emplace(output, i); !added) {
      jobs[i].conflict = jobs[i].output + " is also the output of " + jobs[earlier->second].input;
    }
  }
}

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
  return {{"slope", fit.scaling.slope},
          {"intercept", fit.scaling.intercept},
          {"step", exact ? "finest" : "round"},
          {"range", {fit.scaling.range.low, fit.scaling.range.high}},
          {"finest_step", fit.scaling.finest_step},
          {"files", fit.files}};
}

// The scaling of the run: for --fit-range the range given, otherwise the
// valid range of every input, read first with a progress bar on a
// terminal. An input that cannot be read adds nothing to the range: its
// conversion fails with the same error, reported once there. Nothing when
// no input has a valid pixel.
std::optional<TRunFit> FitRun(const std::vector<TJob>& jobs, const TFitOptions& options, bool quiet,
                              std::ostream& err) {
  const FitStep step = options.exact ? FitStep::kExact : FitStep::kRound;
  TRunFit fit;
  std::optional<ValueRange> range = options.range;
  if (!range) {
    const auto report = MakeReport(err, quiet, jobs, true);
    for (const TJob& job : jobs) {
      try {
        if (const auto valid = ReadValidRange(job.input)) {
          if (range)
            range->Include(*valid);
          else
            range = valid;
          ++fit.files;
        }
      } catch (const std::exception&) {
      }
      report->Advance(job.bytes);
      report->FileDone();
    }
    if (!range) report->Line({}, "no input has a valid pixel to fit a scaling to");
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

}  // namespace

std::string OutputName(const std::string& input, const TManyFilesOptions& options) {
  if (!options.output_file.empty()) return options.output_file;
  const fs::path path(input);
  if (!options.output_folder.empty())
    return (fs::path(options.output_folder) / path.filename()).string();
  return (path.parent_path() / (path.stem().string() + options.suffix + path.extension().string()))
      .string();
}

int RunClassic(const std::vector<std::string>& arguments, bool quiet, std::ostream& err) {
  TSettings settings;
  settings.slope_text = arguments[2];
  settings.intercept_text = arguments[3];
  settings.separator = DecimalSeparator();
  const std::vector<TJob> jobs = {{arguments[0], arguments[1], FileBytes(arguments[0]), {}}};
  const auto report = MakeReport(err, quiet, jobs, true);
  bool converted = false;
  RunJobs(jobs, settings, 1, *report, [&](const TJob&, const TResult& result) {
    converted = result.status == TStatus::kConverted;
    for (const auto& line : result.lines) report->Line(line.file, line.text);
    if (!result.note.empty()) report->Line({}, result.note);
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
  settings.dry_run = options.dry_run;
  settings.plan = options.dry_run || options.json || options.max_missing_percent.has_value();
  settings.max_missing_percent = options.max_missing_percent;
  settings.separator = DecimalSeparator();

  std::vector<TJob> jobs;
  for (const auto& input : options.inputs)
    jobs.push_back({input, OutputName(input, options), FileBytes(input), {}});
  MarkConflicts(jobs);
  if (!options.dry_run && !options.output_folder.empty()) {
    // A folder that cannot be made shows in each file's error.
    std::error_code ec;
    fs::create_directories(options.output_folder, ec);
  }

  std::optional<TRunFit> fit;
  if (options.fit.fit) {
    fit = FitRun(jobs, options.fit, quiet, err);
    if (!fit) return 1;
    settings.slope_text = NumberText(fit->scaling.slope);
    settings.intercept_text = NumberText(fit->scaling.intercept);
    // A given range says what it leaves out: the plan counts it.
    if (options.fit.range) settings.plan = true;
    const std::string description = FitDescription(*fit, options.fit.exact);
    err << "pentrel: fitted scaling: " << description << '\n';
    if (options.dry_run && !options.json) out << "Fitted scaling: " << description << '\n';
  }

  const auto report = MakeReport(err, quiet, jobs, !options.dry_run);
  bool all_done = true;
  // The changes of type, said once per input type at the end: an archive
  // of one type would otherwise repeat the same line for every file.
  std::map<int, std::pair<TConversionOutcome, std::vector<std::string>>> type_changes;
  RunJobs(jobs, settings, options.jobs, *report, [&](const TJob& job, const TResult& result) {
    all_done =
        all_done && (result.status == TStatus::kConverted || result.status == TStatus::kSkipped ||
                     result.status == TStatus::kPlanned);
    for (const auto& line : result.lines) report->Line(line.file, line.text);
    if (options.fit.range && result.plan && result.plan->BecomeMissing() > 0 &&
        result.status != TStatus::kFailed)
      report->Line(job.input, FitRangeLoss(*result.plan, options.dry_run));
    if (result.type_change) {
      auto& [outcome, outputs] = type_changes[result.type_change->input_type];
      outcome = *result.type_change;
      outputs.push_back(job.output);
    }
    if (options.json) {
      auto object = ResultJson(job, result);
      if (fit) object["fit"] = FitJson(*fit, options.fit.exact);
      // File names that are not UTF-8 keep their bytes as \udcXX escapes.
      out << tools::JsonText(object) << '\n';
    } else if (options.dry_run && result.status == TStatus::kSkipped) {
      out << Shown(job.input) << " -> " << Shown(job.output)
          << ": exists, skipped (--no-clobber)\n";
    } else if (options.dry_run && result.plan) {
      out << Shown(job.input) << " -> " << Shown(job.output) << ": "
          << PlanSummary(*result.plan, settings.separator)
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
  return all_done ? 0 : 1;
}

}  // namespace pentrel::cli
