// Files on Windows: wide (UTF-16) paths, reads and writes at an offset
// (OVERLAPPED), handles that let other handles read, write and replace the
// file, and the system's error codes mapped to the program's own.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "pentrel/platform/detail/win32.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

namespace win32 {

// Converts in two passes: the call without a buffer only measures, the second one fills. The
// length is passed explicitly, so no terminating zero is counted in the result. Empty text returns
// early because the system call rejects a length of 0.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// Measures and then fills, as Widen does. The size must be asked for, since the two encodings
// differ in length: "é" is one UTF-16 unit but two UTF-8 bytes.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                        nullptr, nullptr);
  return narrow;
}

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(Widen(path).c_str());
}

namespace {

// The folder part of `path`, split on either slash and after a drive
// letter ("C:name" lies in the drive's current folder).
std::string ParentOf(const std::string& path) {
  // Some results: "name" gives ".", "C:name" gives "C:", "/x" gives "/", "C:/x" gives "C:/" and
  // "C:/a/b" gives "C:/a". A drive's root keeps its separator, because "C:" alone means the
  // current folder of that drive.
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return ".";
  }
  if (slash == 0) return path.substr(0, 1);
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, slash);
}

bool ParentFolderExists(const std::string& path) {
  const DWORD a = Attributes(ParentOf(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Maps the system's error to a code that means the same on both platforms. Only
// ERROR_FILE_NOT_FOUND looks at the path; the other cases follow from the number alone.
int InOutCodeForError(unsigned long err, const std::string& path, bool opening_existing) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      // Reads and writes pass an empty path, so there is no folder to look up. With a path, a
      // missing parent makes the name invalid, and so does any "not found" while creating, since a
      // new file cannot be missing.
      if (path.empty()) return io_code::kFileNotFound;
      if (!ParentFolderExists(path)) return io_code::kInvalidFilename;
      return opening_existing ? io_code::kFileNotFound : io_code::kInvalidFilename;
    case ERROR_PATH_NOT_FOUND:
      // A missing folder on the way, as ENOENT of a missing parent.
      return io_code::kInvalidFilename;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
      return io_code::kInvalidFilename;
    case ERROR_ACCESS_DENIED:
    // Write protection shares the code of refused access, which is the one code that lets
    // OpenReadWriteOrRead fall back to reading.
    case ERROR_WRITE_PROTECT:
      return io_code::kAccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return io_code::kSharingViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return io_code::kDiskFull;
    case ERROR_TOO_MANY_OPEN_FILES:
      return io_code::kTooManyOpenFiles;
    case ERROR_HANDLE_EOF:
      return io_code::kReadBeyondEof;
    default:
      // The offset keeps these apart from errno values: error 1117 becomes 1001117, for which
      // SystemErrnoOf gives 0, and SystemErrorMessage subtracts the offset again.
      return io_code::kWindowsError + static_cast<int>(err);
  }
}

// Must follow the failed call directly, since another system call may replace the thread's last
// error. The value is fetched before the mapping looks up any folder.
void RaiseLastError(const std::string& path, bool opening_existing) {
  RaiseInOutError(InOutCodeForError(::GetLastError(), path, opening_existing));
}

}  // namespace win32

namespace {

// fd_ stores the handle as an integer, which keeps the Windows header out of file.h.
// INVALID_HANDLE_VALUE has the value -1, the same mark that fd_ uses for a closed file.
HANDLE Handle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// Every handle lets others read, write, rename and delete the file, as a
// POSIX descriptor does.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

int InOutCodeForErrno(int err, const std::string& path, bool opening_existing) {
  // The C library's errno values, from calls that go through it.
  switch (err) {
    // Goes through the Windows mapping to share its check of the parent folder.
    case ENOENT:
      return win32::InOutCodeForError(ERROR_FILE_NOT_FOUND, path, opening_existing);
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return io_code::kInvalidFilename;
    case EACCES:
    case EPERM:
      return io_code::kAccessDenied;
    case ENOSPC:
    case EFBIG:
      return io_code::kDiskFull;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    default:
      return io_code::kSystemError + err;
  }
}

std::string SystemErrorMessage(int code) {
  // Codes below kWindowsError were made from errno values, so the C++ library's message serves for
  // them; the rest are looked up among the system's messages.
  if (code < io_code::kWindowsError)
    return std::generic_category().message(code - io_code::kSystemError);
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // the variable passed, hence the cast of &text. The buffer is copied into message and then
  // released with LocalFree. FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they
  // are, since no arguments are supplied for them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code - io_code::kWindowsError),
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // The system's messages end in a full stop and a line end.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  // Reached when the system knows no message for the number, or when trimming left nothing of it.
  if (message.empty()) return "System error " + std::to_string(code - io_code::kWindowsError);
  return win32::Narrow(message);
}

TFile::TFile(const std::string& path, Mode mode) {
  const bool existing = mode != Mode::kCreate;
  if (path.empty()) RaiseInOutError(io_code::kFileNotFound);
  DWORD access = GENERIC_READ;
  if (mode == Mode::kWrite) access = GENERIC_WRITE;
  if (mode == Mode::kReadWrite || mode == Mode::kCreate) access = GENERIC_READ | GENERIC_WRITE;
  // CREATE_ALWAYS empties a file that is already there, while OPEN_EXISTING fails when there is
  // none and leaves the contents alone.
  const DWORD disposition = mode == Mode::kCreate ? CREATE_ALWAYS : OPEN_EXISTING;
  const std::wstring wide = win32::Widen(path);
  HANDLE h = ::CreateFileW(wide.c_str(), access, kShareAll, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved before the attributes are queried, because that query may replace the last error.
    const DWORD err = ::GetLastError();
    // A folder cannot be opened as a file: said as on POSIX systems.
    const DWORD a = ::GetFileAttributesW(wide.c_str());
    if (err == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
        (a & FILE_ATTRIBUTE_DIRECTORY))
      RaiseInOutError(io_code::kSystemError + EISDIR);
    RaiseInOutError(win32::InOutCodeForError(err, path, existing));
  }
  fd_ = reinterpret_cast<std::intptr_t>(h);
  writable_ = mode != Mode::kRead;
}

TFile TFile::OpenReadWriteOrRead(const std::string& path) {
  try {
    return TFile(path, Mode::kReadWrite);
  } catch (const EInOutError& e) {
    // A folder does not get a second attempt: the constructor reports it as kSystemError + EISDIR,
    // not as refused access. A sharing violation is passed on as well.
    if (e.ErrorCode() != io_code::kAccessDenied) throw;
    return TFile(path, Mode::kRead);
  }
}

TFile::~TFile() {
  if (fd_ != -1) ::CloseHandle(Handle(fd_));
}

TFile::TFile(TFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      writable_(other.writable_),
      advised_(std::exchange(other.advised_, false)),
      written_(std::exchange(other.written_, false)) {}

TFile& TFile::operator=(TFile&& other) noexcept {
  // Without this test, moving a file onto itself would close the handle it is meant to keep. The
  // close below ignores its result, so a failure there goes unseen.
  if (this != &other) {
    if (fd_ != -1) ::CloseHandle(Handle(fd_));
    fd_ = std::exchange(other.fd_, -1);
    writable_ = other.writable_;
    advised_ = std::exchange(other.advised_, false);
    written_ = std::exchange(other.written_, false);
  }
  return *this;
}

// Windows reads ahead on its own; there is no hint to give after opening.
void TFile::AdviseSequential() noexcept { advised_ = true; }

namespace {

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  // The offset travels as two 32-bit halves: 4294967301 (2^32 + 5) gives Offset 5 and OffsetHigh
  // 1. The files are opened without FILE_FLAG_OVERLAPPED, so the structure only carries the
  // position and the calls still wait until they are done.
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

// One system call moves at most this many bytes.
constexpr std::size_t kMaxChunk = 1u << 30;

}  // namespace

std::size_t TFile::ReadAt(std::int64_t offset, void* data, std::size_t count) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
    DWORD n = 0;
    // The system takes a 32-bit count, so a larger size_t has to be split. A request for 2.5 GiB
    // goes out as 1 GiB, 1 GiB and 0.5 GiB, each at the offset moved on by done.
    const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxChunk));
    if (!::ReadFile(Handle(fd_), out + done, chunk, &n, &at)) {
      const DWORD err = ::GetLastError();
      // A read at an offset that starts at or past the end fails with ERROR_HANDLE_EOF instead of
      // delivering 0 bytes. It ends the loop like n == 0, and the bytes of earlier rounds still
      // count.
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
      RaiseInOutError(win32::InOutCodeForError(err, {}, true));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::size_t TFile::WriteAt(std::int64_t offset, const void* data, std::size_t count) {
  if (!writable_) RaiseInOutError(io_code::kAccessDenied);
  // Set before anything is written, so that even a failed write makes a later failing Close raise
  // an error.
  written_ = true;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at = At(offset + static_cast<std::int64_t>(done));
    DWORD n = 0;
    const auto chunk = static_cast<DWORD>(std::min(count - done, kMaxChunk));
    if (!::WriteFile(Handle(fd_), in + done, chunk, &n, &at)) {
      const DWORD err = ::GetLastError();
      // Some bytes went out before the disk filled up: report the short
      // write and leave the decision to the caller.
      if (done > 0 && (err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL)) break;
      RaiseInOutError(win32::InOutCodeForError(err, {}, true));
    }
    // A call that succeeds without moving a byte would otherwise repeat forever; the caller sees a
    // short count, which WriteAllAt turns into "Disk full".
    if (n == 0) break;
    done += n;
  }
  return done;
}

void TFile::Close() {
  if (fd_ == -1) return;
  // The member is cleared first, so that the destructor finds nothing left to close if the error
  // below is raised.
  HANDLE h = Handle(std::exchange(fd_, -1));
  advised_ = false;
  const bool written = std::exchange(written_, false);
  if (!::CloseHandle(h) && written)
    RaiseInOutError(win32::InOutCodeForError(::GetLastError(), {}, true));
}

std::int64_t TFile::RegularFileSize() const noexcept {
  // A pipe or a console has no size to report and gives -1, as a failed size query does.
  if (fd_ == -1 || ::GetFileType(Handle(fd_)) != FILE_TYPE_DISK) return -1;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Handle(fd_), &size)) return -1;
  return size.QuadPart;
}

bool FileExists(const std::string& path) {
  const DWORD a = win32::Attributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path) {
  return !path.empty() && ::GetFileAttributesW(win32::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int MakeFolder(const std::string& path) {
  if (::CreateDirectoryW(win32::Widen(path).c_str(), nullptr)) return 0;
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS) return 0;
  // CreateDirectoryW makes one level only, so a missing folder further up ends here.
  if (err == ERROR_PATH_NOT_FOUND) return io_code::kInvalidFilename;
  return win32::InOutCodeForError(err, path, false);
}

int FolderWriteRefusal(const std::string& folder) {
  // Whether a folder's access list lets this user write is not told without
  // writing; a read-only folder attribute does not stop new files either.
  (void)folder;
  return 0;
}

namespace {

// The identity of the file at `path`: its volume and index.
bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Access 0 asks for the file's data about itself, not its contents, so no right to read the
  // contents is requested. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, which lets two
  // paths to one folder be compared too.
  HANDLE h = ::CreateFileW(win32::Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The outcome is kept in a variable so that the handle is closed on failure as well.
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

}  // namespace

bool SameExistingFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!FileIdentity(a, ia) || !FileIdentity(b, ib)) return false;
  // An index identifies a file only within its volume, so the volume's serial number is compared
  // too. The two halves form one 64-bit index and must both match.
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

void RaiseNotRegularFile(const std::string& path) {
  // A folder is told as the system tells it on opening, in every front end.
  const DWORD attributes = ::GetFileAttributesW(win32::Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    RaiseFileError(io_code::kSystemError + EISDIR, path);
  throw EInOutError(io_code::kAccessDenied, "not a regular file", path);
}

void RequireRegularFileOrNothing(const std::string& path) {
  if (path.empty()) return;
  // A failed query counts as nothing being there, so the path passes and a later open reports the
  // trouble.
  const DWORD a = ::GetFileAttributesW(win32::Widen(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) RaiseNotRegularFile(path);
}

std::int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data))
    RaiseFileError(win32::InOutCodeForError(::GetLastError(), path, true), path);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
  // high half of 1 and a low half of 5 give 4294967301 bytes.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

}  // namespace pentrel
