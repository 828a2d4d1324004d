#include "pentrel/platform/replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <utility>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

namespace {

// How often a new random name is tried when one is taken.
constexpr int kNameAttempts = 100;

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.pentrel-XXXXXX" beside `target`: hidden, and recognisable as the
// unfinished output of this program should it ever stay behind.
std::string HiddenNameBeside(const std::string& target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string name = FolderOf(target) + "/." + NameOf(target) + ".pentrel-";
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  return name;
}

// Why `folder` cannot take a file: the first folder on its way that does
// not exist, or the first part of it that is not a folder.
std::string MissingFolderReason(const std::string& folder) {
  std::string path;
  std::size_t start = 0;
  if (folder.starts_with('/')) {
    path = "/";
    start = 1;
  }
  while (start <= folder.size()) {
    const auto slash = std::min(folder.find('/', start), folder.size());
    const std::string part = folder.substr(start, slash - start);
    start = slash + 1;
    if (part.empty()) continue;
    path += (path.empty() || path.ends_with('/') ? "" : "/") + part;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      return errno == ENOENT ? "no folder " + path : "no access to " + path;
    }
    if (!S_ISDIR(st.st_mode)) return "not a folder: " + path;
  }
  return "no folder " + folder;
}

[[noreturn]] void RaiseNotRegular(const std::string& path) {
  throw EInOutError(io_code::kAccessDenied, path + ": not a regular file");
}

}  // namespace

void RaiseFileError(int code, const std::string& path) {
  throw EInOutError(code, path + ": " + InOutErrorText(code));
}

void RequireRegularFileOrNothing(const std::string& path) {
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    RaiseNotRegular(path);
}

std::int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) RaiseFileError(InOutCodeForErrno(errno, path, true), path);
  return st.st_size;
}

std::string ReplacementTarget(const std::string& path) {
  if (path.empty()) RaiseInOutError(io_code::kFileNotFound);
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      if (errno == ENOENT) {
        throw EInOutError(
            io_code::kFileNotFound,
            path + ": a symbolic link to a file that does not exist, not written through");
      }
      RaiseFileError(InOutCodeForErrno(errno, path, false), path);
    }
    target = resolved;
    std::free(resolved);
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) RaiseNotRegular(path);
    // Replacing a file the user may not write would get round its protection.
    if (::access(target.c_str(), W_OK) != 0) RaiseFileError(io_code::kAccessDenied, path);
    return target;
  }
  if (errno != ENOENT && errno != ENOTDIR)
    RaiseFileError(InOutCodeForErrno(errno, target, false), path);
  const std::string folder = FolderOf(target);
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) {
    throw EInOutError(io_code::kInvalidFilename, path + ": " +
                                                     InOutErrorText(io_code::kInvalidFilename) +
                                                     " (" + MissingFolderReason(folder) + ")");
  }
  // The new content is written beside the target first.
  if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS)) {
    const std::string reason =
        errno == EROFS ? " is on a read-only file system" : " is not writable";
    throw EInOutError(io_code::kAccessDenied, path + ": " + InOutErrorText(io_code::kAccessDenied) +
                                                  " (folder " + folder + reason + ")");
  }
  return target;
}

TFileReplacement::TFileReplacement(const std::string& target)
    : target_(target), folder_(FolderOf(target)) {
#ifdef O_TMPFILE
  fd_ = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // The unnamed file is reopened and finally linked through /proc.
    temporary_path_ = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(temporary_path_.c_str(), F_OK) == 0) return;
    ::close(std::exchange(fd_, -1));
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // Not a file system without unnamed files: the folder refuses writing.
    RaiseInOutError(InOutCodeForErrno(errno, target_, false));
  }
#endif
  for (int attempt = 1;; ++attempt) {
    std::string name = HiddenNameBeside(target_);
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      hidden_name_ = temporary_path_ = std::move(name);
      return;
    }
    if (errno != EEXIST || attempt == kNameAttempts)
      RaiseInOutError(InOutCodeForErrno(errno, target_, false));
  }
}

TFileReplacement::~TFileReplacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !hidden_name_.empty()) ::unlink(hidden_name_.c_str());
}

void TFileReplacement::LinkHiddenName() {
  for (int attempt = 1;; ++attempt) {
    std::string name = HiddenNameBeside(target_);
    if (::linkat(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      hidden_name_ = std::move(name);
      return;
    }
    if (errno != EEXIST || attempt == kNameAttempts)
      RaiseInOutError(InOutCodeForErrno(errno, target_, false));
  }
}

void TFileReplacement::Commit(bool to_disk) {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    // The owner first, since changing it clears set-user-ID bits. Only the
    // superuser may give a file away; anybody else becomes the owner of
    // the replaced file, as after writing it anew.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Keep the owner that created the file.
    }
    if (::fchmod(fd_, st.st_mode & 07777) != 0) RaiseInOutError(InOutCodeForErrno(errno, {}, true));
  }
  if (to_disk && ::fsync(fd_) != 0) RaiseInOutError(InOutCodeForErrno(errno, {}, true));
  // An unnamed file gets its hidden name now: rename then replaces the
  // target in one step, which linking cannot.
  if (hidden_name_.empty()) LinkHiddenName();
  if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR)
    RaiseInOutError(InOutCodeForErrno(errno, {}, true));
  if (::rename(hidden_name_.c_str(), target_.c_str()) != 0) {
    RaiseInOutError(InOutCodeForErrno(errno, target_, false));
  }
  committed_ = true;
}

}  // namespace pentrel
