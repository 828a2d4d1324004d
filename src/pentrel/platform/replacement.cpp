// What the replacement does the same on every system: the names of the
// temporary files, the list of those that exist for RemoveTemporaryFiles,
// and ReplaceFileWith.
#include "pentrel/platform/replacement.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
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

// A copy of `text` on the heap that the list owns (freed with std::free).
char* DuplicateText(const std::string& text) {
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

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
// unfinished output of this program should it ever stay behind.
std::string HiddenNameBeside(const std::string& target) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string folder = FolderOf(target);
  if (folder.find_last_of(kPathSeparators) + 1 != folder.size()) folder += '/';
  std::string name = folder + "." + NameOf(target) + ".pentrel-";
  for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
  return name;
}

void TFileReplacement::ListHiddenName() {
  for (std::size_t i = 0; i < kListedNames; ++i) {
    int expected = kFree;
    if (!listed_names[i].state.compare_exchange_strong(expected, kFilling)) continue;
    listed_names[i].name.store(DuplicateText(hidden_name_));
    listed_names[i].state.store(kListed);
    listed_ = static_cast<int>(i);
    return;
  }
  // A full list leaves the name to the destructor alone.
}

void TFileReplacement::UnlistHiddenName() noexcept {
  if (listed_ < 0) return;
  auto& place = listed_names[static_cast<std::size_t>(std::exchange(listed_, -1))];
  int expected = kListed;
  // A removal that took the place meanwhile keeps it: the process is ending.
  if (!place.state.compare_exchange_strong(expected, kFilling)) return;
  std::free(place.name.exchange(nullptr));
  place.state.store(kFree);
}

void RemoveTemporaryFiles() noexcept {
  for (auto& place : listed_names) {
    int expected = kListed;
    if (!place.state.compare_exchange_strong(expected, kRemoving)) continue;
    if (const char* name = place.name.load()) RemoveNamedFile(name);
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
