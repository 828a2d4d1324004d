#include "pentrel/platform/descriptors.h"

namespace pentrel {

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
