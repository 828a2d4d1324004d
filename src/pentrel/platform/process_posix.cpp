/*
 * Covers what a program needs from a POSIX system around its own work: arguments, standard
 * streams, interruption by signals, the descriptor limit, the settings path and the window
 * library. PrepareStandardStreams puts a checked stream in place of stdout, and std::cout writes
 * through it too, so both feed one write function. The first failure there is kept in an atomic
 * that StandardOutputError reads later. The clean-up given to EndCleanlyOnInterruption is kept in
 * a global, since a signal handler receives no context.
 */
#include <dlfcn.h>
#include <ext/stdio_sync_filebuf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <system_error>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/process.h"

namespace pentrel::process {

namespace {

// The system's error of the first write to standard output that failed.
std::atomic<int> first_write_error{0};

ssize_t WriteToStandardOutput(void*, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // A write may take only part of the data: of 10 bytes with 4 taken, the next round offers the
    // 6 from data + 4.
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int expected = 0;
      // The exchange succeeds only while the value is still 0, so later failures don't hide the
      // first cause. A write that takes nothing sets no errno and is recorded as ENOSPC.
      first_write_error.compare_exchange_strong(expected, n < 0 ? errno : ENOSPC);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

void (*interruption_cleanup)() noexcept = nullptr;

void EndCleanly(int signal_number) {
  if (interruption_cleanup != nullptr) interruption_cleanup();
  // The default action must be back before the signal is raised again, or this handler would run
  // once more.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  // Blocked while its handler runs, the signal comes again once unblocked.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::raise(signal_number);
  // The pending signal is delivered here, so the process ends by the signal itself and its parent
  // can see which one.
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareStandardStreams() {
  // Ascending order matters: with 0 and 2 closed, starting at 2 would get descriptor 0.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one.
    const int opened = ::open("/dev/null", O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
  cookie_io_functions_t functions{};
  functions.write = WriteToStandardOutput;
  std::FILE* checked = ::fopencookie(nullptr, "w", functions);
  if (checked == nullptr) return;
  // The buffering must be set before anything is written to the stream.
  std::setvbuf(checked, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  stdout = checked;
  // The buffer lives as long as the process: the streams' own clean-up at
  // exit, which runs after every static destructor of the program, still
  // flushes std::cout through it.
  static auto* const buffer = new __gnu_cxx::stdio_sync_filebuf<char>(checked);
  std::cout.rdbuf(buffer);
}

int StandardOutputError() {
  // Output still in the buffer has not been tried yet, so the answer is complete only after a
  // flush.
  const int error = first_write_error.load();
  return error != 0 ? io_code::kSystemError + error : 0;
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int StandardErrorColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
  return 80;
}

void WriteStandardErrorNow(const char* text, std::size_t size) noexcept {
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text, size);
}

void EndCleanlyOnInterruption(void (*cleanup)() noexcept) {
  // Set before the handlers are installed, so that the first signal already finds it.
  interruption_cleanup = cleanup;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal ignored from the start, as SIGHUP is under nohup, stays ignored.
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = EndCleanly;
    // The other two wait while one is handled.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    ::sigaction(signal_number, &action, nullptr);
  }
}

unsigned long long OpenFilesLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<unsigned long long>::max();
  rlim_t open_now = 0;
  std::error_code ec;
  // The iterator's own descriptor is counted too: a limit of 1024 with 5 entries leaves 1019. An
  // error ends the count early.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++open_now;
  return limit.rlim_cur > open_now ? limit.rlim_cur - open_now : 0;
}

std::string SettingsFile() {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path config = config_home != nullptr ? config_home : "";
  // A relative or unset XDG_CONFIG_HOME falls back to .config under HOME.
  if (!config.is_absolute()) {
    const char* home = std::getenv("HOME");
    config = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  return (config / "pentrel" / "pentrel.ini").string();
}

WindowEntry LoadWindowEntry(const char* argv0, const char* installed_folder,
                            const char* entry_name, std::string& module_path,
                            std::string& error) {
  constexpr const char* kModuleName = "libpentrel-window.so";
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folder = (ec ? std::filesystem::path(argv0) : program).parent_path();
  auto module = folder / kModuleName;
  if (!std::filesystem::exists(module)) {
    const auto installed = folder / installed_folder / kModuleName;
    if (std::filesystem::exists(installed)) module = installed;
  }
  module_path = module.string();
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = dlerror();
    return nullptr;
  }
  // The library stays loaded, because the returned pointer leads into it.
  const auto entry = reinterpret_cast<WindowEntry>(dlsym(handle, entry_name));
  if (entry == nullptr) error = "no window entry";
  return entry;
}

}  // namespace pentrel::process
