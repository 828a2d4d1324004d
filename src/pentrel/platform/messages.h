// How the core shows a person something: modal message boxes with one OK
// button and the hourglass cursor. The window, the batch mode and the tests
// each provide an implementation.
#pragma once

#include <ostream>
#include <string>
#include <utility>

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
};

// Messages of an unattended run: each one line "<prefix><text>" on a
// stream, flushed at once; the cursor is only remembered.
class TStreamMessages : public TMessages {
 public:
  TStreamMessages(std::ostream& stream, std::string prefix)
      : stream_(stream), prefix_(std::move(prefix)) {}
  void ShowError(const std::string& text) override { Line(text); }
  void ShowInformation(const std::string& text) override { Line(text); }
  TCursor Cursor() const override { return cursor_; }
  void SetCursor(TCursor cursor) override { cursor_ = cursor; }
  void Line(const std::string& text) { stream_ << prefix_ << text << '\n' << std::flush; }

 private:
  std::ostream& stream_;
  std::string prefix_;
  TCursor cursor_ = TCursor::crDefault;
};

}  // namespace pentrel
