#include "pentrel/platform/replacement.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>

#include "pentrel/platform/detail/replacement_names.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

namespace {

}  // namespace

void RemoveNamedFile(const char* name) noexcept { ::unlink(name); }

void RemoveEmptyFolder(const char* name) noexcept { ::rmdir(name); }

namespace {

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

}  // namespace

std::string ReplacementTarget(const std::string& path) {
  if (path.empty()) RaiseInOutError(io_code::kFileNotFound);
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      if (errno == ENOENT) {
        throw EInOutError(io_code::kFileNotFound,
                          "a symbolic link to a file that does not exist, not written through",
                          path);
      }
      RaiseFileError(InOutCodeForErrno(errno, path, false), path);
    }
    target = resolved;
    std::free(resolved);
  }
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) RaiseNotRegularFile(path);
    // Replacing a file the user may not write would get round its
    // protection; a file on a read-only file system says so.
    if (::access(target.c_str(), W_OK) != 0)
      RaiseFileError(errno == EROFS ? io_code::kSystemError + EROFS : io_code::kAccessDenied, path);
    return target;
  }
  if (errno != ENOENT && errno != ENOTDIR)
    RaiseFileError(InOutCodeForErrno(errno, target, false), path);
  const std::string folder = FolderOf(target);
  struct stat folder_st {};
  if (::stat(folder.c_str(), &folder_st) != 0 || !S_ISDIR(folder_st.st_mode)) {
    throw EInOutError(io_code::kInvalidFilename,
                      InOutErrorText(io_code::kInvalidFilename) + " (" +
                          MissingFolderReason(folder) + ")",
                      path);
  }
  // The new content is written beside the target first.
  if (::access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EROFS)) {
    // Refused access keeps the program's own text; a read-only file system
    // says so in the system's words.
    const int code = errno == EROFS ? io_code::kSystemError + EROFS : io_code::kAccessDenied;
    const std::string reason = errno == EROFS ? "" : " is not writable";
    throw EInOutError(code, InOutErrorText(code) + " (folder " + folder + reason + ")", path);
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
    ::close(static_cast<int>(std::exchange(fd_, -1)));
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // Not a file system without unnamed files: the folder refuses writing.
    RaiseInOutError(InOutCodeForErrno(errno, target_, false));
  }
#endif
  for (int attempt = 1;; ++attempt) {
    TPreparedName prepared(HiddenNameBeside(target_));
    int error = 0;
    {
      const TNamingStep step;
      fd_ = ::open(prepared.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        ListHiddenName(prepared.copy);
      } else {
        error = errno;
      }
    }
    if (fd_ >= 0) {
      hidden_name_ = temporary_path_ = std::move(prepared.name);
      return;
    }
    if (error != EEXIST || attempt == kNameAttempts)
      RaiseInOutError(InOutCodeForErrno(error, target_, false));
  }
}

TFileReplacement::~TFileReplacement() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  if (!committed_ && !hidden_name_.empty()) {
    char* unlisted = nullptr;
    {
      const TNamingStep step;
      ::unlink(hidden_name_.c_str());
      unlisted = UnlistHiddenName();
    }
    std::free(unlisted);
  }
}

void TFileReplacement::Commit(bool to_disk) {
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    // The owner first, since changing it clears set-user-ID bits. Only the
    // superuser may give a file away; anybody else becomes the owner of
    // the replaced file, as after writing it anew.
    if (::fchown(static_cast<int>(fd_), st.st_uid, st.st_gid) != 0) {
      // Keep the owner that created the file.
    }
    if (::fchmod(static_cast<int>(fd_), st.st_mode & 07777) != 0) RaiseInOutError(InOutCodeForErrno(errno, {}, true));
  }
  if (to_disk && ::fsync(static_cast<int>(fd_)) != 0) RaiseInOutError(InOutCodeForErrno(errno, {}, true));
  for (int attempt = 1;; ++attempt) {
    // An unnamed file gets its hidden name now: rename then replaces the
    // target in one step, which linking cannot.
    std::optional<TPreparedName> prepared;
    if (hidden_name_.empty()) prepared.emplace(HiddenNameBeside(target_));
    enum class TFailed { kNothing, kLink, kClose, kRename } failed = TFailed::kNothing;
    int error = 0;
    char* unlisted = nullptr;
    {
      // From giving an unnamed file its name to the rename, one step: a
      // complete hidden copy is never left behind.
      const TNamingStep step;
      const char* hidden = prepared ? prepared->name.c_str() : hidden_name_.c_str();
      if (prepared && ::linkat(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, hidden,
                               AT_SYMLINK_FOLLOW) != 0) {
        failed = TFailed::kLink;
        error = errno;
      } else {
        if (prepared) ListHiddenName(prepared->copy);
        if (::close(static_cast<int>(std::exchange(fd_, -1))) != 0 && errno != EINTR) {
          failed = TFailed::kClose;
          error = errno;
        } else if (::rename(hidden, target_.c_str()) != 0) {
          failed = TFailed::kRename;
          error = errno;
        } else {
          committed_ = true;
          unlisted = UnlistHiddenName();
        }
      }
    }
    std::free(unlisted);
    if (prepared && failed != TFailed::kLink) hidden_name_ = std::move(prepared->name);
    switch (failed) {
      case TFailed::kNothing:
        return;
      case TFailed::kLink:
        if (error == EEXIST && attempt < kNameAttempts) continue;
        RaiseInOutError(InOutCodeForErrno(error, target_, false));
      case TFailed::kClose:
        RaiseInOutError(InOutCodeForErrno(error, {}, true));
      case TFailed::kRename:
        RaiseInOutError(InOutCodeForErrno(error, target_, false));
    }
  }
}

}  // namespace pentrel
