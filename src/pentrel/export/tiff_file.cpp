/*
 * Lets libtiff write through a TiffStream, whose static callbacks get the stream as their handle
 * and turn exceptions into failure codes. The first failure stays in the stream and libtiff's last
 * message in messages_; Fail prefers the former. Between Hold and Flush, writes that adjoin both
 * in memory and in the file are gathered into one, while noted writes only leave their offsets.
 * RegisterTags has to run before a file is opened for the private tags to be known on it.
 */
#include "pentrel/export/tiff_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "pentrel/export/geokeys.h"

namespace pentrel {

namespace {

// The private tags registered for every TIFF handle; any extender set
// before runs too.
TIFFExtendProc previous_extender = nullptr;

void ExtendTags(TIFF* tif) {
  static const TIFFFieldInfo kFields[] = {
      {kMetadataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("BandMetadata")},
      {kNodataTag, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("NodataValue")},
  };
  TIFFMergeFieldInfo(tif, kFields, 2);
  if (previous_extender) previous_extender(tif);
}

// Returning 1 tells libtiff that the message is dealt with, so its global handlers stay silent. A
// later message replaces an earlier one, and text beyond 511 characters is cut.
int KeepError(TIFF*, void* data, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<TiffMessages*>(data)->last_error = text;
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

void RegisterTags() {
  static std::once_flag once;
  // Run twice, this could get ExtendTags back as its own predecessor, and it would then call
  // itself without end.
  std::call_once(once, [] {
    RegisterGeoTiffTags();
    previous_extender = TIFFSetTagExtender(ExtendTags);
  });
}

// --- the stream -------------------------------------------------------------------

TiffStream::TiffStream(const std::string& path) : file(path, TFile::Mode::kReadWrite) {
  end = std::max<std::int64_t>(file.RegularFileSize(), 0);
}

void TiffStream::Hold(const std::uint8_t* begin, const std::uint8_t* past) {
  WriteWaiting();
  held_begin_ = begin;
  held_end_ = past;
}

void TiffStream::Flush() {
  held_begin_ = held_end_ = nullptr;
  WriteWaiting();
  // A failure inside a libtiff callback was only kept, so it surfaces here; it is not cleared, and
  // later calls raise it again.
  if (error) throw *error;
}

void TiffStream::WriteWaiting() {
  if (waiting_size_ == 0) return;
  // The size is zeroed before the write, so that a failed write is not tried again at the close.
  const std::size_t size = std::exchange(waiting_size_, 0);
  file.WriteAllAt(waiting_offset_, waiting_, size);
}

tmsize_t TiffStream::Read(thandle_t handle, void* data, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(handle);
  return s->Keeping(
      [&] {
        s->WriteWaiting();
        const auto n = s->file.ReadAt(s->offset, data, static_cast<std::size_t>(size));
        s->offset += static_cast<std::int64_t>(n);
        return static_cast<tmsize_t>(n);
      },
      tmsize_t{-1});
}

tmsize_t TiffStream::Write(thandle_t handle, void* data, tmsize_t size) {
  auto* s = static_cast<TiffStream*>(handle);
  return s->Keeping(
      [&] {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        const auto count = static_cast<std::size_t>(size);
        if (s->noted_) {
          s->noted_->push_back(s->offset);
        } else if (s->waiting_size_ > 0 && bytes == s->waiting_ + s->waiting_size_ &&
            s->offset == s->waiting_offset_ + static_cast<std::int64_t>(s->waiting_size_) &&
            bytes + count <= s->held_end_) {
          // Say 65536 bytes wait for offset 8: a write from the next memory address at offset
          // 65544 only raises the size to 131072.
          s->waiting_size_ += count;
        } else {
          s->WriteWaiting();
          // Only bytes inside the held range may wait, since the caller keeps that memory
          // unchanged; anything else goes out at once.
          if (s->held_end_ != nullptr && bytes >= s->held_begin_ && bytes + count <= s->held_end_) {
            s->waiting_ = bytes;
            s->waiting_size_ = count;
            s->waiting_offset_ = s->offset;
          } else {
            s->file.WriteAllAt(s->offset, data, count);
          }
        }
        s->offset += size;
        // The end moves even for bytes that wait or are only noted, so that libtiff places what it
        // appends next after them.
        s->end = std::max(s->end, s->offset);
        return size;
      },
      tmsize_t{-1});
}

toff_t TiffStream::Seek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffStream*>(handle);
  const auto by = static_cast<std::int64_t>(offset);
  // The offset was made signed, so a backward step that arrives as a huge unsigned number still
  // works.
  s->offset = whence == SEEK_CUR ? s->offset + by : whence == SEEK_END ? s->end + by : by;
  return static_cast<toff_t>(s->offset);
}

int TiffStream::Close(thandle_t handle) {
  auto* s = static_cast<TiffStream*>(handle);
  return s->Keeping(
      [&] {
        s->WriteWaiting();
        s->file.Close();
        return 0;
      },
      -1);
}

toff_t TiffStream::Size(thandle_t handle) {
  return static_cast<toff_t>(static_cast<TiffStream*>(handle)->end);
}

// --- the file ---------------------------------------------------------------------

TiffFile::TiffFile(const std::string& path, bool big) : path_(path), stream_(path) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &messages_);
  TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
  tif_ = TIFFClientOpenExt(path.c_str(), big ? "a8" : "a", &stream_, TiffStream::Read,
                           TiffStream::Write, TiffStream::Seek, TiffStream::Close,
                           TiffStream::Size, TiffStream::Map, TiffStream::Unmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif_) Fail("cannot be created");
}

TiffFile::~TiffFile() {
  if (tif_) TIFFClose(tif_);
}

void TiffFile::Fail(const std::string& what) const {
  if (stream_.error) throw *stream_.error;
  throw Exception(messages_.last_error.empty() ? "TIFF " + what : messages_.last_error);
}

void TiffFile::Close() {
  TIFF* tif = tif_;
  // Cleared before anything can throw, so that the destructor does not close the handle a second
  // time.
  tif_ = nullptr;
  // TIFFClose reports a failed flush only through the error handler.
  messages_.last_error.clear();
  TIFFClose(tif);
  if (stream_.error || !messages_.last_error.empty()) Fail("cannot be completed");
}

}  // namespace pentrel
