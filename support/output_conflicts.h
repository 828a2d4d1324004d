// The outputs of a run of many files that would clobber a file of the same
// run: another job's output, or one of the inputs.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace pentrel::tools {

// The path by which two names of one file compare equal, whether it exists
// or not.
std::string FileIdentity(const std::string& path);

// Sets `conflict` of each job (anything with `input`, `output` and
// `conflict` strings) whose output is one of the run's inputs or an earlier
// job's output: running it would clobber a file the run itself reads or
// writes.
template <class Job>
void MarkOutputConflicts(std::vector<Job>& jobs) {
  std::map<std::string, std::size_t> inputs, outputs;
  for (std::size_t i = 0; i < jobs.size(); ++i) inputs.emplace(FileIdentity(jobs[i].input), i);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string output = FileIdentity(jobs[i].output);
    const auto input = inputs.find(output);
    if (input != inputs.end() && input->second != i) {
      jobs[i].conflict = jobs[i].output + " is also an input of this run";
    } else if (const auto [earlier, added] = outputs.emplace(output, i); !added) {
      jobs[i].conflict = jobs[i].output + " is also the output of " + jobs[earlier->second].input;
    }
  }
}

}  // namespace pentrel::tools
