// Command-line parsing shared by the programs: --version, -j, and usage
// errors as one line saying what was wrong, the usage line and one status.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

namespace pentrel::tools {

// The program's arguments as UTF-8, in the argc/argv form that parsers
// take: on Windows read again from the system's UTF-16 command line, so
// that a file name outside the code page arrives whole.
class Utf8Argv {
 public:
  Utf8Argv(int argc, char** argv);
  Utf8Argv(const Utf8Argv&) = delete;
  Utf8Argv& operator=(const Utf8Argv&) = delete;
  int Count() const { return static_cast<int>(texts_.size()); }
  char** Values() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// Adds --version, which prints "<name> <project version>".
void AddVersionFlag(CLI::App& app);

// The transform of an integer option, so that its value is read as the
// decimal number it shows (the parser would read 010 as octal 8 and 0x10
// as hexadecimal): a sign and digits only, leading zeros dropped.
CLI::Validator DecimalInteger();

// The most files (or threads) -j N asks for at once in every program.
constexpr unsigned kMostJobs = 256;

// Adds -j/--jobs N, N a decimal integer from 1 to kMostJobs.
CLI::Option* AddJobsOption(CLI::App& app, unsigned& jobs);

// The text of a parse error of `app` over `args`: for a long option the
// app does not have, "unknown option --NAME", with "; did you mean
// --OTHER?" when one of its options is a likely meaning; otherwise the
// parser's own text.
std::string ParseErrorText(const CLI::App& app, const CLI::ParseError& error,
                           const std::vector<std::string>& args);

// Makes `text` the whole of the app's --help output: a hand-written text
// reads better than one generated from the options. Its first line that
// starts with "Usage:" is also the usage line of UsageError.
void SetHelpText(CLI::App& app, std::string text);

// The exit status of a usage error, the same in every program.
constexpr int kUsageStatus = 2;

// Parses the command line. Returns nothing when the tool goes on, or the
// status to exit with: 0 after --help or --version (printed to standard
// output), kUsageStatus after a usage error (reported by UsageError).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv);

// Prints "<name>: <what>" and the usage line to standard error; returns
// kUsageStatus.
int UsageError(const CLI::App& app, const std::string& what);

}  // namespace pentrel::tools
