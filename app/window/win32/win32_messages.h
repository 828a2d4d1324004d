// The message boxes and the hourglass of the native Windows window: modal
// boxes with one OK button over the window, and the wait cursor.
#pragma once

#include <windows.h>

#include <string>

#include "app/presenter/window_presenter.h"
#include "pentrel/platform/messages.h"

namespace pentrel {

class Win32Messages : public TMessages, public DetailedInformation {
 public:
  // Boxes are shown over `owner` once it is set (centred on the screen
  // before).
  void SetOwner(HWND owner) { owner_ = owner; }

  void ShowError(const std::string& text) override;
  void ShowInformation(const std::string& text) override;
  // The box with `details` below `text`, after an empty line.
  void ShowInformation(const std::string& text, const std::string& details) override;
  void ShowWarning(const std::string& text, const std::string& details) override;
  TCursor Cursor() const override { return cursor_; }
  void SetCursor(TCursor cursor) override;
  // Whether the wait cursor shows: the window sets it over its area.
  bool Waiting() const { return cursor_ == TCursor::crHourGlass; }

 private:
  void Box(UINT icon, const std::string& text, const std::string& details = {});

  HWND owner_ = nullptr;
  TCursor cursor_ = TCursor::crDefault;
};

}  // namespace pentrel
