/*
 * Plans the jobs of a many-files run and runs them on several threads. FileJobsOf builds the list
 * and marks conflicts, RunFileJob carries out one job and turns exceptions into an outcome, and
 * RunInOrder hands job indexes to the workers and shows results in input order. A shortage of
 * descriptors ties the last two together: RunFileJob leaves the job's remaining bytes uncounted,
 * because the job is expected to run again.
 */
#include "support/job_runner.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pentrel/platform/descriptors.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "support/interruption.h"
#include "support/output_conflicts.h"

namespace pentrel::tools {

std::uint64_t FileBytes(const std::string& path) {
  if (!FileExists(path)) return 0;
  try {
    return static_cast<std::uint64_t>(FileSizeOf(path));
  } catch (const EInOutError&) {
    return 0;
  }
}

FileJobOutcome RunFileJob(const FileJob& job, OutputFolder* folder, ProgressReport& progress,
                          const std::function<void(const JobProgress& advance)>& work) {
  FileJobOutcome result;
  if (!job.conflict.empty()) {
    result.error_file = job.input;
    result.error = job.conflict;
    // A job that fails before any work still counts its whole size as progress.
    progress.Advance(job.bytes);
    return result;
  }
  // The folder is made for a file that can be written: an input that is
  // missing fails first, with its own error.
  if (folder != nullptr && FileExists(job.input) && folder->Missing()) {
    if (const std::string error = folder->Make(); !error.empty()) {
      result.error_file = job.output;
      result.error = error;
      progress.Advance(job.bytes);
      return result;
    }
  }
  std::uint64_t reported = 0;
  const auto advance = [&](std::uint64_t done, std::uint64_t total) {
    // For a job of 1000 bytes, step 1 of 4 gives 250. A total of zero counts as the whole job.
    const std::uint64_t bytes = total == 0 ? job.bytes : job.bytes * done / total;
    // Only growth is passed on, so a callback that reports a lower figure than before neither
    // takes progress back nor counts bytes twice.
    if (bytes > reported) progress.Advance(bytes - reported);
    reported = std::max(reported, bytes);
  };
  try {
    work(advance);
    result.done = true;
  } catch (const FileError& e) {
    result.error_file = e.Path().empty() ? job.input : e.Path();
    result.error = e.Text();
    const auto* io = dynamic_cast<const EInOutError*>(&e);
    // A FileError of another kind makes the cast null and is final.
    result.out_of_descriptors = io != nullptr && io->ErrorCode() == io_code::kTooManyOpenFiles;
  } catch (const std::exception& e) {
    result.error_file = job.output;
    result.error = e.what();
  }
  // A file tried again counts its bytes then.
  if (!result.out_of_descriptors) progress.Advance(job.bytes - std::min(job.bytes, reported));
  return result;
}

std::vector<FileJob> FileJobsOf(const std::vector<std::string>& inputs, const std::string& output,
                                const std::string& output_dir, const std::string& extension) {
  std::vector<FileJob> jobs;
  for (const auto& input : inputs) {
    FileJob job;
    job.input = input;
    // stem() drops only the last extension: "in/b.tar.gz" becomes "b.tar" plus the new extension.
    // Inputs from different folders can thus get the same output, which the conflict check below
    // marks.
    job.output = output.empty() ? (std::filesystem::path(output_dir) / std::filesystem::path(input).stem())
                                          .string() + extension
                                : output;
    job.bytes = FileBytes(input);
    jobs.push_back(job);
  }
  // Needs the complete list, since an output may clash with an input that comes later.
  MarkOutputConflicts(jobs);
  return jobs;
}

unsigned WorkersFor(unsigned requested, std::size_t jobs) {
  // The cap keeps the count within unsigned, so the cast cannot wrap a huge number of jobs to a
  // small one.
  const unsigned files = static_cast<unsigned>(std::min<std::size_t>(jobs, 1u << 20));
  return std::max(1u, std::min({requested, files, JobsForDescriptors(3)}));
}

void RunInOrder(std::size_t jobs, unsigned requested, ProgressReport& report,
                const std::function<bool(std::size_t)>& run,
                const std::function<void(std::size_t)>& show) {
  // make_unique value-initializes the array, so each flag starts as false.
  const auto done = std::make_unique<std::atomic<bool>[]>(jobs);
  std::atomic<std::size_t> next_job = 0;
  std::mutex shown_mutex;
  std::size_t next_shown = 0;
  // A file that runs out of descriptors while other jobs hold some waits
  // until one of them ends and runs again, instead of failing.
  TDescriptorWait descriptors;
  const auto work = [&] {
    // The atomic increment gives each index to one worker; a worker stops at its first index past
    // the end.
    for (std::size_t i; (i = next_job++) < jobs;) {
      descriptors.Run([&] { return run(i); });
      report.FileDone();
      FileFinished();
      // The lock guards next_shown and keeps calls of `show` from overlapping. If jobs 1 and 2 end
      // before job 0, nothing is shown yet; the worker that ends job 0 then shows 0, 1 and 2.
      const std::lock_guard lock(shown_mutex);
      done[i] = true;
      for (; next_shown < jobs && done[next_shown]; ++next_shown) show(next_shown);
    }
  };
  const unsigned workers = WorkersFor(requested, jobs);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  // The calling thread is a worker too, which is why the loop above starts at 1. The joins must
  // follow, since the threads use this function's locals by reference.
  work();
  for (auto& thread : threads) thread.join();
}

}  // namespace pentrel::tools
