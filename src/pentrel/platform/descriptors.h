// Jobs that open files, run on several threads at once under the process's
// limit of open descriptors (ulimit -n): how many may start, and a job that
// runs out of descriptors while others hold some waits for one of them to
// end and runs again, instead of failing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pentrel {

// How many jobs that hold `per_job` descriptors each the limit lets run at
// once, beside the descriptors open now and a few for the program itself;
// at least 1, and no bound when the limit is unlimited or unknown.
unsigned JobsForDescriptors(unsigned per_job);

// The jobs of one run, or of a whole process, that share its descriptors.
class TDescriptorWait {
 public:
  // Runs `attempt`, which returns false when it ran out of descriptors
  // (and holds none of them any longer), true when it is done, whether it
  // succeeded or failed for another reason. An attempt that ran out while
  // other attempts under this object were under way runs again once one of
  // them has ended (or none is left). Returns what the last attempt
  // returned: false only when it ran out with nothing else under way, the
  // descriptors being held elsewhere. An exception of `attempt` passes.
  bool Run(const std::function<bool()>& attempt);

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  unsigned under_way_ = 0;
  std::uint64_t ended_count_ = 0;
};

}  // namespace pentrel
