// How the core shows a person something: modal message boxes with one OK
// button, the hourglass cursor, and lines on the run's console. The window,
// the batch mode and the tests each provide an implementation.
#pragma once

#include <iostream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pentrel {

enum class TCursor { crDefault, crHourGlass };

class TMessages {
 public:
  virtual ~TMessages() = default;
  // A modal error box; returns when the user closed it.
  virtual void ShowError(const std::string& text) = 0;
  // A modal information box; returns when the user closed it.
  virtual void ShowInformation(const std::string& text) = 0;
  virtual TCursor Cursor() const = 0;
  virtual void SetCursor(TCursor cursor) = 0;
  // A line on the run's console, such as the note on a position that a
  // projection cannot map; standard output unless an implementation says
  // otherwise. A console that cannot be written raises the input/output
  // error "File not open for output".
  virtual void ConsoleLine(const std::string& text);
};

// Writes `text` and a line end to `console` and flushes it; raises the
// input/output error "File not open for output" when that fails.
void WriteConsoleLine(std::ostream& console, const std::string& text);

// Messages of an unattended run: each one line "<prefix><text>" on a
// stream, flushed at once; console lines as they are on `console`; the
// cursor is only remembered.
class TStreamMessages : public TMessages {
 public:
  TStreamMessages(std::ostream& stream, std::string prefix, std::ostream& console = std::cout)
      : stream_(stream), prefix_(std::move(prefix)), console_(console) {}
  void ShowError(const std::string& text) override { Line(text); }
  void ShowInformation(const std::string& text) override { Line(text); }
  TCursor Cursor() const override { return cursor_; }
  void SetCursor(TCursor cursor) override { cursor_ = cursor; }
  void ConsoleLine(const std::string& text) override { WriteConsoleLine(console_, text); }
  void Line(const std::string& text) { stream_ << prefix_ << text << '\n' << std::flush; }

 private:
  std::ostream& stream_;
  std::string prefix_;
  std::ostream& console_;
  TCursor cursor_ = TCursor::crDefault;
};

// Shows nothing: boxes and console lines are dropped, the cursor is only
// remembered. For components attached only to read a header or pixels,
// whose failures the caller handles itself.
class SilentMessages : public TMessages {
 public:
  void ShowError(const std::string&) override {}
  void ShowInformation(const std::string&) override {}
  TCursor Cursor() const override { return cursor_; }
  void SetCursor(TCursor cursor) override { cursor_ = cursor; }
  void ConsoleLine(const std::string&) override {}

 private:
  TCursor cursor_ = TCursor::crDefault;
};

// Keeps what would be shown in boxes, for the caller to report in its own
// way: the errors and the information texts apart, and every text in the
// order shown. Console lines, such as a projection's note on a corner it
// cannot map while an extent is derived, say nothing about the operation
// and are dropped.
class CollectingMessages : public SilentMessages {
 public:
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    texts.push_back(text);
  }
  void ShowInformation(const std::string& text) override {
    notes.push_back(text);
    texts.push_back(text);
  }

  std::vector<std::string> errors, notes, texts;
};

}  // namespace pentrel
