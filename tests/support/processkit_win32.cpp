// Running programs from the suites on Windows: CreateProcessW with the
// standard streams on files, the environment block of this process with
// the given variables added.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "processkit.h"
#include "testkit.h"

namespace testkit {

namespace {

// Reads the bytes as UTF-8, whatever the active code page, because the path is built from a
// u8string; the path then yields the UTF-16 that the wide Windows calls take.
std::wstring Wide(const std::string& text) {
  const std::filesystem::path path(std::u8string(text.begin(), text.end()));
  return path.wstring();
}

// One argument in the quoting that CommandLineToArgvW and the C runtime
// undo.
std::wstring QuotedArgument(const std::wstring& arg) {
  // An empty argument has to go on to the quoting below, as without quotes it would vanish from
  // the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      q.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      // Doubled backslashes plus one that escapes the quote itself: \" in the argument becomes
      // \\\" in the command line.
      q.append(backslashes * 2 + 1, L'\\');
    } else {
      // Before other characters a backslash is literal and must not be doubled.
      q.append(backslashes, L'\\');
    }
    q += *it;
  }
  return q + L"\"";
}

HANDLE InheritableFile(const std::wstring& path, bool write) {
  // TRUE makes the handle inheritable, without which the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) saved_ = old;
  // An empty value removes the variable in this runtime, so null and "" both unset it.
  _putenv_s(name, value != nullptr ? value : "");
}

ScopedEnv::~ScopedEnv() { _putenv_s(name_.c_str(), saved_ ? saved_->c_str() : ""); }

const std::string& CommaLocaleFolder() {
  throw std::runtime_error("no POSIX locales on Windows");
}

ProgramRun RunProgram(const std::string& given, const std::vector<std::string>& args,
                      const std::vector<std::string>& env) {
  const std::string program = ProgramToRun(given);
  const TempDir dir;
  const std::string out_file = dir.file("stdout"), err_file = dir.file("stderr");
  std::wstring command = QuotedArgument(Wide(program));
  for (const auto& arg : args) command += L" " + QuotedArgument(Wide(arg));

  // This process's environment with the given variables added.
  std::wstring block;
  if (wchar_t* current = ::GetEnvironmentStringsW()) {
    // Each entry ends in a NUL and an empty entry ends the list, so the walk steps over one string
    // and its NUL at a time.
    for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) block += std::wstring(p) + L'\0';
    ::FreeEnvironmentStringsW(current);
  }
  for (const auto& assignment : env) block += Wide(assignment) + L'\0';
  // The extra NUL closes the block.
  block += L'\0';

  HANDLE in = InheritableFile(L"NUL", false);
  HANDLE out = InheritableFile(Wide(out_file), true);
  HANDLE err = InheritableFile(Wide(err_file), true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable data().
  const BOOL started =
      ::CreateProcessW(Wide(program).c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  // Checked only after the three handles are closed, so a failed start leaks none of them; a
  // started child holds its own inherited copies.
  if (!started) throw std::runtime_error("CreateProcessW failed for " + program);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // Read after the child has ended, when its output is complete, and before dir goes out of scope
  // and deletes both files.
  const auto out_bytes = ReadBytes(out_file), err_bytes = ReadBytes(err_file);
  // The cast turns large codes negative: 0xC0000005 becomes -1073741819.
  return {static_cast<int>(status), {out_bytes.begin(), out_bytes.end()},
          {err_bytes.begin(), err_bytes.end()}};
}

ProgramRun RunProgramOnTerminal(const std::string&, const std::vector<std::string>&) {
  throw std::runtime_error("no pseudo-terminal on Windows");
}

}  // namespace testkit
