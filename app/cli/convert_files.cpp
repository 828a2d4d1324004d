#include "app/cli/convert_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/cli/plan.h"
#include "app/cli/report.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/text.h"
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
  }
  report.Advance(job.bytes - std::min(reported, job.bytes));
  return result;
}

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

// Converts the jobs on `workers` threads; each result is reported in the
// order of the jobs as soon as the ones before it are reported.
void RunJobs(const std::vector<TJob>& jobs, const TSettings& settings, unsigned workers,
             TReport& report, const std::function<void(const TJob&, const TResult&)>& show) {
  std::vector<std::optional<TResult>> results(jobs.size());
  std::atomic<std::size_t> next_job = 0;
  std::mutex shown_mutex;
  std::size_t next_shown = 0;
  const auto work = [&] {
    for (std::size_t i; (i = next_job++) < jobs.size();) {
      TResult result = ConvertFile(jobs[i], settings, report);
      report.FileDone();
      const std::lock_guard lock(shown_mutex);
      results[i] = std::move(result);
      for (; next_shown < jobs.size() && results[next_shown]; ++next_shown) {
        show(jobs[next_shown], *results[next_shown]);
      }
    }
  };
  workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(jobs.size())));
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

}  // namespace

std::string OutputName(const std::string& input, const TManyFilesOptions& options) {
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
    if (result.type_change) {
      auto& [outcome, outputs] = type_changes[result.type_change->input_type];
      outcome = *result.type_change;
      outputs.push_back(job.output);
    }
    if (options.json) {
      out << ResultJson(job, result).dump() << '\n';
    } else if (options.dry_run && result.status == TStatus::kSkipped) {
      out << job.input << " -> " << job.output << ": exists, skipped (--no-clobber)\n";
    } else if (options.dry_run && result.plan) {
      out << job.input << " -> " << job.output << ": "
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
