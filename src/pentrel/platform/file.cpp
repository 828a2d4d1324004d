// What file access does the same on every system, on top of the reads and
// writes of file_posix.cpp or file_win32.cpp.
#include "pentrel/platform/file.h"

#include "pentrel/platform/errors.h"

namespace pentrel {

void TFile::ReadExactlyAt(std::int64_t offset, void* data, std::size_t count) {
  if (ReadAt(offset, data, count) < count) RaiseInOutError(io_code::kReadBeyondEof);
}

void TFile::WriteAllAt(std::int64_t offset, const void* data, std::size_t count) {
  if (WriteAt(offset, data, count) != count) RaiseInOutError(io_code::kDiskFull);
}

void RaiseFileError(int code, const std::string& path) {
  throw EInOutError(code, InOutErrorText(code), path);
}

}  // namespace pentrel
