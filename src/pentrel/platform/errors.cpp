/*
 * Turns input/output error codes into texts and exceptions, and exceptions into the lines a user
 * reads. The range of a code decides where its text comes from: above kSystemError the system
 * supplies it, otherwise the switch does. The path travels beside the text in FileError, so
 * RaiseConcerning can add it later by throwing a new error.
 */
#include "pentrel/platform/errors.h"

namespace pentrel {

// Both bounds are exclusive: 1028 gives 28, while 1000, 1000000 and a program code such as 5 give
// 0.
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

std::string FileErrorLine(const std::exception& error, const std::string& file) {
  const auto* file_error = dynamic_cast<const FileError*>(&error);
  if (file_error == nullptr) return file.empty() ? error.what() : file + ": " + error.what();
  const std::string& path = file_error->Path().empty() ? file : file_error->Path();
  return path.empty() ? file_error->Text() : path + ": " + file_error->Text();
}

std::string ErrorText(const std::exception& error) {
  const auto* file_error = dynamic_cast<const FileError*>(&error);
  return file_error != nullptr ? file_error->Text() : error.what();
}

// The EInOutError handler must stand first: the FileError handler would catch that type too and
// drop its code.
void RaiseConcerning(const std::string& path) {
  try {
    throw;
  } catch (const EInOutError& e) {
    if (!e.Path().empty() || path.empty()) throw;
    throw EInOutError(e.ErrorCode(), e.Text(), path);
  } catch (const FileError& e) {
    if (!e.Path().empty() || path.empty()) throw;
    throw FileError(e.Text(), path);
  }
}

}  // namespace pentrel
