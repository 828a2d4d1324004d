// File access by byte offset with checked results. Every failure is raised as
// an EInOutError with the platform's code and text. Files are opened so that
// other handles in this or another process may read and write them too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pentrel {

class TFile {
 public:
  enum class Mode {
    kRead,       // an existing file, reading only
    kWrite,      // an existing file, writing only, never truncated
    kReadWrite,  // an existing file, reading and writing, never truncated
    kCreate,     // a new file or an existing one emptied, reading and writing
  };

  TFile() = default;
  TFile(const std::string& path, Mode mode);
  ~TFile();  // closes quietly; call Close() to see a failure
  TFile(TFile&& other) noexcept;
  TFile& operator=(TFile&& other) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // Opens an existing file for reading and writing, or for reading alone
  // when writing is refused (no permission, read-only file system).
  static TFile OpenReadWriteOrRead(const std::string& path);

  bool IsOpen() const noexcept { return fd_ != -1; }
  bool CanWrite() const noexcept { return writable_; }

  // Reads up to `count` bytes at `offset`; returns how many were read (fewer
  // only at the end of the file).
  std::size_t ReadAt(std::int64_t offset, void* data, std::size_t count);
  // Reads exactly `count` bytes at `offset`; a file that ends before them
  // raises "Read beyond end of file".
  void ReadExactlyAt(std::int64_t offset, void* data, std::size_t count);
  // Writes `count` bytes at `offset`; returns how many were written (fewer
  // only when the device ran out of space after the first bytes).
  std::size_t WriteAt(std::int64_t offset, const void* data, std::size_t count);
  // Writes all `count` bytes at `offset`; a short write is "Disk full".
  void WriteAllAt(std::int64_t offset, const void* data, std::size_t count);

  // Closes the file. A failing close is an error only when something was
  // written through this descriptor: of a file only read, nothing is lost.
  void Close();

  // The file's size in bytes when it is a regular file, -1 otherwise (a
  // FIFO, a device, a closed file).
  std::int64_t RegularFileSize() const noexcept;
  // Tells the system that the file will be read front to back, so that it
  // reads further ahead; once per open file, and only a hint: a refusal
  // changes nothing.
  void AdviseSequential() noexcept;

 private:
  // The system's handle of the open file: a descriptor on POSIX systems,
  // the value of a HANDLE on Windows; -1 when none is open.
  std::intptr_t fd_ = -1;
  bool writable_ = false;
  bool advised_ = false;
  bool written_ = false;
};

// True when a regular file (not a folder) exists at `path`.
bool FileExists(const std::string& path);

// True when anything (a file, a folder, ...) exists at `path`.
bool PathExists(const std::string& path);

// True when both paths name one existing file (same device and inode).
bool SameExistingFile(const std::string& a, const std::string& b);

// Raises an EInOutError with `code` that concerns `path`, its message
// "<path>: <text of the code>".
[[noreturn]] void RaiseFileError(int code, const std::string& path);

// Refuses, with an error that names `path`, an existing path that is not a
// regular file (a folder, a FIFO, a device, a socket), found without opening
// it so that nothing blocks. A path that does not exist passes.
void RequireRegularFileOrNothing(const std::string& path);

// The size in bytes of the file at `path`, following symbolic links.
std::int64_t FileSizeOf(const std::string& path);

// Raises "not a regular file" (code "File access denied") concerning `path`.
[[noreturn]] void RaiseNotRegularFile(const std::string& path);

// Makes the folder `path`. Returns 0 when it was made or a folder is there
// already, io_code::kInvalidFilename when a folder on its way is missing,
// else the input/output error code of the refusal.
int MakeFolder(const std::string& path);

// The input/output error code of a folder into which no file may be
// written (access refused, a read-only file system), found without writing;
// 0 when nothing says so beforehand.
int FolderWriteRefusal(const std::string& folder);

// The input/output error code for an errno value of an open, read or write:
// the program's own code where one stands for it (a missing file, a path
// that cannot be, refused access, too many open files, a full disk), else
// io_code::kSystemError + err.
int InOutCodeForErrno(int err, const std::string& path, bool opening_existing);

}  // namespace pentrel
