// An opened image as the package holds it: the image component with its
// header and georeferencing (image.cpp), its pixels as raw or physical
// arrays (pixels.cpp) and its analysis (analysis.cpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>

#include "module.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/format/header.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/image/pixel_block.h"
#include "pentrel/platform/file.h"

namespace pentrel::python {

class TImage {
 public:
  explicit TImage(const std::string& path);

  bool Valid() const { return component_.Status() == pentrel::TImgStatus::imgValid; }
  bool Closed() const { return closed_; }
  const std::string& Path() const { return path_; }

  py::dict Header() const;

  // (pixel size in km, (west, east), (south, north)), or the reason why the
  // extent is unavailable.
  py::object Extent() const;
  py::object ExtentError() const;

  void Close();

  py::array_t<std::uint8_t> Raw();

  // Physical values: raw values through a 256-entry table, block by block,
  // so that the only large allocation is the result. For a large image as
  // many threads as the processor has cores (at most four) take the next
  // block in turn: filling fresh memory is what takes the time, and the
  // cores do it side by side, a busy core simply taking fewer blocks.
  template <class T>
  py::array_t<T> Physical();

  // Blocks of the image (pixels.cpp): the raw bytes, the physical values
  // and the positions of the pixels of `block`, read with the interpreter
  // lock released. Reads share the image: several threads may read blocks
  // at once, and only closing waits for them.
  py::array_t<std::uint8_t> RawBlock(const pentrel::TPixelBlock& block);
  template <class T>
  py::array_t<T> PhysicalBlock(const pentrel::TPixelBlock& block);
  py::tuple LonLatBlock(const pentrel::TPixelBlock& block, bool markers);

  // Longitude and latitude of each (column, row), through the component.
  // With `markers` the component's values come back as they are: (-1, -1)
  // for a negative position and -9999 for a position between the lobes of
  // the Goode projection; without, those positions give NaN as well.
  py::tuple LonLat(py::array_t<double, py::array::c_style | py::array::forcecast> columns,
                   py::array_t<double, py::array::c_style | py::array::forcecast> rows,
                   bool markers);

  // The input statistics of the analysis, as idainfo --json gives them.
  py::dict Stats();

  // What a conversion to this scaling would do, from the texts as the
  // conversion reads them ('.' as decimal separator).
  py::dict Plan(const std::string& slope, const std::string& intercept);

  // (low, high) of the valid pixels' physical values, or None when no
  // pixel is valid.
  py::object ValidRange();

  // One row through the component's own ReadRow (-1.0 for a pixel outside
  // the valid range), for comparing the fast ways with it.
  py::array_t<double> ReadRow(double row);

 private:
  template <class T>
  py::array_t<T> NewArray() const {
    const TIdaHeader& h = component_.Current();
    const py::ssize_t rows = Valid() ? std::max<int>(h.Rows, 0) : 0;
    const py::ssize_t columns = Valid() ? std::max<int>(h.Columns, 0) : 0;
    return py::array_t<T>({rows, columns});
  }

  // The histogram of the raw values, counted once per opened image.
  const pentrel::TRawHistogram& Histogram();

  static py::array_t<std::uint64_t> HistogramArray(const pentrel::TRawHistogram& histogram);

  void Readable() const;

  // `count` pixels from pixel `first` on; a file that ends before them is
  // "Read beyond end of file".
  void ReadPixels(std::size_t first, std::uint8_t* data, std::size_t count);

  // What ReadRow gives for each raw value, with NaN in place of its -1.0
  // for a value outside the valid range (the core's marked read table),
  // rounded to T.
  template <class T>
  std::array<T, 256> PhysicalTable() const;

  std::string path_;
  pentrel::TIdaImg component_;
  pentrel::TFile pixels_;
  bool closed_ = false;
  std::optional<pentrel::TRawHistogram> histogram_;
  int Rows() const { return std::max<int>(component_.Current().Rows, 0); }
  int Columns() const { return std::max<int>(component_.Current().Columns, 0); }

  // Shared by the reads of pixels and positions, held alone by closing and
  // by what goes through the component's own file.
  std::shared_mutex mutex_;
};

// Both are made in pixels.cpp.
extern template py::array_t<float> TImage::Physical<float>();
extern template py::array_t<double> TImage::Physical<double>();
extern template py::array_t<float> TImage::PhysicalBlock<float>(const pentrel::TPixelBlock&);
extern template py::array_t<double> TImage::PhysicalBlock<double>(const pentrel::TPixelBlock&);

}  // namespace pentrel::python
