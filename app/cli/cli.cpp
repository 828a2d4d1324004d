#include "app/cli/cli.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/convert_files.h"
#include "app/window/window_main.h"

namespace pentrel::cli {

namespace {

constexpr int kUsageStatus = 2;

// Loads the window module and runs it with the program's name and, when
// given, the image for the input box. The module lies beside the program in
// the build tree and in the library folder once installed.
int RunWindow(const char* program_name, const std::vector<std::string>& arguments) {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = (ec ? std::filesystem::path(program_name) : program).parent_path();
  auto module = folder / kWindowModuleName;
  if (!std::filesystem::exists(module)) {
    const auto installed = folder / PENTREL_INSTALLED_WINDOW_DIR / kWindowModuleName;
    if (std::filesystem::exists(installed)) module = installed;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::cerr << "pentrel: cannot load the window (" << dlerror()
              << "); to convert without it run: pentrel INPUT OUTPUT SLOPE INTERCEPT\n";
    return 1;
  }
  using Entry = int (*)(int, char**);
  const auto entry = reinterpret_cast<Entry>(dlsym(handle, kWindowEntryName));
  if (entry == nullptr) {
    std::cerr << "pentrel: " << module.string() << " has no window entry\n";
    return 1;
  }
  std::vector<std::string> texts = {program_name};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  return entry(static_cast<int>(texts.size()), argv.data());
}

// Standard output kept for the conversions' own lines (the JSON lines, the
// dry run). Attaching an image derives its extent, and for a grid that
// reaches beyond the Lambert azimuthal projection that writes "Error in
// lamaz_inverse" on standard output: a line about a corner's position that
// says nothing about the conversion and would break the JSON lines. While a
// conversion runs, the process's standard output goes to /dev/null and the
// results to a copy of the original.
class TResultsOutput : private std::streambuf, public std::ostream {
 public:
  TResultsOutput() : std::ostream(this) {
    std::fflush(stdout);
    std::cout.flush();
    fd_ = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd_ < 0 || null < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
      // Nothing to divert: the results share standard output.
      if (fd_ >= 0) ::close(fd_);
      fd_ = STDOUT_FILENO;
    }
    if (null >= 0) ::close(null);
  }
  ~TResultsOutput() override {
    if (fd_ == STDOUT_FILENO) return;
    std::fflush(stdout);
    ::dup2(fd_, STDOUT_FILENO);
    ::close(fd_);
  }
  TResultsOutput(const TResultsOutput&) = delete;
  TResultsOutput& operator=(const TResultsOutput&) = delete;

 private:
  int overflow(int c) override {
    using Traits = std::char_traits<char>;
    if (c == Traits::eof()) return Traits::not_eof(c);
    const char byte = static_cast<char>(c);
    return xsputn(&byte, 1) == 1 ? c : Traits::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize done = 0;
    while (done < n) {
      const ssize_t written = ::write(fd_, s + done, static_cast<std::size_t>(n - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;
      done += written;
    }
    return done;
  }

  int fd_ = -1;
};

}  // namespace

int Main(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  TCommand command;
  try {
    command = ParseCommandLine(args, std::max(1u, std::thread::hardware_concurrency()));
  } catch (const TUsageError& e) {
    std::cerr << "pentrel: " << e.what() << '\n' << UsageLine() << '\n';
    return kUsageStatus;
  }
  switch (command.form) {
    case TForm::kHelp:
    case TForm::kVersion:
      std::cout << command.text;
      return 0;
    case TForm::kClassic: {
      const TResultsOutput results;
      return RunClassic(command.arguments, command.quiet, std::cerr);
    }
    case TForm::kManyFiles: {
      TResultsOutput results;
      return RunManyFiles(command.many, command.quiet, results, std::cerr);
    }
    case TForm::kWindow:
      break;
  }
  return RunWindow(argc > 0 ? argv[0] : "pentrel", command.arguments);
}

}  // namespace pentrel::cli
