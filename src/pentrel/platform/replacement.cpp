#include "pentrel/platform/replacement.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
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

// The hidden names that exist now, for RemoveTemporaryFiles. A place is
// free, being filled, listed, or taken by a removal; a removal runs in a
// signal handler, so the list uses nothing but atomics, and a name taken by
// a removal is never freed (the process is ending).
enum TPlaceState : int { kFree, kFilling, kListed, kRemoving };
struct TListedName {
  std::atomic<int> state{kFree};
  std::atomic<char*> name{nullptr};
};
constexpr std::size_t kListedNames = 1024;
std::array<TListedName, kListedNames> listed_names;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char*>::is_always_lock_free);

// Steps under way that name, rename or remove a hidden file, and whether
// RemoveTemporaryFiles has begun.
std::atomic<int> naming_steps{0};
std::atomic<bool> removal_begun{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// One step that gives a hidden file its name and lists it, renames it over
// its target and takes it off the list, or removes it: kept whole against
// RemoveTemporaryFiles in whichever thread that runs. The signals a process
// can catch wait in this thread until the step is done, so that its own
// handler never interrupts it; a removal that runs in another thread (a
// signal taken there) waits until every step under way has ended. Once a
// removal has begun the process is ending: a step no longer starts, its
// thread waits for the end. A step allocates nothing and raises nothing,
// since the handler's thread may hold the allocator's lock meanwhile.
class TNamingStep {
 public:
  TNamingStep() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
    naming_steps.fetch_add(1);
    if (removal_begun.load()) {
      naming_steps.fetch_sub(1);
      for (;;) ::pause();
    }
  }
  ~TNamingStep() {
    naming_steps.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  TNamingStep(const TNamingStep&) = delete;
  TNamingStep& operator=(const TNamingStep&) = delete;

 private:
  sigset_t before_;
};

// A hidden name and the copy of it that the list will hold, both made
// before the step that gives a file the name.
struct TPreparedName {
  explicit TPreparedName(std::string hidden)
      : name(std::move(hidden)), copy(::strdup(name.c_str())) {}
  ~TPreparedName() { std::free(copy); }
  TPreparedName(const TPreparedName&) = delete;
  TPreparedName& operator=(const TPreparedName&) = delete;

  std::string name;
  char* copy;  // taken by the list, else freed here
};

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
    ::close(std::exchange(fd_, -1));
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
  if (fd_ >= 0) ::close(fd_);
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

void TFileReplacement::ListHiddenName(char*& copy) noexcept {
  // Without a copy (no memory left) the name is left to the destructor.
  if (copy == nullptr) return;
  for (std::size_t i = 0; i < kListedNames; ++i) {
    int expected = kFree;
    if (!listed_names[i].state.compare_exchange_strong(expected, kFilling)) continue;
    listed_names[i].name.store(std::exchange(copy, nullptr));
    listed_names[i].state.store(kListed);
    listed_ = static_cast<int>(i);
    return;
  }
  // A full list leaves the name to the destructor alone.
}

char* TFileReplacement::UnlistHiddenName() noexcept {
  if (listed_ < 0) return nullptr;
  auto& place = listed_names[static_cast<std::size_t>(std::exchange(listed_, -1))];
  int expected = kListed;
  // A removal that took the place meanwhile keeps it: the process is ending.
  if (!place.state.compare_exchange_strong(expected, kFilling)) return nullptr;
  char* name = place.name.exchange(nullptr);
  place.state.store(kFree);
  return name;
}

void RemoveTemporaryFiles() noexcept {
  removal_begun.store(true);
  // A step under way in another thread ends first: its name is then on the
  // list, or gone.
  while (naming_steps.load() > 0) {
    timespec pause{0, 100'000};
    ::nanosleep(&pause, nullptr);
  }
  for (auto& place : listed_names) {
    int expected = kListed;
    if (!place.state.compare_exchange_strong(expected, kRemoving)) continue;
    if (const char* name = place.name.load()) ::unlink(name);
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
        if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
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

namespace {

// Runs one step of the replacement; its errors that do not name `path` yet
// are raised again naming it.
template <typename Step>
void NamingPath(const std::string& path, Step step) {
  try {
    step();
  } catch (const EInOutError& e) {
    const std::string text = e.what();
    if (text.starts_with(path + ": ")) throw;
    throw EInOutError(e.ErrorCode(), path + ": " + text);
  }
}

}  // namespace

void ReplaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporary_path)>& write,
                     bool to_disk) {
  const std::string target = ReplacementTarget(path);
  std::optional<TFileReplacement> replacement;
  NamingPath(path, [&] { replacement.emplace(target); });
  write(replacement->TemporaryPath());
  NamingPath(path, [&] { replacement->Commit(to_disk); });
}

}  // namespace pentrel
