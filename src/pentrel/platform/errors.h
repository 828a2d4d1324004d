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

// Input/output error with the platform's code and text.
class EInOutError : public Exception {
 public:
  EInOutError(int code, const std::string& text) : Exception(text), code_(code) {}
  int ErrorCode() const noexcept { return code_; }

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
inline constexpr int kNotOpenForOutput = 105;
}  // namespace io_code

// The text that belongs to an input/output error code.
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
