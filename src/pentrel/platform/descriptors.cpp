#include "pentrel/platform/descriptors.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>

namespace pentrel {

namespace {

// Descriptors kept free for the program itself: its standard streams, a
// settings file, a library that opens one of its own.
constexpr rlim_t kMargin = 8;

// The descriptors this process holds now.
rlim_t OpenDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return 0;
  rlim_t count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  // Reading the folder took one of them.
  return count > 0 ? count - 1 : 0;
}

}  // namespace

unsigned JobsForDescriptors(unsigned per_job) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<unsigned>::max();
  const rlim_t used = OpenDescriptors() + kMargin;
  const rlim_t free = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
  return static_cast<unsigned>(std::clamp<rlim_t>(free / std::max(per_job, 1u), 1, 65536));
}

bool TDescriptorWait::Run(const std::function<bool()>& attempt) {
  for (;;) {
    std::uint64_t ended_before = 0;
    {
      const std::lock_guard lock(mutex_);
      ended_before = ended_count_;
      ++under_way_;
    }
    bool done = true;
    try {
      done = attempt();
    } catch (...) {
      const std::lock_guard lock(mutex_);
      --under_way_;
      ++ended_count_;
      ended_.notify_all();
      throw;
    }
    std::unique_lock lock(mutex_);
    --under_way_;
    if (done || under_way_ == 0) {
      ++ended_count_;
      lock.unlock();
      ended_.notify_all();
      return done;
    }
    // Out of descriptors while other attempts hold some: one of them ends
    // and frees its own.
    ended_.wait(lock, [&] { return ended_count_ != ended_before || under_way_ == 0; });
  }
}

}  // namespace pentrel
