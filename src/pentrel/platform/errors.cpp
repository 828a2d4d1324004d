#include "pentrel/platform/errors.h"

namespace pentrel {

int SystemErrnoOf(int code) {
  return code > io_code::kSystemError && code < io_code::kWindowsError ? code - io_code::kSystemError
                                                                       : 0;
}

std::string InOutErrorText(int code) {
  if (code > io_code::kSystemError) return SystemErrorMessage(code);
  switch (code) {
    case io_code::kFileNotFound:
      return "File not found";
    case io_code::kInvalidFilename:
      return "Invalid filename";
    case io_code::kTooManyOpenFiles:
      return "Too many open files";
    case io_code::kAccessDenied:
      return "File access denied";
    case io_code::kReadBeyondEof:
      return "Read beyond end of file";
    case io_code::kSharingViolation:
      return "Sharing violation (the file is in use by another program)";
    case io_code::kDiskFull:
      return "Disk full";
    case io_code::kFileNotOpen:
      return "File not open";
    case io_code::kNotOpenForInput:
      return "File not open for input";
    case io_code::kNotOpenForOutput:
      return "File not open for output";
    default:
      return "I/O error " + std::to_string(code);
  }
}

void RaiseInOutError(int code) { throw EInOutError(code, InOutErrorText(code)); }

}  // namespace pentrel
