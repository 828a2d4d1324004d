// Helpers of the suites that run programs: error checks, environment variables for
// one scope, a locale whose decimal separator is the comma, and a runner for
// the program.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testkit {

// Runs `work` and expects it to raise `E` with the text `text`.
template <class E, class Work>
void ExpectError(Work&& work, const std::string& text) {
  try {
    work();
    ADD_FAILURE() << "no error; expected \"" << text << "\"";
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

// Sets (or, for nullptr, removes) an environment variable until the end of
// the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A locale with the comma as decimal separator, compiled once per test run
// into a temporary folder: set LOCPATH to the folder and LC_ALL or
// LC_NUMERIC to kCommaLocale.
inline constexpr const char* kCommaLocale = "pentrel_comma";
const std::string& CommaLocaleFolder();

// The current folder changed until the end of the scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const std::string& folder);
  ~ScopedCurrentFolder();
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  std::string saved_;
};

struct ProgramRun {
  int status;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

// The program to run for `program`, a program of the build: its copy in the
// folder PENTREL_TEST_PROGRAMS names, when that is set and holds one (the
// runs as an unprivileged user copy the programs there, since the build
// folder may lie where that user cannot reach), otherwise `program`.
std::string ProgramToRun(const std::string& program);

// Runs `program` (as ProgramToRun gives it) with `args`, no input and no display (DISPLAY and
// WAYLAND_DISPLAY removed), `env` ("NAME=value" texts) added to its
// environment; gives its exit status, standard output and standard error.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {});

// The same with standard input, output and error on a pseudo-terminal of
// 100 columns; `err` holds everything the terminal received.
ProgramRun RunProgramOnTerminal(const std::string& program, const std::vector<std::string>& args);

}  // namespace testkit
