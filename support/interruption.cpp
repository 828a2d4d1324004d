#include "support/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "pentrel/platform/replacement.h"

namespace pentrel::tools {

namespace {

std::atomic<bool> progress_line_shown{false};

void EndCleanly(int signal_number) {
  pentrel::RemoveTemporaryFiles();
  if (progress_line_shown.exchange(false)) {
    const char newline = '\n';
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, &newline, 1);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  // Blocked while its handler runs, the signal comes again once unblocked.
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  ::raise(signal_number);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
}

}  // namespace

void EndCleanlyOnSignals() {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = EndCleanly;
    // The other two wait while one is handled.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    ::sigaction(signal_number, &action, nullptr);
  }
}

void SetProgressLineShown(bool shown) noexcept { progress_line_shown.store(shown); }

}  // namespace pentrel::tools
