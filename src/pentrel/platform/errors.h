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
// where it is known. The path is data: what() is "<path>: <text>" when a
// path is known and the text alone otherwise, and every front end shows an
// error through FileErrorLine, which never looks into the text.
class FileError : public Exception {
 public:
  explicit FileError(const std::string& text, const std::string& path = {})
      : Exception(path.empty() ? text : path + ": " + text), text_(text), path_(path) {}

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
  EInOutError(int code, const std::string& text, const std::string& path = {})
      : FileError(text, path), code_(code) {}
  int ErrorCode() const noexcept { return code_; }

 private:
  int code_;
};

// The line a front end shows for an error: "<path>: <text>" with the path of
// a FileError that knows it, else with `file` (the file the front end was
// working on) when one is given, else the text alone.
std::string FileErrorLine(const std::exception& error, const std::string& file = {});

// The text of an error without its path: Text() of a FileError, what() of
// any other; for reports that give the file in a field of its own.
std::string ErrorText(const std::exception& error);

// The error `error` raised again with `path` when it is a FileError that
// knows no path (the file layer reads and writes by handle): the same type,
// code and text. Any other error is raised as it is. Only inside a catch.
[[noreturn]] void RaiseConcerning(const std::string& path);

// Runs `step`, which reads or writes the file at `path` by handle: a
// FileError it raises without a path is raised again with `path`.
template <class Step>
auto OnFile(const std::string& path, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const FileError&) {
    RaiseConcerning(path);
  }
}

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

// Text that is not a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace pentrel
