/*
 * Shows message boxes through one shared helper and keeps the current cursor shape in a field, so
 * that the window can ask for it later.
 */
#include "app/window/win32/win32_messages.h"

#include "pentrel/platform/detail/win32.h"

namespace pentrel {

void Win32Messages::Box(UINT icon, const std::string& text, const std::string& details) {
  const std::wstring shown = win32::Widen(details.empty() ? text : text + "\n\n" + details);
  // Without an owner no window would be disabled behind the box, so MB_TASKMODAL blocks the
  // thread's top-level windows instead.
  MessageBoxW(owner_, shown.c_str(), L"Pentrel", MB_OK | icon | (owner_ ? 0 : MB_TASKMODAL));
}

void Win32Messages::ShowError(const std::string& text) { Box(MB_ICONERROR, text); }

void Win32Messages::ShowInformation(const std::string& text) { Box(MB_ICONINFORMATION, text); }

void Win32Messages::ShowInformation(const std::string& text, const std::string& details) {
  Box(MB_ICONINFORMATION, text, details);
}

void Win32Messages::ShowWarning(const std::string& text, const std::string& details) {
  Box(MB_ICONWARNING, text, details);
}

void Win32Messages::SetCursor(TCursor cursor) {
  cursor_ = cursor;
  ::SetCursor(LoadCursorW(nullptr, cursor == TCursor::crHourGlass ? IDC_WAIT : IDC_ARROW));
}

}  // namespace pentrel
