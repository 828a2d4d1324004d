/*
 * Shows the progress of a run as a bar redrawn in place, with message lines printed above it.
 * Line, Advance, FileDone and Finish take the mutex, so several threads may report at once; Draw,
 * Clear and Bar take no lock, as their callers hold it or, in the constructor, no other thread has
 * the object yet. After Finish messages still print, but the bar stays gone.
 */
#include "support/progress_report.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "pentrel/platform/process.h"
#include "support/interruption.h"
#include "support/terminal_text.h"

namespace pentrel::tools {

namespace {

// The bar is drawn again at most this often while bytes advance.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Duration(double seconds) {
  // Rounded before the form is chosen, so 3599.6 seconds become 3600 and show as 1:00:00, not
  // 60:00.
  const auto total = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace

ProgressReport::ProgressReport(std::ostream& err, std::string program, bool bar, int width,
                               int files, std::uint64_t bytes)
    : err_(err),
      program_(std::move(program)),
      bar_(bar),
      width_(width),
      files_(files),
      bytes_(bytes) {
  if (!bar_) return;
  // Interrupted while the bar shows, the program ends the bar's line so that
  // the shell's prompt starts on a line of its own.
  SetProgressLineShown(true);
  Draw(true);
}

bool ProgressReport::StderrIsTerminal() { return process::StandardErrorIsTerminal(); }

int ProgressReport::StderrWidth() { return process::StandardErrorColumns(); }

void ProgressReport::Line(const std::string& file, const std::string& text) {
  const std::lock_guard lock(mutex_);
  Clear();
  // File names and texts from files are bytes: control characters are
  // escaped, so that a crafted name cannot move the cursor or fake lines.
  err_ << program_ << ": " << EscapeForTerminal((file.empty() ? "" : file + ": ") + text) << '\n';
  err_.flush();
  if (bar_ && !finished_) Draw(true);
}

void ProgressReport::Advance(std::uint64_t bytes) {
  const std::lock_guard lock(mutex_);
  // Capped at the total, so that the fraction stays within 1 and the bytes left, an unsigned
  // difference, cannot wrap round.
  bytes_done_ = std::min(bytes_, bytes_done_ + bytes);
  Draw(false);
}

void ProgressReport::FileDone() {
  const std::lock_guard lock(mutex_);
  ++files_done_;
  Draw(true);
}

void ProgressReport::Finish() {
  const std::lock_guard lock(mutex_);
  if (!bar_ || finished_) return;
  Draw(true);
  err_ << '\n';
  err_.flush();
  SetProgressLineShown(false);
  drawn_ = false;
  finished_ = true;
}

std::string ProgressReport::Bar() const {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Without bytes to count, finished files measure the progress; with no files either, the bar is
  // full.
  const double fraction = bytes_ == 0 ? (files_ == 0 ? 1.0 : double(files_done_) / files_)
                                      : double(bytes_done_) / double(bytes_);
  char tail[128];
  const double rate = seconds > 0 ? double(bytes_done_) / seconds : 0;
  std::string left;
  if (files_done_ == files_) {
    left = "in " + Duration(seconds);
  } else if (bytes_done_ > 0 && rate > 0) {
    // 30 of 90 MB done in 10 seconds make 3 MB/s, so the other 60 MB show as 0:20 left.
    left = Duration(double(bytes_ - bytes_done_) / rate) + " left";
  } else {
    left = "--:-- left";
  }
  std::snprintf(tail, sizeof tail, " %d/%d files  %.1f MB/s  %s", files_done_, files_, rate / 1e6,
                left.c_str());
  // Two columns go to the brackets and one stays free: width 80 and a tail of 40 leave 37, a line
  // of 79. The floor of 10 can exceed a narrow terminal.
  const int room = std::max(10, width_ - 1 - static_cast<int>(std::string(tail).size()) - 2);
  // The small addend keeps a product just under a whole number, such as 0.29 * 100, from losing a
  // cell.
  const int filled = static_cast<int>(fraction * room + 1e-9);
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(room - filled), '.') + "]" + tail;
}

void ProgressReport::Draw(bool force) {
  if (!bar_ || finished_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  err_ << '\r' << Bar() << "\x1b[K";
  err_.flush();
  drawn_ = true;
}

void ProgressReport::Clear() {
  if (!drawn_) return;
  err_ << "\r\x1b[K";
  drawn_ = false;
}

}  // namespace pentrel::tools
