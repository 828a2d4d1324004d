// The message boxes and the hourglass of the window, with Qt: modal boxes
// with one OK button, and the wait cursor as the application's override
// cursor.
#pragma once

#include <string>

#include "app/presenter/window_presenter.h"
#include "pentrel/platform/messages.h"

class QWidget;

namespace pentrel {

class QtMessages : public TMessages, public DetailedInformation {
 public:
  // Boxes are shown over `parent` (centred on the screen when it is null or
  // not visible).
  explicit QtMessages(QWidget* parent = nullptr) : parent_(parent) {}
  // Gives back the normal cursor if the hourglass is still showing.
  ~QtMessages() override;
  QtMessages(const QtMessages&) = delete;
  QtMessages& operator=(const QtMessages&) = delete;

  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  // The box with `details` below `text`, in the box's informative text.
  void ShowInformation(const std::string& text, const std::string& details) override;
  void ShowWarning(const std::string& text, const std::string& details) override;
  TCursor Cursor() const override { return cursor_; }
  void SetCursor(TCursor cursor) override;
  // The line a projection gives for a position beyond its reach is for a
  // console; the window has none, and its standard output is not its own.
  void ConsoleLine(const std::string&) override {}

 private:
  QWidget* parent_;
  TCursor cursor_ = TCursor::crDefault;
};

}  // namespace pentrel
