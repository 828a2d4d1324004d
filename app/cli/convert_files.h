// The conversions of the command line: the classic form (one input, one
// output) and many files converted in parallel, each output named after its
// input. Every file goes through the shared conversion; one file's failure
// does not stop the others.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/cli/command_line.h"

namespace pentrel::cli {

// The output of `input` under the many-files options: the input's file
// name in the output folder, or the input's path with the suffix before the
// extension.
std::string OutputName(const std::string& input, const TManyFilesOptions& options);

// INPUT OUTPUT SLOPE INTERCEPT, refused when more than `max_missing_percent`
// of the valid pixels would become missing; returns the exit status (0
// converted, 1 not).
int RunClassic(const std::vector<std::string>& arguments,
               std::optional<double> max_missing_percent, bool quiet, std::ostream& err);

// Returns the exit status: 0 when every file converted (or was skipped, or
// in a dry run passed), 1 when any failed or was refused.
int RunManyFiles(const TManyFilesOptions& options, bool quiet, std::ostream& out,
                 std::ostream& err);

}  // namespace pentrel::cli
