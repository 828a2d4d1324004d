// What the Windows implementation of the platform layer shares: UTF-8 and
// UTF-16 texts (the system's wide calls take UTF-16 paths), and the
// program's own error codes for the system's.
#pragma once

#include <string>

namespace pentrel::win32 {

// `text` (UTF-8) as UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(const std::string& text);
// `text` (UTF-16) as UTF-8.
std::string Narrow(const std::wstring& text);

// The attributes of the file or folder at `path`; INVALID_FILE_ATTRIBUTES
// (all bits set) when nothing is there or `path` is empty.
unsigned long Attributes(const std::string& path);

// The input/output error code for a GetLastError() value of an open, read or
// write: the program's own code where one stands for it (a missing file or
// folder, a path that cannot be, refused access, a sharing violation, too
// many open files, a full disk), else io_code::kWindowsError + err.
int InOutCodeForError(unsigned long err, const std::string& path, bool opening_existing);

// Raises the error of GetLastError() for `path` (which the message does
// not name; empty when unknown).
[[noreturn]] void RaiseLastError(const std::string& path, bool opening_existing);

}  // namespace pentrel::win32
