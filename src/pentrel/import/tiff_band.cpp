/*
 * Opens one band of a TIFF through callbacks on the object's own file, settles in the constructor
 * how a block of pixels is laid out, and then serves values as doubles. ReadStored and
 * ReadStoredWindow cut a request at block borders; each piece goes through CopyFromBlock to
 * BlockAt, which finds the block in a least-recently-used list or has Decode fill it, and Sample
 * converts the bytes. The libtiff handle, file position, last error and cached blocks are shared
 * by all reads and changed without a lock, so one object serves one thread at a time.
 */
#include "pentrel/import/tiff_band.h"

#include <xtiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "pentrel/platform/errors.h"

namespace pentrel {

// libtiff reads through the platform's file access, so that a failing read
// keeps the system's text.
struct TiffBandStream {
  static TiffBand* Of(thandle_t handle) { return static_cast<TiffBand*>(handle); }
  static tmsize_t Read(thandle_t handle, void* data, tmsize_t size) {
    TiffBand* b = Of(handle);
    try {
      const auto n = b->file_.ReadAt(b->file_offset_, data, static_cast<std::size_t>(size));
      // Advances by what was really read, so that after a short read the position still matches
      // the bytes handed over.
      b->file_offset_ += static_cast<std::int64_t>(n);
      return static_cast<tmsize_t>(n);
    } catch (const std::exception& e) {
      // No exception may cross libtiff.
      b->last_error_ = FileErrorLine(e);
      return -1;
    }
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    TiffBand* b = Of(handle);
    // toff_t is unsigned; as a signed number, a backward step from the current position or the end
    // comes out negative, as meant.
    const auto by = static_cast<std::int64_t>(offset);
    b->file_offset_ = whence == SEEK_CUR   ? b->file_offset_ + by
                      : whence == SEEK_END ? b->file_size_ + by
                                           : by;
    return static_cast<toff_t>(b->file_offset_);
  }
  // The file belongs to file_, which closes it, so TIFFClose has nothing to do here.
  static int Close(thandle_t) { return 0; }
  static toff_t Size(thandle_t handle) { return static_cast<toff_t>(Of(handle)->file_size_); }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
};

namespace {

// Keeps the first message since last_error_ was cleared: it names the cause, while later ones tell
// of its consequences. The system's text from a failed Read therefore also survives what libtiff
// reports afterwards. Returning 1 marks the message as handled, so that libtiff's global handler
// does not print it.
int KeepError(TIFF*, void* data, const char*, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  auto& kept = *static_cast<std::string*>(data);
  if (kept.empty()) kept = text;
  return 1;
}

int DropWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The GeoTIFF tags known to libtiff, as libgeotiff reads them; once per
// process (a tag extender, as every GeoTIFF reader and writer sets one).
void RegisterGeoTiffTagsForReading() {
  static std::once_flag once;
  std::call_once(once, [] { XTIFFInitialize(); });
}

}  // namespace

TiffBand::TiffBand(const std::string& path, int band) : path_(path) {
  OnFile(path, [&] {
    file_ = TFile(path, TFile::Mode::kRead);
    // A negative size becomes 0, for Size hands it to libtiff as an unsigned number.
    file_size_ = std::max<std::int64_t>(file_.RegularFileSize(), 0);
  });
  // Must come before the open, because libtiff runs the tag extender while it sets up a handle.
  RegisterGeoTiffTagsForReading();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // The handlers belong to this handle alone. libtiff keeps the addresses of last_error_ and of
  // this object, which must therefore stay in place as long as tif_ is open.
  TIFFOpenOptionsSetErrorHandlerExtR(options, KeepError, &last_error_);
  TIFFOpenOptionsSetWarningHandlerExtR(options, DropWarning, nullptr);
  // The "m" turns memory mapping off, so file access goes through Read and Seek.
  tif_ = TIFFClientOpenExt(path.c_str(), "rm", this, TiffBandStream::Read, TiffBandStream::Write,
                           TiffBandStream::Seek, TiffBandStream::Close, TiffBandStream::Size,
                           TiffBandStream::Map, TiffBandStream::Unmap, options);
  TIFFOpenOptionsFree(options);
  if (!tif_) {
    // libtiff's own words for a file of another kind say no more.
    if (last_error_.find("Not a TIFF") != std::string::npos) last_error_.clear();
    Fail("not a TIFF file");
  }

  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG,
                photometric = PHOTOMETRIC_MINISBLACK, compression = COMPRESSION_NONE;
  // Tags read without a default leave the variable as initialised when they are absent: a missing
  // width or height stays 0 and is refused below.
  TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
  columns_ = width;
  rows_ = height;
  bands_ = samples;
  bits_ = bits;

  if (photometric == PHOTOMETRIC_PALETTE)
    Fail("a palette image (colour indexes, not values) cannot be imported");
  if (compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG)
    Fail("JPEG-compressed pixels (changed by the compression) cannot be imported");
  if (!TIFFIsCODECConfigured(compression))
    Fail("compression " + std::to_string(compression) + " cannot be read");
  if (photometric == PHOTOMETRIC_YCBCR) Fail("YCbCr colour pixels cannot be imported");
  if (columns_ <= 0 || rows_ <= 0) Fail("an image without pixels cannot be imported");
  switch (format) {
    case SAMPLEFORMAT_UINT: kind_ = SampleKind::kUnsigned; break;
    case SAMPLEFORMAT_INT: kind_ = SampleKind::kSigned; break;
    case SAMPLEFORMAT_IEEEFP: kind_ = SampleKind::kFloat; break;
    default: Fail("samples of format " + std::to_string(format) + " (complex or unknown) cannot be read");
  }
  const bool integer_bits = kind_ != SampleKind::kFloat && (bits == 8 || bits == 16 || bits == 32);
  const bool float_bits = kind_ == SampleKind::kFloat && (bits == 32 || bits == 64);
  if (!integer_bits && !float_bits)
    Fail(std::to_string(bits) + "-bit " +
         (kind_ == SampleKind::kFloat ? "floating-point" : "integer") +
         " samples cannot be read (8, 16 and 32-bit integers, 32 and 64-bit floats can)");
  if (band < 1 || band > bands_)
    Fail("band " + std::to_string(band) + " does not exist: the file has " + std::to_string(bands_) +
         (bands_ == 1 ? " band" : " bands"));
  band_ = band - 1;
  // With a single band both planar layouts are the same, so it is treated as interleaved.
  separate_ = planar == PLANARCONFIG_SEPARATE && bands_ > 1;
  const std::size_t sample_bytes = static_cast<std::size_t>(bits_) / 8;
  // Three interleaved 16-bit bands give a stride of 6 bytes; in separate planes the stride is 2.
  pixel_stride_ = separate_ ? sample_bytes : sample_bytes * static_cast<std::size_t>(bands_);

  tiled_ = TIFFIsTiled(tif_) != 0;
  if (tiled_) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) Fail("tiles without a size");
    block_width_ = tw;
    block_height_ = th;
    // Rounded up to count a partly filled last tile: 1000 columns in tiles of 256 give 1255 / 256
    // = 4.
    blocks_across_ = (columns_ + block_width_ - 1) / block_width_;
    block_bytes_ = static_cast<std::size_t>(TIFFTileSize64(tif_));
  } else {
    // A strip is read row by row: one row is a block.
    block_width_ = columns_;
    block_height_ = 1;
    blocks_across_ = 1;
    block_bytes_ = static_cast<std::size_t>(TIFFScanlineSize64(tif_));
  }
  // CopyFromBlock computes addresses from width, stride and height alone; this check keeps them
  // inside the decoded buffer.
  if (block_bytes_ < static_cast<std::size_t>(block_width_) * pixel_stride_ * block_height_)
    Fail("blocks smaller than their pixels");
  // A row of blocks across the image and one more.
  cache_blocks_ = static_cast<std::size_t>(blocks_across_) + 1;
}

void TiffBand::KeepBlocksForWindows(std::int64_t rows) {
  // One tile is enough for ReadStoredWindow, which finishes a tile before it goes to the next.
  // ReadStored over several tiles would then decode each of them again for every row. The minimum
  // of 1 matters to BlockAt, which takes the last entry of a full cache.
  cache_blocks_ = tiled_ ? 1 : static_cast<std::size_t>(std::max<std::int64_t>(rows, 1));
  while (cache_.size() > cache_blocks_) cache_.pop_back();
}

TiffBand::~TiffBand() {
  if (tif_) TIFFClose(tif_);
}

void TiffBand::Fail(const std::string& what) const {
  std::string text = what;
  // Decode passes last_error_ itself as the text; the search keeps it from appearing twice.
  if (!last_error_.empty() && what.find(last_error_) == std::string::npos)
    text += " (" + last_error_ + ")";
  throw FileError(text, path_);
}

std::string TiffBand::TagText(ttag_t tag) const {
  // An unknown tag is read as an array with its count; a registered one
  // (where another part of the program made it known) as a text.
  const TIFFField* field = TIFFFindField(tif_, tag, TIFF_ANY);
  if (!field) return {};
  const char* text = nullptr;
  // The field's definition decides which arguments TIFFGetField expects: a 32-bit count, a 16-bit
  // count or none. The variable must have the matching type, since libtiff writes through its
  // pointer unchecked.
  if (TIFFFieldPassCount(field)) {
    if (TIFFFieldReadCount(field) == TIFF_VARIABLE2) {
      std::uint32_t count = 0;
      if (TIFFGetField(tif_, tag, &count, &text) != 1 || !text) return {};
      // Stops at a terminating zero within the count, and at the count where there is none. The
      // copy is needed because libtiff owns the text.
      return std::string(text, strnlen(text, count));
    }
    std::uint16_t count = 0;
    if (TIFFGetField(tif_, tag, &count, &text) != 1 || !text) return {};
    return std::string(text, strnlen(text, count));
  }
  if (TIFFGetField(tif_, tag, &text) != 1 || !text) return {};
  return text;
}

void TiffBand::Decode(std::int64_t index, std::vector<std::uint8_t>& bytes) {
  bytes.resize(block_bytes_);
  const auto sample = static_cast<std::uint16_t>(separate_ ? band_ : 0);
  // An earlier message would otherwise be kept by KeepError and reported for this block.
  last_error_.clear();
  if (tiled_) {
    // Turns the index into the tile's top left pixel: with 4 tiles of 256 by 256 across, index 6
    // gives x = 2 * 256 = 512 and y = 1 * 256 = 256.
    const std::int64_t x = (index % blocks_across_) * block_width_;
    const std::int64_t y = (index / blocks_across_) * block_height_;
    const ttile_t tile = TIFFComputeTile(tif_, static_cast<std::uint32_t>(x),
                                         static_cast<std::uint32_t>(y), 0, sample);
    if (TIFFReadEncodedTile(tif_, tile, bytes.data(), static_cast<tmsize_t>(bytes.size())) < 0)
      Fail(last_error_.empty() ? "tile cannot be read" : last_error_);
  } else {
    // In a compressed strip libtiff decodes forward, and a step back starts again at the strip's
    // first row; the cached rows spare that for recent ones.
    if (TIFFReadScanline(tif_, bytes.data(), static_cast<std::uint32_t>(index), sample) != 1)
      Fail(last_error_.empty() ? "row " + std::to_string(index) + " cannot be read" : last_error_);
  }
}

// The reference holds only until the next call, which may evict the block.
const TiffBand::Block& TiffBand::BlockAt(std::int64_t index) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (it->index != index) continue;
    if (it != cache_.begin()) cache_.splice(cache_.begin(), cache_, it);
    return cache_.front();
  }
  Block block{index, {}};
  if (cache_.size() >= cache_blocks_) {
    // The least recently used block's memory serves the new one.
    block.bytes = std::move(cache_.back().bytes);
    cache_.pop_back();
  }
  // Decoded before it enters the list, so that a failure, which throws, leaves no half-filled
  // block to be found later.
  Decode(index, block.bytes);
  cache_.push_front(std::move(block));
  return cache_.front();
}

// libtiff has already put the bytes into the machine's order. memcpy is used because the address
// need not be aligned, and a double holds each of these types exactly.
double TiffBand::Sample(const std::uint8_t* at) const {
  switch (kind_) {
    case SampleKind::kUnsigned:
      if (bits_ == 8) return *at;
      if (bits_ == 16) { std::uint16_t v; std::memcpy(&v, at, 2); return v; }
      { std::uint32_t v; std::memcpy(&v, at, 4); return v; }
    case SampleKind::kSigned:
      if (bits_ == 8) return static_cast<std::int8_t>(*at);
      if (bits_ == 16) { std::int16_t v; std::memcpy(&v, at, 2); return v; }
      { std::int32_t v; std::memcpy(&v, at, 4); return v; }
    case SampleKind::kFloat:
      if (bits_ == 32) { float v; std::memcpy(&v, at, 4); return v; }
      { double v; std::memcpy(&v, at, 8); return v; }
  }
  return 0;
}

// The first column beyond the block: for column 300 in tiles of 256, (1 + 1) * 256 = 512. For
// strips it is the image's width.
std::int64_t TiffBand::BlockColumnEnd(std::int64_t column) const {
  return (column / block_width_ + 1) * block_width_;
}

// The row and columns must lie within the image, as index and address are computed from them
// directly.
void TiffBand::CopyFromBlock(std::int64_t row, std::int64_t column, std::span<double> out) {
  const std::size_t band_offset =
      separate_ ? 0 : static_cast<std::size_t>(band_) * static_cast<std::size_t>(bits_ / 8);
  const std::int64_t across = column / block_width_;
  const std::int64_t down = row / block_height_;
  const Block& block = BlockAt(tiled_ ? down * blocks_across_ + across : row);
  const std::int64_t in_x = column - across * block_width_;
  const std::int64_t in_y = row - down * block_height_;
  // Row 300, column 520 in tiles of 256, 4 across, lies in block 1 * 4 + 2 = 6 at in_x 8 and in_y
  // 44, thus at pixel 44 * 256 + 8 = 11272. For a strip in_y is 0.
  const std::uint8_t* at = block.bytes.data() +
                           static_cast<std::size_t>(in_y * block_width_ + in_x) * pixel_stride_ +
                           band_offset;
  for (double& v : out) {
    v = Sample(at);
    at += pixel_stride_;
  }
}

void TiffBand::ReadStored(std::int64_t row, std::int64_t first_column, std::span<double> out) {
  const std::int64_t end = first_column + static_cast<std::int64_t>(out.size());
  for (std::int64_t column = first_column; column < end;) {
    // Columns 200 to 599 in tiles of 256 are read as 200 to 255, 256 to 511 and 512 to 599.
    const std::int64_t next = std::min(BlockColumnEnd(column), end);
    CopyFromBlock(row, column,
                  out.subspan(static_cast<std::size_t>(column - first_column),
                              static_cast<std::size_t>(next - column)));
    column = next;
  }
}

// `out` must hold rows * columns values. Each piece lands at its place in the window, not in
// reading order: with 400 columns from column 200, the piece at column 256 of the second row
// starts at 400 + 56 = 456.
void TiffBand::ReadStoredWindow(std::int64_t first_row, std::int64_t rows, std::int64_t first_column,
                                std::int64_t columns, std::span<double> out) {
  // A column of blocks after the other, top to bottom: the blocks come in
  // an order that decodes each once with a cache of one.
  const std::int64_t end = first_column + columns;
  for (std::int64_t column = first_column; column < end;) {
    const std::int64_t next = std::min(BlockColumnEnd(column), end);
    for (std::int64_t r = 0; r < rows; ++r)
      CopyFromBlock(first_row + r, column,
                    out.subspan(static_cast<std::size_t>(r * columns + (column - first_column)),
                                static_cast<std::size_t>(next - column)));
    column = next;
  }
}

}  // namespace pentrel
