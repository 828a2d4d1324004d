// The process of a Windows program: UTF-16 command line and console, binary
// standard output, Ctrl+C through a console control handler, and the
// window module as a DLL beside the program.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "pentrel/platform/detail/win32.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/process.h"

namespace pentrel::process {

namespace {

void (*interruption_cleanup)() noexcept = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI EndCleanly(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (interruption_cleanup != nullptr) interruption_cleanup();
      // The status that the system's own handler ends the process with.
      ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    default:
      return FALSE;
  }
}

UINT console_code_page_before = 0;

void RestoreConsoleCodePage() {
  if (console_code_page_before != 0) ::SetConsoleOutputCP(console_code_page_before);
}

HANDLE StandardError() { return ::GetStdHandle(STD_ERROR_HANDLE); }

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr || count != argc) {
    if (wide != nullptr) ::LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void PrepareStandardStreams() {
  // A missing standard stream reads and writes the null device.
  static const struct {
    DWORD id;
    int fd;
    const char* mode;
  } kStreams[] = {{STD_INPUT_HANDLE, 0, "r"}, {STD_OUTPUT_HANDLE, 1, "w"}, {STD_ERROR_HANDLE, 2, "w"}};
  for (const auto& s : kStreams) {
    const HANDLE h = ::GetStdHandle(s.id);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    std::FILE* stream = s.fd == 0 ? stdin : s.fd == 1 ? stdout : stderr;
    std::freopen("NUL", s.mode, stream);
  }
  // Lines end in "\n" in files and pipes, as on every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  const UINT before = ::GetConsoleOutputCP();
  if (before != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
    console_code_page_before = before;
    std::atexit(RestoreConsoleCodePage);
  }
}

int StandardOutputError() {
  // The C library keeps only that a write failed; FinishStandardOutput
  // says so without a cause.
  return 0;
}

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  // _isatty is true for NUL too; only a console has a console mode.
  return ::GetConsoleMode(StandardError(), &mode) != 0;
}

int StandardErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(StandardError(), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns >= 20) return columns;
  }
  return 80;
}

void WriteStandardErrorNow(const char* text, std::size_t size) noexcept {
  DWORD written = 0;
  ::WriteFile(StandardError(), text, static_cast<DWORD>(size), &written, nullptr);
}

void EndCleanlyOnInterruption(void (*cleanup)() noexcept) {
  interruption_cleanup = cleanup;
  ::SetConsoleCtrlHandler(EndCleanly, TRUE);
}

unsigned long long OpenFilesLeft() {
  // Handles are limited only by memory.
  return std::numeric_limits<unsigned long long>::max();
}

namespace {

// The folder of the running program with its final separator, found from
// the program's own path whatever the current folder.
std::wstring ProgramFolder() {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n < program.size()) {
      program.resize(n);
      break;
    }
    program.resize(program.size() * 2);
  }
  const auto slash = program.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : program.substr(0, slash + 1);
}

// Whether a new file can be made in `folder` (ending in a separator): tried
// with a file that goes again when it is closed.
bool FolderTakesFiles(const std::wstring& folder) {
  const std::wstring probe =
      folder + L".pentrel-probe-" + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
  HANDLE h = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

}  // namespace

std::string SettingsFile() {
  const std::wstring folder = ProgramFolder();
  if (FolderTakesFiles(folder)) return win32::Narrow(folder + L"pentrel.ini");
  const wchar_t* app_data = _wgetenv(L"APPDATA");
  const std::wstring user = app_data != nullptr ? app_data : L".";
  const std::wstring pentrel = user + L"\\Pentrel";
  ::CreateDirectoryW(pentrel.c_str(), nullptr);
  return win32::Narrow(pentrel + L"\\pentrel.ini");
}

WindowEntry LoadWindowEntry(const char*, const char*, const char* entry_name,
                            std::string& module_path, std::string& error) {
  const std::wstring module = ProgramFolder() + L"pentrel-window.dll";
  module_path = win32::Narrow(module);
  // Only the module's own folder and the system's are searched for what
  // it needs.
  HMODULE handle = ::LoadLibraryExW(module.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) {
    error = module_path + ": " + SystemErrorMessage(io_code::kWindowsError + static_cast<int>(::GetLastError()));
    return nullptr;
  }
  const auto entry = reinterpret_cast<WindowEntry>(
      reinterpret_cast<void*>(::GetProcAddress(handle, entry_name)));
  if (entry == nullptr) error = "no window entry";
  return entry;
}

}  // namespace pentrel::process
