#include "support/job_runner.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pentrel/platform/descriptors.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "support/interruption.h"

namespace pentrel::tools {

std::uint64_t FileBytes(const std::string& path) {
  if (!FileExists(path)) return 0;
  try {
    return static_cast<std::uint64_t>(FileSizeOf(path));
  } catch (const EInOutError&) {
    return 0;
  }
}

unsigned WorkersFor(unsigned requested, std::size_t jobs) {
  const unsigned files = static_cast<unsigned>(std::min<std::size_t>(jobs, 1u << 20));
  return std::max(1u, std::min({requested, files, JobsForDescriptors(3)}));
}

void RunInOrder(std::size_t jobs, unsigned requested, ProgressReport& report,
                const std::function<bool(std::size_t)>& run,
                const std::function<void(std::size_t)>& show) {
  const auto done = std::make_unique<std::atomic<bool>[]>(jobs);
  std::atomic<std::size_t> next_job = 0;
  std::mutex shown_mutex;
  std::size_t next_shown = 0;
  // A file that runs out of descriptors while other jobs hold some waits
  // until one of them ends and runs again, instead of failing.
  TDescriptorWait descriptors;
  const auto work = [&] {
    for (std::size_t i; (i = next_job++) < jobs;) {
      descriptors.Run([&] { return run(i); });
      report.FileDone();
      FileFinished();
      const std::lock_guard lock(shown_mutex);
      done[i] = true;
      for (; next_shown < jobs && done[next_shown]; ++next_shown) show(next_shown);
    }
  };
  const unsigned workers = WorkersFor(requested, jobs);
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
}

}  // namespace pentrel::tools
