// The opened image: its component, header and georeferencing.
#include "image.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <variant>

#include "pentrel/image/check.h"
#include "pentrel/image/idaimg.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"

namespace pentrel::python {

namespace {

// --- header ---------------------------------------------------------------

// Every header field by its name in the format; the title as text
// (TitleText: its Windows-1252 characters, trailing blanks dropped).
py::dict HeaderDict(const TIdaHeader& h) {
  py::dict d;
  // The visitor is generic, so the alternative a field's variant holds decides the Python type of
  // its entry.
  for (const auto& field : pentrel::HeaderFields())
    std::visit([&](const auto& value) { d[field.name] = value; },
               pentrel::HeaderFieldValue(h, field));
  return d;
}

}  // namespace

// --- the image ------------------------------------------------------------

TImage::TImage(const std::string& path) : path_(path) {
  CoreCall(path_, [&] {
    // Released inside the callback: an error that leaves it unwinds this object first, so CoreCall
    // has the GIL again when the error reaches it.
    py::gil_scoped_release release;
    // A file that is not a valid image is refused with the reason, a
    // damaged image with the reason idainfo --check gives.
    pentrel::AttachImage(component_, path_);
    pentrel::RequireSoundImage(component_);
    // The pixels are read through a handle of our own, opened now, so
    // that they come from the file whose header was just read.
    pixels_ = pentrel::TFile(path_, pentrel::TFile::Mode::kRead);
  });
}

py::dict TImage::Header() const { return HeaderDict(component_.HeaderRecord()); }

// Gives (pixel size in km, (west-east pair), (south-north pair)) from the component's minima and
// maxima, or None for an invalid image or one without an extent.
py::object TImage::Extent() const {
  if (!Valid() || !component_.HasExtent()) return py::none();
  return py::make_tuple(static_cast<double>(component_.PixelSizeKm()),
                        py::make_tuple(component_.MinLon(), component_.MaxLon()),
                        py::make_tuple(component_.MinLat(), component_.MaxLat()));
}
// An invalid image is reported before the component's own text is looked at; None means that there
// is no error text.
py::object TImage::ExtentError() const {
  if (!Valid()) return py::str("not a valid image");
  if (!component_.ExtentError().empty()) return py::str(component_.ExtentError());
  return py::none();
}

void TImage::Close() {
  // Waits for a running LonLat, ReadRow or Histogram. The GIL stays held meanwhile, so those
  // methods must not wait for the GIL while they hold mutex_.
  std::lock_guard lock(mutex_);
  closed_ = true;
  CoreCall(path_, [&] { pixels_.Close(); });
}

py::tuple TImage::LonLat(py::array_t<double, py::array::c_style | py::array::forcecast> columns,
                         py::array_t<double, py::array::c_style | py::array::forcecast> rows,
                         bool markers) {
  // The number of dimensions is compared first, since std::equal reads as many entries of the
  // rows' shape as columns has.
  if (columns.ndim() != rows.ndim() ||
      !std::equal(columns.shape(), columns.shape() + columns.ndim(), rows.shape())) {
    throw py::value_error("columns and rows must have the same shape");
  }
  std::vector<py::ssize_t> shape(columns.shape(), columns.shape() + columns.ndim());
  // Allocated while the GIL is held; the loop then works only on plain pointers. All four arrays
  // are contiguous in C order, so one flat index serves them: with shape (2, 3), i = 4 is element
  // (1, 1) in each.
  py::array_t<double> lon(shape), lat(shape);
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    // Shared, so lookups can run side by side while Close and ReadRow wait. It is declared after
    // the GIL release and so unlocked before the GIL is taken back; the other order could deadlock
    // with Close.
    std::shared_lock lock(mutex_);
    const double* c = columns.data();
    const double* r = rows.data();
    double* lo = lon.mutable_data();
    double* la = lat.mutable_data();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (py::ssize_t i = 0, n = columns.size(); i < n; ++i) {
      // With markers, the component's own results are passed on as they are; without, a pixel that
      // has no position gives NaN for both coordinates.
      if (markers) {
        component_.PixelToLonLat(c[i], r[i], lo[i], la[i]);
        continue;
      }
      const pentrel::PixelPlace place = component_.LocatePixel(c[i], r[i]);
      lo[i] = place.position ? place.position->longitude : nan;
      la[i] = place.position ? place.position->latitude : nan;
    }
  });
  return py::make_tuple(lon, lat);
}

py::array_t<double> TImage::ReadRow(double row) {
  // A negative column count becomes 0 and gives an empty array; cast to size_t below, it would
  // turn into a huge length.
  const int columns = std::max<int>(component_.Current().Columns, 0);
  py::array_t<double> out(columns);
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    // Exclusive, unlike in LonLat, because the shared component is opened and closed around this
    // one read.
    std::lock_guard lock(mutex_);
    // Checked under the lock, so that Close cannot come between the check and the read.
    Readable();
    component_.Open();
    component_.ReadRow(std::span<double>(out.mutable_data(), static_cast<std::size_t>(columns)),
                       row);
    component_.Close();
  });
  return out;
}

// Call it with mutex_ held, since Close changes closed_ under that lock.
void TImage::Readable() const {
  if (closed_) throw pentrel::Exception("Cannot perform this action on a closed image");
}

void BindImage(py::module_& m) {
  py::class_<TImage>(m, "_Image")
      .def(py::init<const std::string&>(), py::arg("path"))
      .def_property_readonly("path", &TImage::Path)
      .def_property_readonly("valid", &TImage::Valid)
      .def_property_readonly("closed", &TImage::Closed)
      .def("header", &TImage::Header)
      .def("extent", &TImage::Extent)
      .def("extent_error", &TImage::ExtentError)
      .def("close", &TImage::Close)
      .def("raw", &TImage::Raw)
      .def("physical32", &TImage::Physical<float>)
      .def("physical64", &TImage::Physical<double>)
      .def("lonlat", &TImage::LonLat, py::arg("columns"), py::arg("rows"), py::arg("markers"))
      .def("raw_block",
           [](TImage& self, int first_row, int rows, int row_step, int first_column, int columns,
              int column_step) {
             // Python passes start, count and step for each axis in turn, but the block takes both
             // steps last: arguments 10, 4, 2, 0, 3, 5 become {10, 4, 0, 3, 2, 5}. The other block
             // methods reorder in the same way.
             return self.RawBlock({first_row, rows, first_column, columns, row_step, column_step});
           })
      .def("physical32_block",
           [](TImage& self, int first_row, int rows, int row_step, int first_column, int columns,
              int column_step) {
             return self.PhysicalBlock<float>(
                 {first_row, rows, first_column, columns, row_step, column_step});
           })
      .def("physical64_block",
           [](TImage& self, int first_row, int rows, int row_step, int first_column, int columns,
              int column_step) {
             return self.PhysicalBlock<double>(
                 {first_row, rows, first_column, columns, row_step, column_step});
           })
      .def("lonlat_block",
           [](TImage& self, int first_row, int rows, int row_step, int first_column, int columns,
              int column_step, bool markers) {
             return self.LonLatBlock(
                 {first_row, rows, first_column, columns, row_step, column_step}, markers);
           })
      .def("read_row", &TImage::ReadRow, py::arg("row"))
      .def("stats", &TImage::Stats)
      .def("valid_range", &TImage::ValidRange)
      .def("plan", &TImage::Plan, py::arg("slope"), py::arg("intercept"));
}

}  // namespace pentrel::python
