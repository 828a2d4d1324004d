#include "support/interruption.h"

#include <atomic>

#include "pentrel/platform/process.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::tools {

namespace {

std::atomic<bool> progress_line_shown{false};

void CleanUp() noexcept {
  pentrel::RemoveTemporaryFiles();
  if (progress_line_shown.exchange(false)) process::WriteStandardErrorNow("\n", 1);
}

}  // namespace

void EndCleanlyOnSignals() { process::EndCleanlyOnInterruption(CleanUp); }

void SetProgressLineShown(bool shown) noexcept { progress_line_shown.store(shown); }

}  // namespace pentrel::tools
