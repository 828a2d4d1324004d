// What a run over many files says on standard error: one line per message,
// each naming its file, and on a terminal a progress bar over all bytes to
// go through (files done / total, throughput, time left). An error line first
// clears the bar and the bar is drawn again below it, so the two never mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace pentrel::tools {

class ProgressReport {
 public:
  // `program` starts every line. `bar`: draw the progress bar (standard
  // error is a terminal and the user did not ask for quiet). `width`: the
  // terminal's columns.
  ProgressReport(std::ostream& err, std::string program, bool bar, int width, int files,
                 std::uint64_t bytes);
  ProgressReport(const ProgressReport&) = delete;
  ProgressReport& operator=(const ProgressReport&) = delete;

  // "<program>: <file>: <text>", or "<program>: <text>" when `file` is
  // empty.
  void Line(const std::string& file, const std::string& text);
  // `bytes` more of the total are done.
  void Advance(std::uint64_t bytes);
  // One more file is finished (converted, failed or skipped).
  void FileDone();
  // Draws the final state of the bar and ends its line.
  void Finish();

  // Whether standard error is a terminal, and its width in columns.
  static bool StderrIsTerminal();
  static int StderrWidth();

 private:
  void Draw(bool force);
  void Clear();
  std::string Bar() const;

  std::mutex mutex_;
  std::ostream& err_;
  const std::string program_;
  const bool bar_;
  const int width_;
  const int files_;
  const std::uint64_t bytes_;
  int files_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  bool drawn_ = false;
  bool finished_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace pentrel::tools
