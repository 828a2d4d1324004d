/*
 * Builds the native main window from Windows controls and carries events between them and the
 * presenter. Run registers the window classes, creates the window and its controls, lets the
 * presenter start, restores the size and pumps messages until WM_DESTROY ends the loop. The window
 * procedures find their object through the window's user data; Handle passes edits and clicks to
 * presenter_, which answers through view functions such as SetBox and ShowPanel. RunWork starts a
 * thread, whose progress and results come back as posted messages. Layout is reckoned from
 * first_client_, the client size at creation.
 */
#include "app/window/win32/win32_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/presenter/histogram_drawing.h"
#include "app/presenter/window_layout.h"
#include "pentrel/platform/detail/win32.h"

namespace pentrel {

namespace {

using namespace layout;

const COLORREF kErrorColour = RGB(192, 0, 0);

// Messages the work threads post to the window.
constexpr UINT kProgressMessage = WM_APP + 1;  // wparam: the position
constexpr UINT kWorkDoneMessage = WM_APP + 2;  // lparam: the function to run

const wchar_t kWindowClass[] = L"PentrelWindow";
const wchar_t kPanelClass[] = L"PentrelAnalysisPanel";

// Drops the alpha and reorders the channels, since a COLORREF keeps red in its lowest byte:
// 0xFFC00000 becomes RGB(192, 0, 0).
COLORREF Colour(std::uint32_t argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// `argb` at its alpha over `background`.
COLORREF Blend(std::uint32_t argb, COLORREF background) {
  // Alpha runs from 0 (background only) to 255 (colour only), and the added 127 rounds to the
  // nearest value. With alpha 128, a channel of 0 over 240 gives (0 + 240 * 127 + 127) / 255 =
  // 120.
  const int alpha = static_cast<int>(argb >> 24);
  auto mix = [&](int over, int under) {
    return (over * alpha + under * (255 - alpha) + 127) / 255;
  };
  return RGB(mix((argb >> 16) & 0xFF, GetRValue(background)),
             mix((argb >> 8) & 0xFF, GetGValue(background)),
             mix(argb & 0xFF, GetBValue(background)));
}

std::string WindowText(HWND control) {
  const int length = GetWindowTextLengthW(control);
  // One character more than the length, because GetWindowTextW also writes a terminating null; the
  // resize below cuts it off again. An empty control gives an empty string.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return win32::Narrow(text);
}

HFONT MakeFont(int points) {
  HDC screen = GetDC(nullptr);
  // A negative height asks for the size of the characters without the internal leading, which is
  // what a point size means. At 96 dots per inch, 8 points give 8 * 96 / 72, rounded to 11, so
  // -11.
  const int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
  ReleaseDC(nullptr, screen);
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg 2");
}

// The text in `rect`, its baseline at y.
void TextAt(HDC dc, double x, double y, const std::string& text, COLORREF colour) {
  const std::wstring wide = win32::Widen(text);
  SetTextColor(dc, colour);
  SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  TextOutW(dc, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), wide.c_str(),
           static_cast<int>(wide.size()));
  // Back to the default alignment: DrawTextW, used on the same device context for the summary,
  // needs the text origin at the top left.
  SetTextAlign(dc, TA_LEFT | TA_TOP);
}

void Fill(HDC dc, int left, int top, int width, int height, COLORREF colour) {
  // A rectangle without area draws nothing, so callers may pass sizes that came out as zero or
  // negative in a small panel.
  if (width <= 0 || height <= 0) return;
  const RECT r{left, top, left + width, top + height};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void Stroke(HDC dc, double x1, double y1, double x2, double y2, int pen_width, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, pen_width, colour);
  // The pen has to be out of the device context before it is deleted, so the previous one is kept
  // and selected again below. LineTo leaves out the end point itself.
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)), nullptr);
  LineTo(dc, static_cast<int>(std::lround(x2)), static_cast<int>(std::lround(y2)));
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Measures with whatever font is selected in `dc`, so the caller must select the drawing font
// first.
int TextWidth(HDC dc, const std::string& text) {
  const std::wstring wide = win32::Widen(text);
  SIZE size{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  return size.cx;
}

}  // namespace

// No window exists yet: hwnd_ and the controls are made in Run, which also hands initial_input_ to
// the presenter.
Win32Window::Win32Window(HINSTANCE instance, const std::string& settings_path,
                         const std::optional<std::string>& initial_input)
    : instance_(instance),
      presenter_(*this, messages_, settings_path),
      initial_input_(initial_input) {}

// The controls only borrow the fonts through WM_SETFONT, so this object deletes them, and only
// once the window no longer needs them. They are null if Run was never called.
Win32Window::~Win32Window() {
  if (font_) DeleteObject(font_);
  if (contact_font_) DeleteObject(contact_font_);
}

int Win32Window::Run() {
  // Registers the progress bar's class, without which CreateControls could not make a
  // PROGRESS_CLASSW control.
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &Win32Window::WindowProc;
  window_class.hInstance = instance_;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kWindowClass;
  window_class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  RegisterClassExW(&window_class);
  // The panel's class differs from the window's only in its procedure, its name and having no
  // icon.
  WNDCLASSEXW panel_class = window_class;
  panel_class.lpfnWndProc = &Win32Window::PanelProc;
  panel_class.lpszClassName = kPanelClass;
  panel_class.hIcon = nullptr;
  RegisterClassExW(&panel_class);

  font_ = MakeFont(kFontPoints);
  contact_font_ = MakeFont(kContactFontPoints);
  // `this` reaches WindowProc through WM_NCCREATE. The messages sent during creation still get the
  // default handling, because hwnd_ is assigned only when this call returns. WS_EX_CONTROLPARENT
  // lets the Tab key move among the children.
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, win32::Widen(kTitle).c_str(),
                          WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                          kOuterWidth, kOuterHeight, nullptr, nullptr, instance_, this);
  if (hwnd_ == nullptr) return 1;
  RECT client{};
  GetClientRect(hwnd_, &client);
  // The client area that the outer size leaves inside the frame. It is the smallest width, the
  // height without the panel, and the base from which LayOut measures growth, so it is taken
  // before anything resizes the window.
  first_client_ = {client.right, client.bottom};
  CreateControls();
  messages_.SetOwner(hwnd_);

  // The controls must exist by now, since the presenter may fill them through the view functions
  // while it starts.
  const WindowState state = presenter_.Start(initial_input_);
  // BM_SETCHECK sends no BN_CLICKED, so the panel does not follow by itself; UpdatePanelVisibility
  // is called below for that.
  SendMessageW(Item(kPanelToggleId), BM_SETCHECK, state.panel_shown ? BST_CHECKED : BST_UNCHECKED,
               0);
  // Set before UpdatePanelVisibility, which opens the panel at this height if it is large enough.
  panel_height_ = state.height;
  PlaceWindow(state);
  UpdatePanelVisibility();
  ShowWindow(hwnd_, SW_SHOWNORMAL);
  UpdateWindow(hwnd_);

  MSG message;
  // Ends on WM_QUIT, where GetMessageW gives 0, and on an error, where it gives -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Handles Tab and the other dialog keys; a message it has used must not be dispatched a second
    // time.
    if (IsDialogMessageW(hwnd_, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void Win32Window::CreateControls() {
  struct ControlPlan {
    int id;
    const wchar_t* cls;
    const wchar_t* text;
    DWORD style;
    Place place;
  };
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  constexpr DWORD kEdit = kChild | WS_TABSTOP | ES_AUTOHSCROLL;
  constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
  // SS_NOPREFIX shows an ampersand in a text or path as it is, instead of underlining the
  // character after it.
  constexpr DWORD kLabel = kChild | SS_LEFT | SS_NOPREFIX;
  const std::wstring contact = win32::Widen(kContactLine);
  const std::wstring keep_title = win32::Widen(kKeepTitleText);
  // In reading order, which is also the order of the Tab key: each line
  // from left to right, top to bottom.
  const ControlPlan controls[] = {
      {kLabel1Id, L"STATIC", L"IDA image name", kLabel, kLabel1},
      {kEdit1Id, L"EDIT", L"", kEdit, kEdit1},
      {kButton1Id, L"BUTTON", L"...", kButton, kButton1},
      {kLabel4Id, L"STATIC", L"", kLabel, kLabel4},
      {kBevel1Id, L"STATIC", L"", kChild | SS_ETCHEDHORZ, kBevel1},
      {kLabel2Id, L"STATIC", L"New Slope", kLabel, kLabel2},
      {kEdit2Id, L"EDIT", L"", kEdit, kEdit2},
      {kLabel3Id, L"STATIC", L"New Intercept", kLabel, kLabel3},
      {kEdit3Id, L"EDIT", L"", kEdit, kEdit3},
      {kFitId, L"BUTTON", L"Fit", kButton | WS_DISABLED, kFit},
      {kPlanLineId, L"STATIC", L"", kLabel, kPlanLine},
      {kLabel5Id, L"STATIC", L"Output Image", kLabel, kLabel5},
      {kEdit4Id, L"EDIT", L"", kEdit, kEdit4},
      {kButton2Id, L"BUTTON", L"...", kButton, kButton2},
      {kBitBtn1Id, L"BUTTON", L"Change", kButton, kBitBtn1},
      {kProgressBar1Id, PROGRESS_CLASSW, L"", kChild, kProgressBar1},
      {kChangeReasonId, L"STATIC", L"", kLabel & ~WS_VISIBLE, kChangeReason},
      {kPanelToggleId, L"BUTTON", L"Show analysis", kChild | WS_TABSTOP | BS_AUTOCHECKBOX,
       kPanelToggle},
      {kKeepTitleId, L"BUTTON", keep_title.c_str(), kChild | WS_TABSTOP | BS_AUTOCHECKBOX,
       kKeepTitle},
      {kLabel6Id, L"STATIC", contact.c_str(), kLabel, kLabel6},
      {kPanelId, kPanelClass, L"", WS_CHILD, {16, kPanelTop, 0, 0}},
  };
  HDC dc = GetDC(hwnd_);
  // Each child gets its id in the menu parameter, which is how Item and WM_COMMAND know it. `this`
  // in the last parameter is for the panel, whose PanelProc stores it. The class is compared as a
  // std::wstring so that the characters count and not the pointers.
  for (const ControlPlan& s : controls) {
    HWND control =
        CreateWindowExW(s.cls == std::wstring(L"EDIT") ? WS_EX_CLIENTEDGE : 0, s.cls, s.text,
                        s.style, s.place.left, s.place.top, s.place.width, s.place.height, hwnd_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(s.id)), instance_, this);
    HFONT font = s.id == kLabel6Id ? contact_font_ : font_;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A width of 0 in the plan means "as wide as the text", measured in the control's own font. A
    // check box needs room for its mark and a gap as well. The panel has no size yet either, but
    // LayOut gives it one.
    if (s.place.width == 0 && s.id != kPanelId) {  // a label or a check box: its text's size
      HGDIOBJ old = SelectObject(dc, font);
      std::wstring text(s.text);
      SIZE size{};
      GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
      SelectObject(dc, old);
      const bool check_box = s.id == kPanelToggleId || s.id == kKeepTitleId;
      const int extra = check_box ? GetSystemMetrics(SM_CXMENUCHECK) + 8 : 0;
      SetWindowPos(control, nullptr, 0, 0, size.cx + extra, size.cy + 2, SWP_NOMOVE | SWP_NOZORDER);
    }
  }
  ReleaseDC(hwnd_, dc);
  SendMessageW(Item(kProgressBar1Id), PBM_SETRANGE32, 0, 100);
  // A limit of 0 raises the edit boxes to the largest length they support, so that long paths can
  // be typed in full.
  for (const int id : {kEdit1Id, kEdit2Id, kEdit3Id, kEdit4Id})
    SendMessageW(Item(id), EM_LIMITTEXT, 0, 0);
}

LRESULT CALLBACK Win32Window::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE brings the pointer given to CreateWindowExW; it is stored with the window so that
  // later messages find their object.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that come before the pointer is stored, or before Run has assigned hwnd_, get the
  // default handling, as Handle relies on hwnd_.
  if (self == nullptr || self->hwnd_ == nullptr)
    return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->Handle(message, wparam, lparam);
}

LRESULT CALLBACK Win32Window::PanelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Claims the background is erased: PaintPanel fills the whole area itself, and a separate erase
  // would show as flicker.
  if (self != nullptr && message == WM_ERASEBKGND) return 1;
  if (self != nullptr && message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT area;
    GetClientRect(hwnd, &area);
    // Drawn off screen first, so that nothing flickers.
    HDC memory = CreateCompatibleDC(dc);
    // At least 1 by 1, since the panel's client area can be empty in a low window.
    HBITMAP bitmap =
        CreateCompatibleBitmap(dc, std::max<LONG>(area.right, 1), std::max<LONG>(area.bottom, 1));
    HGDIOBJ old = SelectObject(memory, bitmap);
    self->PaintPanel(memory, area);
    BitBlt(dc, 0, 0, area.right, area.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back in first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(hwnd, &paint);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wparam), HIWORD(wparam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      // The reason beside "Change" is an error in every case; the plan line is one only when
      // SetLine last gave it that tone.
      const bool error = id == kChangeReasonId || (id == kPlanLineId && plan_tone_ == Tone::kError);
      SetTextColor(dc, error ? kErrorColour : GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      // A system brush, owned by Windows: nothing here has to delete it.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_SETCURSOR:
      // Windows asks for the cursor again at each mouse move, so the wait cursor has to be set
      // anew each time. TRUE stops further handling that would put the arrow back.
      if (messages_.Waiting()) {
        ::SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_GETMINMAXINFO: {
      // Never smaller than at first; without the panel the first height.
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      // The limits are kept as client sizes and turned into outer sizes, because the track sizes
      // include the frame.
      RECT frame{0, 0, first_client_.cx,
                 panel_visible_ ? kPanelTop + kPanelMinHeight : first_client_.cy};
      AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
      info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
      // With the least and the greatest height equal, the window can be dragged only wider.
      if (!panel_visible_) info->ptMaxTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_SIZE:
      LayOut();
      return 0;
    case kProgressMessage:
      SendMessageW(Item(kProgressBar1Id), PBM_SETPOS, wparam, 0);
      return 0;
    case kWorkDoneMessage: {
      // Takes over the function that RunWork released into the message; it is freed when this
      // scope ends.
      std::unique_ptr<std::function<void()>> done(reinterpret_cast<std::function<void()>*>(lparam));
      (*done)();
      return 0;
    }
    case WM_CLOSE:
      // A conversion finishes first: its temporary file is not left behind.
      if (presenter_.Converting()) {
        MessageBeep(MB_ICONWARNING);
        return 0;
      }
      // Destroying the window there brings WM_DESTROY, which posts the quit message that ends the
      // loop in Run.
      SaveAndClose();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

void Win32Window::OnCommand(int id, int code) {
  switch (id) {
    case kEdit1Id:
    case kEdit2Id:
    case kEdit3Id:
    case kEdit4Id:
      // EN_CHANGE comes for typing and also when SetBox replaces the text, so the presenter hears
      // of its own changes too.
      if (code == EN_CHANGE) {
        const Box box = id == kEdit1Id   ? Box::kInput
                        : id == kEdit2Id ? Box::kSlope
                        : id == kEdit3Id ? Box::kIntercept
                                         : Box::kOutput;
        presenter_.Edited(box, WindowText(Item(id)));
      }
      break;
    case kButton1Id:
      presenter_.Browse(FileDialog::kOpenInput);
      break;
    case kButton2Id:
      presenter_.Browse(FileDialog::kSaveOutput);
      break;
    case kBitBtn1Id:
      presenter_.Change();
      break;
    case kFitId:
      presenter_.Fit();
      break;
    case kPanelToggleId:
      if (code == BN_CLICKED) UpdatePanelVisibility();
      break;
    case kKeepTitleId:
      if (code == BN_CLICKED)
        presenter_.KeepTitleChanged(SendMessageW(Item(kKeepTitleId), BM_GETCHECK, 0, 0) ==
                                    BST_CHECKED);
      break;
    default:
      break;
  }
}

// The panel takes the window's height below the controls; without it the
// window keeps its first height and only grows wider.
void Win32Window::UpdatePanelVisibility() {
  const bool visible = SendMessageW(Item(kPanelToggleId), BM_GETCHECK, 0, 0) == BST_CHECKED;
  // Nothing to do when the check box and the window already agree. PlaceWindow sets panel_visible_
  // to false so that a panel shown at the start counts as a change here.
  if (visible == panel_visible_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  // Remembers the height before the window shrinks, so that showing the panel again brings it
  // back.
  if (!visible) panel_height_ = client.bottom;
  // Must come before SetWindowPos: resizing makes Windows ask for the size limits, and with the
  // old value WM_GETMINMAXINFO would hold a growing window at its first height.
  panel_visible_ = visible;
  // A kept height too low for the smallest panel, such as 0, falls back to the default panel
  // height.
  const int height = !visible ? first_client_.cy
                     : panel_height_ >= kPanelTop + kPanelMinHeight
                         ? panel_height_
                         : kPanelTop + kPanelDefaultHeight;
  RECT outer{0, 0, client.right, height};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER);
  ShowWindow(Item(kPanelId), visible ? SW_SHOW : SW_HIDE);
  LayOut();
  // Grown below the bottom of the screen, the window moves up.
  RECT placed;
  GetWindowRect(hwnd_, &placed);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (visible && GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor) &&
      placed.bottom > monitor.rcWork.bottom) {
    // With a work area ending at 1040, a window from 700 to 1140 moves up to 1040 - 440 = 600. The
    // maximum keeps the title bar on the screen when the window is taller than the work area.
    const int top =
        std::max(monitor.rcWork.top, monitor.rcWork.bottom - (placed.bottom - placed.top));
    SetWindowPos(hwnd_, nullptr, placed.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
}

// At the size and position of the last run when its title bar is on a
// screen now, else centred at the first size.
void Win32Window::PlaceWindow(const WindowState& state) {
  // Client sizes, as SaveAndClose stores them; a kept width below the first one is raised to it.
  const int width = std::max<int>(state.width, first_client_.cx);
  const int height = state.panel_shown && state.height >= kPanelTop + kPanelMinHeight ? state.height
                     : state.panel_shown ? kPanelTop + kPanelDefaultHeight
                                         : first_client_.cy;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
  const int outer_width = outer.right - outer.left, outer_height = outer.bottom - outer.top;
  int left, top;
  // A point in the middle of the title bar: left 100, top 50 and an outer width of 700 give (450,
  // 58). The zeros for a missing position are never used, as the condition below asks for both
  // values first.
  const POINT title{state.left.value_or(0) + outer_width / 2, state.top.value_or(0) + 8};
  if (state.left && state.top && MonitorFromPoint(title, MONITOR_DEFAULTTONULL) != nullptr) {
    left = *state.left;
    top = *state.top;
  } else {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    left = monitor.rcMonitor.left +
           (monitor.rcMonitor.right - monitor.rcMonitor.left - outer_width) / 2;
    top = monitor.rcMonitor.top +
          (monitor.rcMonitor.bottom - monitor.rcMonitor.top - outer_height) / 2;
  }
  // The panel is shown by UpdatePanelVisibility, at the kept height.
  panel_visible_ = false;
  // The window starts at its first height even if the panel is to be shown, and
  // UpdatePanelVisibility then grows it. The position above was reckoned with the full height, so
  // the grown window is the one that is centred.
  RECT first{0, 0, width, first_client_.cy};
  AdjustWindowRectEx(&first, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
  SetWindowPos(hwnd_, nullptr, left, top, outer_width, first.bottom - first.top, SWP_NOZORDER);
}

void Win32Window::LayOut() {
  RECT client;
  GetClientRect(hwnd_, &client);
  // Before the controls are made, or minimised: nothing to place.
  if (Item(kPanelId) == nullptr || client.right == 0) return;
  // The growth over the first width, 0 at the start. If the window is 100 wider, a stretched
  // control gets 100 more width, one anchored to the right edge moves 100 to the right, and other
  // controls stay.
  const int extra = client.right - first_client_.cx;
  const std::pair<int, Place> anchored[] = {{kEdit1Id, kEdit1},
                                            {kButton1Id, kButton1},
                                            {kBevel1Id, kBevel1},
                                            {kPlanLineId, kPlanLine},
                                            {kEdit4Id, kEdit4},
                                            {kButton2Id, kButton2},
                                            {kProgressBar1Id, kProgressBar1},
                                            {kChangeReasonId, kChangeReason},
                                            {kLabel6Id, kLabel6}};
  for (const auto& [id, place] : anchored) {
    RECT now;
    GetWindowRect(Item(id), &now);  // a label keeps the width of its text
    int width = place.width > 0 ? place.width : now.right - now.left;
    int left = place.left;
    if (place.anchor == Anchor::kStretch) width += extra;
    if (place.anchor == Anchor::kRightEdge) left += extra;
    MoveWindow(Item(id), left, place.top, width, now.bottom - now.top, TRUE);
  }
  // Leaves 16 free on the left and right and 8 below; the height stops at 0 when the window ends
  // above the panel.
  MoveWindow(Item(kPanelId), 16, kPanelTop, client.right - 32,
             std::max<int>(0, client.bottom - kPanelTop - 8), TRUE);
  InvalidateRect(hwnd_, nullptr, TRUE);
}

void Win32Window::SaveAndClose() {
  RECT client, outer;
  GetClientRect(hwnd_, &client);
  GetWindowRect(hwnd_, &outer);
  WindowState state;
  state.panel_shown = panel_visible_;
  state.width = client.right;
  // While the panel is hidden, the height kept is the one it last had, not the low height of the
  // window now.
  state.height = panel_visible_ ? client.bottom : panel_height_;
  // A minimised window reports a place off the screens, so its position is left unset, and
  // PlaceWindow centres a window without one.
  if (!IsIconic(hwnd_)) {
    state.left = outer.left;
    state.top = outer.top;
  }
  // The presenter closes while the window and its controls still exist.
  presenter_.Close(state);
  DestroyWindow(hwnd_);
}

// --- the presenter's view ------------------------------------------------------

void Win32Window::SetBox(Box box, const std::string& text) {
  const int id = box == Box::kInput       ? kEdit1Id
                 : box == Box::kSlope     ? kEdit2Id
                 : box == Box::kIntercept ? kEdit3Id
                                          : kEdit4Id;
  // The edit box sends EN_CHANGE during this call, so presenter_.Edited runs before SetBox
  // returns.
  SetWindowTextW(Item(id), win32::Widen(text).c_str());
}

void Win32Window::SetLine(Line line, const std::string& text, Tone tone) {
  HWND control = Item(line == Line::kCurrentScaling ? kLabel4Id : kPlanLineId);
  const std::wstring wide = win32::Widen(text);
  // Set before the text, since changing the text can repaint the label at once and
  // WM_CTLCOLORSTATIC picks the colour from this tone.
  if (line == Line::kPlan) plan_tone_ = tone;
  SetWindowTextW(control, wide.c_str());
  if (line == Line::kCurrentScaling) {
    // The scaling line takes the width of its text.
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    // An empty text measures 0 wide; the label keeps at least 1. The plan line is not resized
    // here, as LayOut sets its width.
    SetWindowPos(control, nullptr, 0, 0, std::max<LONG>(size.cx, 1), size.cy + 2,
                 SWP_NOMOVE | SWP_NOZORDER);
  }
  InvalidateRect(control, nullptr, TRUE);
}

// The reason "Change" is disabled stands beside it, in place of the idle
// progress bar.
void Win32Window::SetChangeState(bool enabled, const std::string& reason) {
  EnableWindow(Item(kBitBtn1Id), enabled);
  SetWindowTextW(Item(kChangeReasonId), win32::Widen(reason).c_str());
  // An empty reason means the progress bar shows; any other text takes its place, so the two are
  // never visible together.
  ShowWindow(Item(kChangeReasonId), reason.empty() ? SW_HIDE : SW_SHOW);
  ShowWindow(Item(kProgressBar1Id), reason.empty() ? SW_SHOW : SW_HIDE);
}

void Win32Window::SetFitEnabled(bool enabled) { EnableWindow(Item(kFitId), enabled); }

void Win32Window::ShowPanel(const PanelContent& content) {
  // Keeps a copy, because the painting happens later, at WM_PAINT. No erase is asked for, as
  // PaintPanel covers the whole area.
  panel_ = content;
  InvalidateRect(Item(kPanelId), nullptr, FALSE);
}

// Called on the conversion's thread: the position goes through the
// window's message queue.
void Win32Window::SetProgress(int position) {
  // Posting returns at once, so the working thread does not wait for the window, and the bar
  // itself is changed only on the interface thread.
  PostMessageW(hwnd_, kProgressMessage, static_cast<WPARAM>(position), 0);
}

std::optional<std::string> Win32Window::AskForFile(FileDialog dialog, const std::string& folder) {
  // The dialog writes the path into this buffer. It starts as nulls, so no file name is proposed.
  std::wstring file(32768, L'\0');
  const std::wstring start = win32::Widen(folder);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = hwnd_;
  // Each dialog opens on the first filter.
  ofn.lpstrFilter = L"IDA images (*.i*)\0*.i*\0All Files (*)\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
  const bool open = dialog == FileDialog::kOpenInput;
  // OFN_NOCHANGEDIR keeps the working directory as it was, so relative paths mean the same after
  // the dialog. Opening needs an existing file; saving asks before replacing one.
  ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR |
              (open ? OFN_FILEMUSTEXIST : OFN_OVERWRITEPROMPT);
  // Cancelling and a failure of the dialog both give no path.
  if (!(open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn))) return std::nullopt;
  // Cuts the buffer at the terminating null, or the result would carry thousands of null
  // characters.
  file.resize(wcslen(file.c_str()));
  return win32::Narrow(file);
}

// Yes or No, No the default: Enter does not replace a file by accident.
bool Win32Window::ConfirmReplace(const std::string& path) {
  return MessageBoxW(hwnd_, win32::Widen(ReplaceQuestion(path)).c_str(), L"Pentrel",
                     MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void Win32Window::SetKeepTitle(bool keep) {
  // Sets the mark without a BN_CLICKED, so the presenter is not called back for its own change.
  SendMessageW(Item(kKeepTitleId), BM_SETCHECK, keep ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Reading and converting both run on a thread of the C++ library; what the
// work hands back runs on the interface thread, through the message queue.
void Win32Window::RunWork(WorkKind, std::function<std::function<void()>()> work) {
  // The handle is copied so that the thread's function does not need `this` to post its result.
  HWND window = hwnd_;
  std::thread([window, work = std::move(work)] {
    // work() runs on the new thread and returns the function for the interface thread. That
    // function lives on the heap, because a message can carry only a pointer.
    auto done = std::make_unique<std::function<void()>>(work());
    // Once posted, the function belongs to the kWorkDoneMessage handler, and release only drops
    // the pointer here without touching the object. If posting fails, the unique_ptr still owns
    // the function and frees it.
    if (PostMessageW(window, kWorkDoneMessage, 0, reinterpret_cast<LPARAM>(done.get())))
      done.release();
  }).detach();
}

// --- the analysis panel ----------------------------------------------------------

// The quick-look and the histogram side by side, the legend and the
// statistics below them; a problem alone, centred.
void Win32Window::PaintPanel(HDC dc, const RECT& area) {
  const COLORREF background = GetSysColor(COLOR_BTNFACE);
  const COLORREF text_colour = GetSysColor(COLOR_WINDOWTEXT);
  // Needed on every paint: PanelProc suppresses the erase, and the off-screen bitmap starts with
  // undefined contents.
  Fill(dc, 0, 0, area.right, area.bottom, background);
  HGDIOBJ old_font = SelectObject(dc, font_);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  const int line = metrics.tmHeight;

  if (!panel_.problem.empty()) {
    const std::wstring text = win32::Widen(panel_.problem);
    RECT r = area;
    SetTextColor(dc, text_colour);
    // DT_CALCRECT changes the rectangle it is given, so a copy is measured for its height while
    // `r` keeps the full width for centring. In an area 200 high, a text 40 high starts at 80.
    RECT measured = r;
    DrawTextW(dc, text.c_str(), -1, &measured,
              DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    r.top = (area.bottom - (measured.bottom - measured.top)) / 2;
    DrawTextW(dc, text.c_str(), -1, &r, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
    SelectObject(dc, old_font);
    return;
  }

  const int summary_height = 2 * line + 2;
  const int legend_top = area.bottom - summary_height - line - 6;
  const int plot_height = std::max(0, legend_top - 6);
  // Two equal halves with a gap of 6: an area 606 wide gives 300 each, and the histogram starts at
  // 306.
  const int half = (area.right - 6) / 2;

  if (!panel_.look.Empty()) {
    const FittedRect fitted = FitCentred(panel_.look.columns, panel_.look.rows, half, plot_height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = panel_.look.columns;
    info.bmiHeader.biHeight = -panel_.look.rows;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Each pixel of the copy stays a sharp block when enlarged.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, fitted.left, fitted.top, fitted.width, fitted.height, 0, 0,
                  panel_.look.columns, panel_.look.rows, panel_.look.pixels.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
  }

  if (panel_.histogram) {
    const int left = half + 6;
    // The text widths are measured on this device context with font_ already selected, so the
    // numbers and names are placed for the font they are drawn in.
    const HistogramDrawing drawing =
        DrawHistogram(*panel_.histogram, area.right - left, plot_height, line,
                      [&](const std::string& text) { return TextWidth(dc, text); });
    const POINT origin{left, 0};
    // The drawing's coordinates start at its own left edge, so the origin moves there while it is
    // drawn. It has to go back afterwards, because the legend and the summary use the panel's
    // coordinates.
    SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
    for (const auto& shade : drawing.shades)
      Fill(dc, static_cast<int>(std::lround(shade.left)), static_cast<int>(std::lround(shade.top)),
           static_cast<int>(std::lround(shade.width)), static_cast<int>(std::lround(shade.height)),
           Blend(shade.colour, background));
    // The order matters: the bars cover the shades, and the axis, brackets and texts lie on top.
    for (const auto& bar : drawing.bars)
      Fill(dc, bar.left, bar.top, bar.width, bar.height, Colour(bar.colour));
    if (drawing.has_axis)
      Stroke(dc, drawing.axis_left, drawing.axis_y, drawing.axis_right + 1, drawing.axis_y, 1,
             GetSysColor(COLOR_BTNSHADOW));
    for (const auto& s : drawing.brackets)
      Stroke(dc, s.x1, s.y1, s.x2, s.y2, s.pen, Colour(s.colour));
    for (const auto& name : drawing.bracket_names)
      TextAt(dc, name.x, name.y, name.text, Colour(name.colour));
    for (const auto& number : drawing.numbers)
      TextAt(dc, number.x, number.y, number.text, text_colour);
    SetViewportOrgEx(dc, 0, 0, nullptr);
  }

  // The legend: the grey ramp, then a swatch for each colour.
  int x = 0;
  const int legend_base = legend_top + metrics.tmAscent;
  // Draws one piece of the legend and moves x past it, so pieces of different colours join into
  // one line; the spaces in the texts make the gaps.
  auto legend = [&](const std::string& text, COLORREF colour) {
    TextAt(dc, x, legend_base, text, colour);
    x += TextWidth(dc, text);
  };
  legend("Grey: value, dark low, light high   ", text_colour);
  legend("\xE2\x96\xA0", Colour(kMissingColour));
  legend(" missing   ", text_colour);
  legend("\xE2\x96\xA0", Colour(kBecomeMissingColour));
  legend(" would become missing", text_colour);

  // The summary wraps within its two lines; DrawTextW clips what goes beyond the rectangle.
  RECT summary{0, area.bottom - summary_height, area.right, area.bottom};
  SetTextColor(dc, text_colour);
  const std::wstring text = win32::Widen(panel_.summary);
  DrawTextW(dc, text.c_str(), -1, &summary, DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old_font);
}

}  // namespace pentrel
