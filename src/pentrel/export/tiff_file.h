// The TIFF file that the export writes: libtiff's handle on a file reached
// through the platform's file access, its failures raised as errors, and
// the private tags of the band's scale and offset and its nodata value.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel {

// The private tags: the band's scale and offset (an XML text) and its
// nodata value (a text).
constexpr ttag_t kMetadataTag = 42112;
constexpr ttag_t kNodataTag = 42113;

// Makes the GeoTIFF tags and the private tags known to every TIFF handle
// opened from now on; once per process.
void RegisterTags();

// libtiff's messages of one handle, kept for the error instead of printed.
struct TiffMessages {
  std::string last_error;
};

// The file that libtiff writes, reached through the platform's file access:
// a write or read that fails keeps the system's error (a full disk, a
// device error), which libtiff would otherwise report as a text of its own.
struct TiffStream {
  explicit TiffStream(const std::string& path);

  static tmsize_t Read(thandle_t handle, void* data, tmsize_t size);
  static tmsize_t Write(thandle_t handle, void* data, tmsize_t size);
  static toff_t Seek(thandle_t handle, toff_t offset, int whence);
  static int Close(thandle_t handle);
  static toff_t Size(thandle_t handle);
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}

  // Runs one transfer; its failure is kept for the error, and libtiff is
  // told with `failed`.
  template <class Transfer>
  auto Keeping(Transfer&& transfer, decltype(transfer()) failed) noexcept {
    try {
      return transfer();
    } catch (const EInOutError& e) {
      if (!error) error = e;
    } catch (const std::exception& e) {
      // No exception may cross libtiff.
      if (!error) error = EInOutError(0, e.what());
    }
    return failed;
  }

  // Writes from the caller's memory in [begin, end) wait, while they
  // follow one another in the file and in that memory, and go out as one
  // write at Flush, at a write elsewhere, a read or the close. The memory
  // must hold its bytes until then.
  void Hold(const std::uint8_t* begin, const std::uint8_t* end);
  // Writes what waits and ends the holding; raises the failure.
  void Flush();
  // While `places` is set, writes go nowhere: each is only noted there as
  // its offset (the file grows as though they were written), for the
  // caller to write those bytes itself.
  void NoteWrites(std::vector<std::int64_t>* places) { noted_ = places; }

  TFile file;
  std::int64_t offset = 0;
  std::int64_t end = 0;  // the size of the file, the waiting bytes included
  std::optional<EInOutError> error;  // the first failure of a transfer

 private:
  void WriteWaiting();

  const std::uint8_t* held_begin_ = nullptr;
  const std::uint8_t* held_end_ = nullptr;
  const std::uint8_t* waiting_ = nullptr;  // the waiting bytes, in the held memory
  std::size_t waiting_size_ = 0;
  std::int64_t waiting_offset_ = 0;
  std::vector<std::int64_t>* noted_ = nullptr;
};

// An open TIFF file, closed once.
class TiffFile {
 public:
  // A new file at `path`, with 64-bit offsets where `big`.
  TiffFile(const std::string& path, bool big);
  ~TiffFile();
  TiffFile(const TiffFile&) = delete;
  TiffFile& operator=(const TiffFile&) = delete;

  TIFF* get() const { return tif_; }

  // Raises the failure of the file itself with the system's text, else the
  // error libtiff reported, or `what` when it reported none.
  [[noreturn]] void Fail(const std::string& what) const;
  void Check(int result, const char* what) const {
    if (result != 1) Fail(what);
  }
  // Closes the file, raising a failure to complete it.
  void Close();

  // The file's size so far.
  std::int64_t Size() const { return stream_.end; }
  // Tiles written from [begin, end) one after another go out as one write
  // at FlushWrites, which raises its failure; the memory holds its bytes
  // until then.
  void HoldWrites(const std::uint8_t* begin, const std::uint8_t* end) { stream_.Hold(begin, end); }
  void FlushWrites() { stream_.Flush(); }
  // The offsets at which libtiff places the tiles written from now until
  // the next call (which gives them back); those tiles' bytes are not
  // written, the caller writes them at their offsets through File() or a
  // file of its own on Path().
  void NoteWrites(std::vector<std::int64_t>* places) { stream_.NoteWrites(places); }
  TFile& File() { return stream_.file; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  TiffMessages messages_;
  TiffStream stream_;
  TIFF* tif_ = nullptr;
};

}  // namespace pentrel
