// A library put before the C library with LD_PRELOAD to inject faults into
// the programs' file access, chosen by environment variables:
//   PENTREL_SHIM_SHORT=1         read, pread, write and pwrite move at most 7
//                                bytes a call (short transfers, as pipes
//                                and interrupted calls give)
//   PENTREL_SHIM_FAIL_RENAME=N   rename fails with errno N
//   PENTREL_SHIM_FAIL_CLOSE=N    close of a descriptor above 2 closes it, then
//                                fails with errno N
//   PENTREL_SHIM_NO_TMPFILE=1    open(O_TMPFILE) fails with EOPNOTSUPP, as on
//                                file systems without unnamed files
//   PENTREL_SHIM_FAIL_READ=N     pread of the pixels (past the 512-byte header)
//                                of the file PENTREL_SHIM_FAIL_READ_FILE fails
//                                with errno N, as a damaged disk under an
//                                input does
//   PENTREL_SHIM_STALL=F         the first call of F (pwrite or rename)
//   PENTREL_SHIM_STALL_MARK=P    creates the file P, then waits 10 seconds
//                                before it goes on
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kShortest = 7;

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

int ErrnoOf(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::atoi(value);
}

size_t Shortened(size_t count) {
  return Set("PENTREL_SHIM_SHORT") && count > kShortest ? kShortest : count;
}

// The C library's own functions, looked up once when the library is loaded:
// dlsym takes the dynamic linker's lock, and a thread that a signal handler
// waits for must never wait for that lock held by the interrupted thread.
enum TReal { kOpen, kOpen64, kRead, kWrite, kPread, kPread64, kPwrite, kPwrite64, kRename,
             kClose, kReals };
constexpr const char* kRealNames[kReals] = {"open",   "open64",   "read",   "write", "pread",
                                            "pread64", "pwrite", "pwrite64", "rename", "close"};
std::atomic<void*> reals[kReals];

void* Lookup(TReal which) {
  void* found = reals[which].load(std::memory_order_acquire);
  if (found == nullptr) {
    // Only before the constructor below has run (another library's start-up).
    found = dlsym(RTLD_NEXT, kRealNames[which]);
    reals[which].store(found, std::memory_order_release);
  }
  return found;
}

__attribute__((constructor)) void LookUpAll() {
  for (int which = 0; which < kReals; ++which) Lookup(static_cast<TReal>(which));
}

template <typename F>
F Next(TReal which) {
  return reinterpret_cast<F>(Lookup(which));
}

std::atomic<bool> stalled{false};

// Stalls the first call of `function` when asked to, after creating the
// mark that tells the test the program stands there.
void MaybeStall(const char* function) {
  const char* which = std::getenv("PENTREL_SHIM_STALL");
  if (which == nullptr || std::strcmp(which, function) != 0 || stalled.exchange(true)) return;
  if (const char* mark = std::getenv("PENTREL_SHIM_STALL_MARK")) {
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, mark, O_WRONLY | O_CREAT, 0644));
    if (fd >= 0) syscall(SYS_close, fd);
  }
  timespec rest{10, 0};
  // Sleeps on through signals that interrupt it: the test sees whether they
  // were held or handled.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// The errno value a pread of `fd` at `offset` fails with, or 0.
int ReadFault(int fd, off_t offset) {
  const int error = ErrnoOf("PENTREL_SHIM_FAIL_READ");
  const char* file = std::getenv("PENTREL_SHIM_FAIL_READ_FILE");
  if (error == 0 || file == nullptr || offset < 512) return 0;
  struct stat of_fd {}, of_file {};
  if (fstat(fd, &of_fd) != 0 || stat(file, &of_file) != 0) return 0;
  return of_fd.st_dev == of_file.st_dev && of_fd.st_ino == of_file.st_ino ? error : 0;
}

int OpenWith(TReal which, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && Set("PENTREL_SHIM_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return Next<int (*)(const char*, int, ...)>(which)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode =
      (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenWith(kOpen, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode =
      (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
  va_end(args);
  return OpenWith(kOpen64, path, flags, mode);
}

ssize_t read(int fd, void* data, size_t count) {
  return Next<ssize_t (*)(int, void*, size_t)>(kRead)(fd, data, Shortened(count));
}

ssize_t write(int fd, const void* data, size_t count) {
  return Next<ssize_t (*)(int, const void*, size_t)>(kWrite)(fd, data, Shortened(count));
}

ssize_t pread(int fd, void* data, size_t count, off_t offset) {
  if (const int error = ReadFault(fd, offset)) {
    errno = error;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t, off_t)>(kPread)(fd, data, Shortened(count), offset);
}

ssize_t pread64(int fd, void* data, size_t count, off_t offset) {
  if (const int error = ReadFault(fd, offset)) {
    errno = error;
    return -1;
  }
  return Next<ssize_t (*)(int, void*, size_t, off_t)>(kPread64)(fd, data, Shortened(count),
                                                                 offset);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  MaybeStall("pwrite");
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>(kPwrite)(fd, data, Shortened(count),
                                                                      offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off_t offset) {
  MaybeStall("pwrite");
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>(kPwrite64)(fd, data, Shortened(count),
                                                                        offset);
}

int rename(const char* from, const char* to) {
  MaybeStall("rename");
  if (const int error = ErrnoOf("PENTREL_SHIM_FAIL_RENAME")) {
    errno = error;
    return -1;
  }
  return Next<int (*)(const char*, const char*)>(kRename)(from, to);
}

int close(int fd) {
  const int result = Next<int (*)(int)>(kClose)(fd);
  if (const int error = ErrnoOf("PENTREL_SHIM_FAIL_CLOSE"); error != 0 && fd > 2 && result == 0) {
    errno = error;
    return -1;
  }
  return result;
}

}  // extern "C"
