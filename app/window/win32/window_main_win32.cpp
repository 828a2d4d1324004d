// The window program on Windows: the native window, with the settings file
// where the platform keeps it (beside the program when its folder may be
// written, as the original program kept it).
#include <windows.h>
#include <objbase.h>

#include <optional>
#include <string>

#include "app/settings/settings.h"
#include "app/window/win32/win32_window.h"
#include "app/window/window_main.h"
#include "pentrel/platform/detail/win32.h"

// argv holds UTF-8 texts; argv[1], when given, is the absolute path of an
// image for the input box.
extern "C" __declspec(dllexport) int PentrelWindowMain(int argc, char** argv) {
  std::optional<std::string> initial_input;
  if (argc > 1 && argv[1][0] != '\0') initial_input = argv[1];
  std::wstring program(32768, L'\0');
  program.resize(GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size())));
  // The file dialogs need COM on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  int status;
  {
    pentrel::Win32Window window(GetModuleHandleW(nullptr),
                                pentrel::PrepareUserSettings(pentrel::win32::Narrow(program)),
                                initial_input);
    status = window.Run();
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return status;
}
