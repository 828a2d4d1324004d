/*
 * Start hands a task over in task_, Loop runs it with the mutex released, and Wait blocks until it
 * has ended, then rethrows what it threw.
 */
#include "pentrel/platform/helper_thread.h"

#include <utility>

namespace pentrel {

HelperThread::HelperThread() : thread_([this] { Loop(); }) {}

HelperThread::~HelperThread() {
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void HelperThread::Start(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    task_ = std::move(task);
    fault_ = nullptr;
  }
  changed_.notify_all();
}

void HelperThread::Wait() {
  std::unique_lock lock(mutex_);
  // task_ covers the time before the worker takes the task, running_ the time after.
  changed_.wait(lock, [&] { return !task_ && !running_; });
  if (fault_) std::rethrow_exception(std::exchange(fault_, nullptr));
}

void HelperThread::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || task_; });
    // A task still pending at quit runs first; the next pass ends the loop.
    if (!task_) return;
    const std::function<void()> task = std::exchange(task_, nullptr);
    running_ = true;
    lock.unlock();
    std::exception_ptr fault;
    try {
      task();
    } catch (...) {
      fault = std::current_exception();
    }
    lock.lock();
    fault_ = fault;
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace pentrel
