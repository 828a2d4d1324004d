// What the replacement does the same on every system: the names of the
// temporary files, the list of those that exist for RemoveTemporaryFiles,
// and ReplaceFileWith.
#include "pentrel/platform/replacement.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

#include <array>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "pentrel/platform/detail/replacement_names.h"
#include "pentrel/platform/errors.h"

namespace pentrel {

namespace {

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

// The folder made for this run's files (ListMadeFolder): a copy that lives
// until the process ends, since a removal may be reading it.
std::atomic<char*> made_folder{nullptr};

}  // namespace

TNamingStep::TNamingStep() {
#ifndef _WIN32
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before_);
#endif
  naming_steps.fetch_add(1);
  if (removal_begun.load()) {
    // The process is ending: this thread waits for its end.
    naming_steps.fetch_sub(1);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

TNamingStep::~TNamingStep() {
  naming_steps.fetch_sub(1);
#ifndef _WIN32
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
}

TPreparedName::TPreparedName(std::string hidden) : name(std::move(hidden)) {
  copy = static_cast<char*>(std::malloc(name.size() + 1));
  if (copy != nullptr) std::memcpy(copy, name.c_str(), name.size() + 1);
}

TPreparedName::~TPreparedName() { std::free(copy); }

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of(kPathSeparators);
  const bool drive = kDriveLetters && path.size() >= 2 && path[1] == ':';
  if (slash == std::string::npos) return drive ? path.substr(0, 2) : ".";
  // The root ("/", "\\", "C:\\") keeps its separator.
  if (slash == 0 || (drive && slash == 2)) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos && kDriveLetters && path.size() >= 2 && path[1] == ':') slash = 1;
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".<name>.pentrel-XXXXXX" beside `target`: hidden, and recognisable as the
// unfinished output of this program should it ever stay behind. A long
// name is cut, never inside a UTF-8 sequence, so that the hidden one is no
// longer than the longest name a folder takes (255 bytes): any name the
// target can have, it can have too.
std::string HiddenNameBeside(const std::string& target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static constexpr std::size_t kLongestName = 255;
  static constexpr std::size_t kAdded = std::string_view("..pentrel-XXXXXX").size();
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string folder = FolderOf(target);
  if (folder.find_last_of(kPathSeparators) + 1 != folder.size()) folder += '/';
  std::string base = NameOf(target);
  if (base.size() > kLongestName - kAdded) {
    std::size_t cut = kLongestName - kAdded;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  std::string name = folder + "." + base + ".pentrel-";
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  return name;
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
  while (naming_steps.load() > 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
  for (auto& place : listed_names) {
    int expected = kListed;
    if (!place.state.compare_exchange_strong(expected, kRemoving)) continue;
    if (const char* name = place.name.load()) RemoveNamedFile(name);
  }
  // After the files: the temporaries of the first outputs were its only content.
  if (const char* folder = made_folder.load()) RemoveEmptyFolder(folder);
}

void ListMadeFolder(const std::string& path) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (copy == nullptr) return;
  std::memcpy(copy, path.c_str(), path.size() + 1);
  made_folder.store(copy);
}

void ReplaceFileWith(const std::string& path,
                     const std::function<void(const std::string& temporary_path)>& write,
                     bool to_disk) {
  const std::string target = ReplacementTarget(path);
  std::optional<TFileReplacement> replacement;
  OnFile(path, [&] { replacement.emplace(target); });
  write(replacement->TemporaryPath());
  OnFile(path, [&] { replacement->Commit(to_disk); });
}

}  // namespace pentrel
