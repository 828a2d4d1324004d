// The descriptor limit on POSIX systems: ulimit -n, less the descriptors
// open now.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <limits>

#include "pentrel/platform/descriptors.h"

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

}  // namespace pentrel
