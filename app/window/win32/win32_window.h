// The program's window on Windows, with the system's own controls: the
// same fields, buttons, plan line, progress bar and analysis panel as the
// Qt window, driven by the same presenter. Long work runs on threads of the
// C++ library (which compute at the x87's 64 bits, where threads that
// Windows starts compute at 53) and reports back through the window's
// message queue.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "app/presenter/window_presenter.h"
#include "app/window/win32/win32_messages.h"

namespace pentrel {

class Win32Window : private WindowView {
 public:
  // The window keeping its boxes and state in `settings_path`; an
  // `initial_input` takes the place of the input path kept there.
  Win32Window(HINSTANCE instance, const std::string& settings_path,
              const std::optional<std::string>& initial_input);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Shows the window and runs its message loop until it closes; the exit
  // code.
  int Run();

 private:
  // The controls' ids, by their names in the window description.
  enum Control : int {
    kLabel1Id = 100,
    kEdit1Id,
    kButton1Id,
    kLabel4Id,
    kBevel1Id,
    kLabel2Id,
    kEdit2Id,
    kLabel3Id,
    kEdit3Id,
    kFitId,
    kPlanLineId,
    kLabel5Id,
    kEdit4Id,
    kButton2Id,
    kBitBtn1Id,
    kProgressBar1Id,
    kChangeReasonId,
    kLabel6Id,
    kPanelToggleId,
    kKeepTitleId,
    kPanelId
  };

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  void OnCommand(int id, int code);
  void LayOut();
  void UpdatePanelVisibility();
  void PlaceWindow(const WindowState& state);
  void PaintPanel(HDC dc, const RECT& area);
  void SaveAndClose();

  // The presenter's view.
  void SetBox(Box box, const std::string& text) override;
  void SetLine(Line line, const std::string& text, Tone tone) override;
  void SetChangeState(bool enabled, const std::string& reason) override;
  void SetFitEnabled(bool enabled) override;
  void ShowPanel(const PanelContent& content) override;
  void SetProgress(int position) override;
  std::optional<std::string> AskForFile(FileDialog dialog, const std::string& folder) override;
  bool ConfirmReplace(const std::string& path) override;
  void SetKeepTitle(bool keep) override;
  void RunWork(WorkKind kind, std::function<std::function<void()>()> work) override;

  HINSTANCE instance_;
  Win32Messages messages_;
  WindowPresenter presenter_;
  std::optional<std::string> initial_input_;
  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
  HFONT contact_font_ = nullptr;
  Tone plan_tone_ = Tone::kNormal;
  PanelContent panel_;
  bool panel_visible_ = false;
  // The outer size the window has at first, and the client size that
  // gives; the height to return to when the panel shows again.
  SIZE first_client_{};
  int panel_height_ = 0;
};

}  // namespace pentrel
