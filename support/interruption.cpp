/*
 * Keeps the state of a many-files run in atomics, so that a signal handler can report it at any
 * moment. Normal code updates them through AnnounceFiles, FileFinished and SetProgressLineShown;
 * CleanUp reads them and builds its message in a fixed buffer, without allocating or using stdio.
 */
#include "support/interruption.h"

#include <atomic>

#include "pentrel/platform/process.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::tools {

namespace {

std::atomic<bool> progress_line_shown{false};
std::atomic<const char*> run_program{nullptr};
std::atomic<std::size_t> run_files{0};
std::atomic<std::size_t> run_finished{0};

// Appends `text` to `line` at `at`, within `size`; safe in a signal handler.
void Append(char* line, std::size_t size, std::size_t& at, const char* text) noexcept {
  // Text that does not fit is cut off. No terminating zero is written; the length in `at` travels
  // with the buffer.
  for (; *text != '\0' && at + 1 < size; ++text) line[at++] = *text;
}

void Append(char* line, std::size_t size, std::size_t& at, std::size_t number) noexcept {
  char digits[24];
  std::size_t n = 0;
  do {
    // Digits come out lowest first and are copied backwards below. The do-while gives 0 its one
    // digit.
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (n > 0 && at + 1 < size) line[at++] = digits[--n];
}

void SayHowFar() noexcept {
  const char* program = run_program.load();
  if (program == nullptr) return;
  char line[256];
  std::size_t at = 0;
  const std::size_t files = run_files.load();
  Append(line, sizeof line, at, program);
  Append(line, sizeof line, at, ": interrupted: ");
  Append(line, sizeof line, at, run_finished.load());
  Append(line, sizeof line, at, " of ");
  Append(line, sizeof line, at, files);
  Append(line, sizeof line, at, files == 1 ? " file finished" : " files finished");
  Append(line, sizeof line, at, "; the others were not started or were left as they were\n");
  process::WriteStandardErrorNow(line, at);
}

void CleanUp() noexcept {
  pentrel::RemoveTemporaryFiles();
  // The exchange clears the flag as it reads it, so the line is ended once, before the report is
  // printed.
  if (progress_line_shown.exchange(false)) process::WriteStandardErrorNow("\n", 1);
  SayHowFar();
}

}  // namespace

void EndCleanlyOnSignals() { process::EndCleanlyOnInterruption(CleanUp); }

void SetProgressLineShown(bool shown) noexcept { progress_line_shown.store(shown); }

void AnnounceFiles(const char* program, std::size_t files) noexcept {
  run_finished.store(0);
  run_files.store(files);
  // Stored last because SayHowFar tests this pointer: once it is set for the first time, the
  // counts are already in place.
  run_program.store(program);
}

void FileFinished() noexcept { ++run_finished; }

}  // namespace pentrel::tools
