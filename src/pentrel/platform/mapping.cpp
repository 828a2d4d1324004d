#include "pentrel/platform/mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>
#include <utility>

#include "pentrel/platform/errors.h"

namespace pentrel {

TFileView::TFileView(TFileView&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)),
      length_(std::exchange(other.length_, 0)),
      skip_(std::exchange(other.skip_, 0)),
      size_(std::exchange(other.size_, 0)) {}

TFileView& TFileView::operator=(TFileView&& other) noexcept {
  if (this != &other) {
    Unmap();
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    skip_ = std::exchange(other.skip_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool TFileView::Map(const TFile& file, std::int64_t offset, std::size_t count) {
  Unmap();
  if (!file.IsOpen() || offset < 0 || count == 0) return false;
  static const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  const std::int64_t start = offset - offset % page;
  const auto skip = static_cast<std::size_t>(offset - start);
  void* const base =
      ::mmap(nullptr, skip + count, PROT_READ, MAP_SHARED | MAP_POPULATE, file.Descriptor(), start);
  if (base == MAP_FAILED) return false;
  base_ = base;
  length_ = skip + count;
  skip_ = skip;
  size_ = count;
  return true;
}

void TFileView::Unmap() noexcept {
  if (base_ == nullptr) return;
  ::munmap(base_, length_);
  base_ = nullptr;
  length_ = skip_ = size_ = 0;
}

namespace {

// The view a thread reads under ReadGuarded, and where to jump back to.
struct Guard {
  sigjmp_buf back;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

thread_local Guard* current_guard = nullptr;
// Threads within ReadGuarded; while none is, the handler passes every fault
// on without touching thread-local data (which, in a library loaded later,
// a thread that never used it would have to allocate).
std::atomic<int> guarded_threads{0};
struct sigaction previous_bus_action {};
std::once_flag handler_installed;

void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& before = previous_bus_action;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
    return;
  }
  // The default action ends the process: put it back, then let the signal
  // come again. A fault comes again when the access is retried on return;
  // a signal sent by a process is sent once more.
  ::sigaction(SIGBUS, &before, nullptr);
  if (info == nullptr || info->si_code <= 0) ::raise(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  if (guarded_threads.load(std::memory_order_acquire) > 0 && info != nullptr && info->si_code > 0) {
    Guard* const guard = current_guard;
    const auto* const at = static_cast<const std::uint8_t*>(info->si_addr);
    if (guard != nullptr && at >= guard->begin && at < guard->end) siglongjmp(guard->back, 1);
  }
  const int saved_errno = errno;
  PassOn(signal, info, context);
  errno = saved_errno;
}

void InstallHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  // SA_NODEFER: leaving the handler by a long jump leaves SIGBUS unblocked,
  // so sigsetjmp need not save and restore the signal mask.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &previous_bus_action);
}

}  // namespace

void ReadGuarded(const TFileView& view, void (*work)(void*), void* context) {
  std::call_once(handler_installed, InstallHandler);
  Guard guard;
  guard.begin = view.Data();
  guard.end = view.Data() + view.Size();
  Guard* const outer = current_guard;
  current_guard = &guard;
  guarded_threads.fetch_add(1, std::memory_order_acq_rel);
  // Nothing with a destructor lives between here and the end of work.
  const bool faulted = sigsetjmp(guard.back, 0) != 0;
  if (!faulted) work(context);
  guarded_threads.fetch_sub(1, std::memory_order_acq_rel);
  current_guard = outer;
  if (faulted) RaiseInOutError(io_code::kReadBeyondEof);
}

}  // namespace pentrel
