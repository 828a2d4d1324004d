// The files of a many-files run, converted or written on several threads:
// each job's input and output, and the order in which their results are
// shown (the order of the inputs, whatever order they finish in).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/output_folder.h"
#include "support/progress_report.h"

namespace pentrel::tools {

// One file of a run.
struct FileJob {
  std::string input, output;
  std::uint64_t bytes = 0;  // the input's size, for the progress bar
  std::string conflict;     // why the job cannot run (its output is another's)
};

// What one file's job came to: done, or the error and the file it concerns.
struct FileJobOutcome {
  bool done = false;
  std::string error_file, error;
  // The job ran out of descriptors: it runs again once another job ends.
  bool out_of_descriptors = false;
};

// Progress of one job: `done` of `total` steps.
using JobProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Runs `work` for `job` with a progress callback that advances `progress`
// by the job's bytes: a job whose output conflicts with another's fails
// with that reason; the output folder (when there is one) is made first
// for an input that exists; a FileError fails the job naming its file, any
// other error naming the output. The job's bytes are all counted at the
// end, but for a job that will run again.
FileJobOutcome RunFileJob(const FileJob& job, OutputFolder* folder, ProgressReport& progress,
                          const std::function<void(const JobProgress& advance)>& work);

// The jobs of `inputs`: each written to `output` (one input) or to
// `output_dir`/<input's name><extension>, with its size, and the conflicts
// between their outputs and the run's files marked.
std::vector<FileJob> FileJobsOf(const std::vector<std::string>& inputs, const std::string& output,
                                const std::string& output_dir, const std::string& extension);

// The size of the file at `path`; 0 when it is no file or cannot be read
// (its job then reports the error).
std::uint64_t FileBytes(const std::string& path);

// The threads for `jobs` files when `requested` were asked for: no more
// than the files, nor than the descriptors allow (each job holds its input,
// its output and the output's temporary file); at least one.
unsigned WorkersFor(unsigned requested, std::size_t jobs);

// Runs `run(i)` for every job i below `jobs` on WorkersFor(requested, jobs)
// threads. `run` returns false when the job ran out of descriptors: it runs
// again once another job has ended. `show(i)` is called under one lock in
// the order of the jobs, as soon as the jobs before it are shown. Each job
// that ends counts as one file done in `report` and for the line an
// interruption prints.
void RunInOrder(std::size_t jobs, unsigned requested, ProgressReport& report,
                const std::function<bool(std::size_t)>& run,
                const std::function<void(std::size_t)>& show);

}  // namespace pentrel::tools
