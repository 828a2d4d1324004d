// Command-line parsing shared by the tools: --version, and usage errors as
// one line saying what was wrong, the usage line and a documented status.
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

// Makes `text` the whole of the app's --help output: a hand-written text
// reads better than one generated from the options. Its first line that
// starts with "Usage:" is also the usage line of UsageError.
void SetHelpText(CLI::App& app, std::string text);

// Parses the command line. Returns nothing when the tool goes on, or the
// status to exit with: 0 after --help or --version (printed to standard
// output), `usage_status` after a usage error (reported by UsageError).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, int usage_status);

// Prints "<name>: <what>" and the usage line to standard error; returns
// `usage_status`.
int UsageError(const CLI::App& app, const std::string& what, int usage_status);

}  // namespace pentrel::tools
