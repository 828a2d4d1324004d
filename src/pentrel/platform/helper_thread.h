// A second thread that runs one task at a time for its owner, kept for as
// long as the owner lives: a loop that starts a thread for every piece of
// work pays the start each time.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace pentrel {

class HelperThread {
 public:
  HelperThread();
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;
  // Waits for the task that runs, then ends the thread.
  ~HelperThread();

  // Hands `task` to the thread; the task started before must have been
  // waited for.
  void Start(std::function<void()> task);

  // Waits for the task started last to end, and raises what it raised.
  void Wait();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> task_;
  std::exception_ptr fault_;
  bool running_ = false;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once the members above exist
};

}  // namespace pentrel
