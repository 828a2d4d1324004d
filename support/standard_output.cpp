#include "support/standard_output.h"

#include <ext/stdio_sync_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace pentrel::tools {

namespace {

// The system's error of the first write to standard output that failed.
std::atomic<int> first_write_error{0};

ssize_t WriteToStandardOutput(void*, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int expected = 0;
      first_write_error.compare_exchange_strong(expected, n < 0 ? errno : ENOSPC);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

void PrepareStandardStreams() {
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
  std::setvbuf(checked, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
  stdout = checked;
  // The buffer lives as long as the process: the streams' own clean-up at
  // exit, which runs after every static destructor of the program, still
  // flushes std::cout through it.
  static auto* const buffer = new __gnu_cxx::stdio_sync_filebuf<char>(checked);
  std::cout.rdbuf(buffer);
}

int FinishStandardOutput(const char* program, int status) {
  std::cout.flush();
  const bool flushed = std::fflush(stdout) == 0;
  const bool failed = !flushed || std::ferror(stdout) != 0 || first_write_error.load() != 0;
  if (!failed) return status;
  const int error = first_write_error.load();
  if (error != 0) {
    std::fprintf(stderr, "%s: write error: %s\n", program, std::strerror(error));
  } else {
    std::fprintf(stderr, "%s: write error\n", program);
  }
  return 1;
}

}  // namespace pentrel::tools
