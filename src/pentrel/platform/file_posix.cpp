/*
 * Carries out file access through POSIX calls at explicit offsets. A constructor that succeeds
 * leaves a descriptor in fd_, the read and write loops use it, and Close or the destructor gives
 * it up; -1 means that nothing is open. Failures go from errno through InOutCodeForErrno to an
 * EInOutError. Reads and writes know no path, so their errors carry none until a caller adds it.
 * written_ remembers whether a failing close could have lost data.
 */
#include "pentrel/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

// A bare name lies in the current folder, which is taken to exist. In "/a" the slash is at index 0
// and cutting there would leave an empty path, so the root is named outright; "x/y/z" asks about
// "x/y".
bool ParentFolderExists(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return true;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenFlags(TFile::Mode mode) {
  switch (mode) {
    case TFile::Mode::kRead:
      return O_RDONLY;
    case TFile::Mode::kWrite:
      return O_WRONLY;
    case TFile::Mode::kReadWrite:
      return O_RDWR;
    case TFile::Mode::kCreate:
      return O_RDWR | O_CREAT | O_TRUNC;
  }
  return O_RDONLY;
}

}  // namespace

int InOutCodeForErrno(int err, const std::string& path, bool opening_existing) {
  switch (err) {
    // ENOENT does not say whether the file or a folder on its way is missing, so the parent is
    // looked up. That lookup may overwrite errno, which does no harm because err is a copy.
    case ENOENT:
      if (path.empty()) return io_code::kFileNotFound;
      if (!ParentFolderExists(path)) return io_code::kInvalidFilename;
      return opening_existing ? io_code::kFileNotFound : io_code::kInvalidFilename;
    case ENOTDIR:
    case ENAMETOOLONG:
      return io_code::kInvalidFilename;
    case EACCES:
    case EPERM:
      return io_code::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return io_code::kDiskFull;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    default:
      // Any other error (EIO, EROFS, EISDIR, ELOOP, EXDEV, ...) says what
      // the system says.
      return io_code::kSystemError + err;
  }
}

TFile::TFile(const std::string& path, Mode mode) {
  const bool existing = mode != Mode::kCreate;
  if (path.empty()) RaiseInOutError(io_code::kFileNotFound);
  // Without O_NONBLOCK, opening a FIFO would wait for its other end; the
  // flag is dropped again once the file is open.
  int fd = ::open(path.c_str(), OpenFlags(mode) | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) RaiseInOutError(InOutCodeForErrno(errno, path, existing));
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  // The destructor does not run for a constructor that throws, so the descriptor is closed by hand
  // here. The error is put into err first, since close may change errno.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // A folder opens for reading, but it holds no bytes to read.
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    RaiseInOutError(InOutCodeForErrno(err, path, existing));
  }
  fd_ = fd;
  writable_ = mode != Mode::kRead;
}

TFile TFile::OpenReadWriteOrRead(const std::string& path) {
  try {
    return TFile(path, Mode::kReadWrite);
  } catch (const EInOutError& e) {
    // Only a refusal to write leads to the second, read-only attempt; a missing file, for example,
    // is raised at once. EROFS has no code of the program's own and so arrives as kSystemError +
    // EROFS.
    if (e.ErrorCode() != io_code::kAccessDenied &&
        e.ErrorCode() != io_code::kSystemError + EROFS)
      throw;
    return TFile(path, Mode::kRead);
  }
}

TFile::~TFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
}

TFile::TFile(TFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      advised_(std::exchange(other.advised_, false)),
      written_(std::exchange(other.written_, false)) {}

TFile& TFile::operator=(TFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed without looking at the result, so written data whose loss
    // matters needs a Close() beforehand.
    if (fd_ >= 0) ::close(static_cast<int>(fd_));
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    advised_ = std::exchange(other.advised_, false);
    written_ = std::exchange(other.written_, false);
  }
  return *this;
}

void TFile::AdviseSequential() noexcept {
  if (fd_ < 0 || advised_) return;
  advised_ = true;
  ::posix_fadvise(static_cast<int>(fd_), 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::size_t TFile::ReadAt(std::int64_t offset, void* data, std::size_t count) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    // One call may deliver less than was asked. With 10 bytes wanted at offset 100 and 4
    // delivered, the next round asks for 6 at offset 104.
    const ssize_t n =
        ::pread(static_cast<int>(fd_), out + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseInOutError(InOutCodeForErrno(errno, {}, true));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::size_t TFile::WriteAt(std::int64_t offset, const void* data, std::size_t count) {
  if (!writable_) RaiseInOutError(io_code::kAccessDenied);
  // Set before the first attempt, so that Close also reports a failure after a write that raised
  // an error.
  written_ = true;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pwrite(static_cast<int>(fd_), in + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Some bytes went out before the device filled up: report the short
      // write and leave the decision to the caller.
      if (done > 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;
      RaiseInOutError(InOutCodeForErrno(errno, {}, true));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void TFile::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before closing, so that the destructor does not close the same number again if
  // an error is raised below; by then the number may belong to another file.
  const int fd = static_cast<int>(std::exchange(fd_, -1));
  advised_ = false;
  const bool written = std::exchange(written_, false);
  if (::close(fd) != 0 && errno != EINTR && written)
    RaiseInOutError(InOutCodeForErrno(errno, {}, true));
}

std::int64_t TFile::RegularFileSize() const noexcept {
  struct stat st {};
  if (fd_ < 0 || ::fstat(static_cast<int>(fd_), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link whose target is missing counts as nothing there.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

int MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) return 0;
  if (errno == ENOENT) return io_code::kInvalidFilename;
  return InOutCodeForErrno(errno, path, false);
}

int FolderWriteRefusal(const std::string& folder) {
  // Making an entry in a folder needs both write and search permission. Other failures, such as a
  // missing folder, give 0 and are left for the real open to report.
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return 0;
  if (errno == EACCES) return io_code::kAccessDenied;
  if (errno == EROFS) return io_code::kSystemError + EROFS;
  return 0;
}

std::string SystemErrorMessage(int code) {
  return std::generic_category().message(code - io_code::kSystemError);
}

bool SameExistingFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (a.empty() || b.empty()) return false;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // Inode numbers repeat between file systems, so the device must match as well. Two hard links to
  // one file, or a link and its target, count as the same.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void RaiseNotRegularFile(const std::string& path) {
  // A folder is told as opening it for writing tells it, in every front end.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    RaiseFileError(io_code::kSystemError + EISDIR, path);
  throw EInOutError(io_code::kAccessDenied, "not a regular file", path);
}

void RequireRegularFileOrNothing(const std::string& path) {
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    RaiseNotRegularFile(path);
}

std::int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) RaiseFileError(InOutCodeForErrno(errno, path, true), path);
  return st.st_size;
}

}  // namespace pentrel
