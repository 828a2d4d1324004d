#include "support/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::tools {

namespace {

// The error of a failed system call on the picture file, with the
// program's own text where it has one ("Disk full"), else the system's,
// naming the picture.
[[noreturn]] void RaiseFileError(int error, const std::string& picture) {
  const int code = pentrel::InOutCodeForErrno(error, {}, true);
  throw pentrel::EInOutError(code, pentrel::InOutErrorText(code), picture);
}

// The picture file, open for writing; closed by Close, which reports what
// went wrong on the way, naming `picture`, the path the user gave.
class TPictureFile {
 public:
  TPictureFile(const std::string& path, const std::string& picture)
      : file_(std::fopen(path.c_str(), "wb")), picture_(picture) {
    if (file_ == nullptr) RaiseFileError(errno, picture_);
  }
  ~TPictureFile() {
    if (file_) std::fclose(file_);
  }
  TPictureFile(const TPictureFile&) = delete;
  TPictureFile& operator=(const TPictureFile&) = delete;

  std::FILE* file() { return file_; }
  void Close() {
    const bool failed = std::ferror(file_) != 0;
    const int error = errno;
    const int closed = std::fclose(std::exchange(file_, nullptr));
    if (closed != 0) RaiseFileError(errno, picture_);
    if (failed) RaiseFileError(error, picture_);
  }

 private:
  std::FILE* file_;
  std::string picture_;
};

// libpng reports errors through a jump back to the setjmp of WriteImage;
// the text waits in the error record, and the system's error of a write
// that failed (libpng's own text would say only "Write Error").
struct TPngError {
  char text[256] = "";
  std::FILE* file = nullptr;
  int system_error = 0;
};

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* error = static_cast<TPngError*>(png_get_error_ptr(png));
  if (std::fwrite(data, 1, length, error->file) != length) {
    error->system_error = errno != 0 ? errno : EIO;
    png_error(png, "Write Error");
  }
}

void FlushBytes(png_structp png) {
  auto* error = static_cast<TPngError*>(png_get_error_ptr(png));
  if (std::fflush(error->file) != 0) {
    error->system_error = errno;
    png_error(png, "Write Error");
  }
}

[[noreturn]] void PngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<TPngError*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Writes the picture; false after a libpng error. Only plain data lives
// here, so that the jump skips no destructor.
bool WriteImage(png_structp png, png_infop info, std::FILE* file, int width, int height,
                const std::uint32_t* pixels, png_byte* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  static_cast<TPngError*>(png_get_error_ptr(png))->file = file;
  png_set_write_fn(png, png_get_error_ptr(png), WriteBytes, FlushBytes);
  // Quick to write: the fastest compression, one filter for every row.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int r = 0; r < height; ++r) {
    const std::uint32_t* source =
        pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
    for (int c = 0; c < width; ++c) {
      const std::uint32_t p = source[c];
      row[c * 3] = static_cast<png_byte>(p >> 16);
      row[c * 3 + 1] = static_cast<png_byte>(p >> 8);
      row[c * 3 + 2] = static_cast<png_byte>(p);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  return true;
}

// Writes the picture into `file`; a failed write raises the system's
// error naming `picture`, another libpng error its text.
void WritePicture(std::FILE* file, const std::string& picture, int width, int height,
                  const std::vector<std::uint32_t>& pixels) {
  TPngError error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  const bool written =
      info && WriteImage(png, info, file, width, height, pixels.data(), row.data());
  png_destroy_write_struct(&png, &info);
  if (!written && error.system_error != 0) RaiseFileError(error.system_error, picture);
  if (!written) throw std::runtime_error(error.text[0] ? error.text : "out of memory");
}

}  // namespace

void WritePng(const std::string& path, int width, int height,
              const std::vector<std::uint32_t>& pixels) {
  if (width <= 0 || height <= 0) throw std::runtime_error("the image has no pixels to draw");
  if (pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::logic_error("WritePng: pixel count differs from width x height");
  }
  // Through the core's replacement: the path holds the old file or the whole
  // picture, devices and FIFOs are refused, links are written through.
  pentrel::ReplaceFileWith(path, [&](const std::string& temporary_path) {
    TPictureFile file(temporary_path, path);
    WritePicture(file.file(), path, width, height, pixels);
    file.Close();
  });
}

}  // namespace pentrel::tools
