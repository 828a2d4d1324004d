// Errors of the platform layer: file input/output, floating-point faults,
// range checks and text-to-number conversion. Each carries the text that the
// user sees in an error box or on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace pentrel {

// Base of every error that ends an operation.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error that concerns one file: the system's text and the file's path,
// where it is known. The message (what()) is either the text alone or
// "<path>: <text>"; a front end that names the file itself prints Path()
// and Text(), so that the path appears once.
class FileError : public Exception {
 public:
  // The message is "<path>: <text>" when `path_in_message` (and a path is
  // given), the text alone otherwise.
  FileError(const std::string& text, const std::string& path, bool path_in_message = true)
      : Exception(path_in_message && !path.empty() ? path + ": " + text : text),
        text_(text),
        path_(path) {}

  const std::string& Text() const noexcept { return text_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string text_;
  std::string path_;
};

// Input/output error with the platform's code and text, and the file's path
// where it is known.
class EInOutError : public FileError {
 public:
  EInOutError(int code, const std::string& text) : FileError(text, {}, false), code_(code) {}
  EInOutError(int code, const std::string& text, const std::string& path,
              bool path_in_message = true)
      : FileError(text, path, path_in_message), code_(code) {}
  int ErrorCode() const noexcept { return code_; }

  // The same error concerning `path`, its message kept as it was (the text
  // alone): an error of the file layer, which does not know the path, seen
  // by the caller that knows which file it read or wrote.
  EInOutError Concerning(const std::string& path) const {
    return EInOutError(code_, Text(), path, false);
  }

 private:
  int code_;
};

// Codes of the input/output errors raised by the file layer.
namespace io_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kReadBeyondEof = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kNotOpenForInput = 104;
inline constexpr int kNotOpenForOutput = 105;
// A system error that none of the codes above stands for (an I/O error of
// the device, a read-only file system, a loop of symbolic links, ...) is
// kSystemError + its errno value, and its text is the system's own message.
inline constexpr int kSystemError = 1000;
// A file that another program holds open in a way that excludes this use
// (Windows' sharing violation), named as such.
inline constexpr int kSharingViolation = 32;
// On Windows, a system error that none of the codes above stands for is
// kWindowsError + its GetLastError() value, its text the system's message.
inline constexpr int kWindowsError = 1000000;
}  // namespace io_code

// The errno value of a code made from one (io_code::kSystemError + errno),
// else 0.
int SystemErrnoOf(int code);

// The system's own message for a code io_code::kSystemError + errno or,
// on Windows, io_code::kWindowsError + a system error code.
std::string SystemErrorMessage(int code);

// The text that belongs to an input/output error code: the program's own
// text for its codes, the system's message for a system error.
std::string InOutErrorText(int code);

// Raises the input/output error of `code` with its text.
[[noreturn]] void RaiseInOutError(int code);

// Floating-point faults.
class EMathError : public Exception {
 public:
  using Exception::Exception;
};
class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError("Floating point division by zero") {}
};
class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};
class EOverflow : public EMathError {
 public:
  EOverflow() : EMathError("Floating point overflow") {}
};

// Run-time checks.
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};
class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception("Integer overflow") {}
};

// Text that is not a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace pentrel
