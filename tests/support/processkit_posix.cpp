/*
 * Runs programs for the suites and collects their exit status and output, either through a shell
 * command with both streams sent to files, or directly on a pseudo-terminal. Both ways first let
 * ProgramToRun choose the executable. The rest prepares surroundings for such runs: environment
 * variables restored at the end of a scope, and a locale compiled on first use.
 */
#include "processkit.h"

#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "testkit.h"

namespace testkit {

namespace {

// Inside single quotes the shell takes every character literally except the quote itself, which
// has to close the text, appear escaped and open it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before the change, since setenv may invalidate the pointer from getenv. A variable that
  // was unset leaves saved_ empty, so the destructor removes it instead of setting it to "".
  if (const char* old = std::getenv(name)) saved_ = old;
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

const std::string& CommaLocaleFolder() {
  // Static like the path, so the folder outlives this call and later callers get the same compiled
  // locale.
  static const std::unique_ptr<TempDir> folder = std::make_unique<TempDir>();
  static const std::string path = [] {
    const std::string source = folder->file("comma.def");
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // localedef reads it.
    std::ofstream(source) << "LC_NUMERIC\n"
                             "decimal_point \",\"\n"
                             "thousands_sep \".\"\n"
                             "grouping 3;3\n"
                             "END LC_NUMERIC\n";
    const std::string target = folder->file(kCommaLocale);
    // -c: the other categories are missing on purpose; localedef warns about
    // them and still writes LC_NUMERIC.
    const std::string command = "localedef -c -i " + Quoted(source) + " -f ANSI_X3.4-1968 " +
                                Quoted(target) + " >/dev/null 2>&1";
    // The status proves nothing here because of the expected warnings; the written LC_NUMERIC
    // decides.
    [[maybe_unused]] const int status = std::system(command.c_str());
    if (!std::filesystem::exists(target + "/LC_NUMERIC"))
      throw std::runtime_error("localedef could not compile the comma locale (package locales)");
    return folder->path().string();
  }();
  return path;
}

ProgramRun RunProgram(const std::string& given, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  const std::string program = ProgramToRun(given);
  const TempDir dir;
  const std::string out_file = dir.file("stdout"), err_file = dir.file("stderr");
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY";
  for (const auto& assignment : env) command += " " + Quoted(assignment);
  command += " " + Quoted(program);
  for (const auto& arg : args) command += " " + Quoted(arg);
  command += " </dev/null >" + Quoted(out_file) + " 2>" + Quoted(err_file);
  // Returns after the shell has ended, so the files can be read then; output of any length cannot
  // block the program as a full pipe would.
  const int raw = std::system(command.c_str());
  const auto out = ReadBytes(out_file), err = ReadBytes(err_file);
  return {
      WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {out.begin(), out.end()}, {err.begin(), err.end()}};
}

ProgramRun RunProgramOnTerminal(const std::string& given, const std::vector<std::string>& args) {
  const std::string program = ProgramToRun(given);
  std::vector<std::string> texts = {program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These point into texts, which must not change or go before execv.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  int terminal = -1;
  // The child gets the terminal as all three standard streams, so its output and errors arrive
  // mixed in err, and out stays empty.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ProgramRun run{-1, {}, {}};
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, chunk, sizeof chunk);
    if (n > 0) {
      run.err.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, or EIO once the program has ended
    }
  }
  ::close(terminal);
  // Waiting comes after the reading: a program with more output than the terminal buffers would
  // otherwise never end.
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

}  // namespace testkit
