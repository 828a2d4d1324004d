// Writing a new image from an array of raw values and the header's fields.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "module.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/format/windows1252.h"
#include "pentrel/image/new_image.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/file.h"
#include "pentrel/platform/replacement.h"

namespace pentrel::python {

namespace {

using pentrel::Real48;
using pentrel::TIdaHeader;

// A header real as Real48 holds it; a value the format cannot hold is
// refused naming its field.
Real48 HeaderReal(const char* name, double value) {
  try {
    if (!std::isfinite(value)) throw pentrel::EInvalidOp();
    return Real48::FromValue(value);
  } catch (const pentrel::Exception&) {
    throw py::value_error(std::string(name) + " " +
                          py::repr(py::float_(value)).cast<std::string>() +
                          " is beyond the range of the header's reals");
  }
}

void Write(const std::string& path, const py::array& raw_in, int type, int projection,
           const py::bytes& title, const std::array<double, 8>& reals, std::optional<double> slope,
           std::optional<double> intercept, std::optional<int> decimals) {
  if (raw_in.dtype().kind() != 'u' || raw_in.dtype().itemsize() != 1) {
    throw py::type_error("raw must be a numpy array of dtype uint8, not " +
                         py::str(raw_in.dtype()).cast<std::string>());
  }
  if (raw_in.ndim() != 2) {
    throw py::value_error("raw must have two dimensions (rows, columns), not " +
                          std::to_string(raw_in.ndim()));
  }
  const py::ssize_t rows = raw_in.shape(0), columns = raw_in.shape(1);
  // The writer's own checks, before the values go into the header's fields.
  pentrel::CheckNewImageSize(rows, columns);
  pentrel::CheckNewImageCodes(type, projection);
  const std::string title_bytes = title;
  if (title_bytes.size() > 80) {
    throw py::value_error("Title has " + std::to_string(title_bytes.size()) +
                          " characters; the header holds 80");
  }

  TIdaHeader h;
  h.ImageType = static_cast<std::uint8_t>(type);
  h.Projection = static_cast<std::uint8_t>(projection);
  h.Rows = static_cast<std::int16_t>(rows);
  h.Columns = static_cast<std::int16_t>(columns);
  std::string padded = title_bytes;
  padded.resize(h.Title.size(), ' ');
  std::memcpy(h.Title.data(), padded.data(), h.Title.size());
  static constexpr const char* kRealNames[8] = {"CenterLat", "CenterLon", "RefColumn",
                                                "RefRow",    "CellWidth", "CellHeight",
                                                "Parallel1", "Parallel2"};
  Real48 TIdaHeader::*const kRealFields[8] = {&TIdaHeader::CenterLat, &TIdaHeader::CenterLon,
                                              &TIdaHeader::RefColumn, &TIdaHeader::RefRow,
                                              &TIdaHeader::CellWidth, &TIdaHeader::CellHeight,
                                              &TIdaHeader::Parallel1, &TIdaHeader::Parallel2};
  for (std::size_t i = 0; i < 8; ++i) h.*kRealFields[i] = HeaderReal(kRealNames[i], reals[i]);

  if (type == 200) {
    if (!slope || !intercept) throw py::value_error("type 200 needs Slope and Intercept");
    h.Slope = HeaderReal("Slope", *slope);
    h.Intercept = HeaderReal("Intercept", *intercept);
    // A slope of 0 is refused by the writer's check, before the defaults
    // derived from it.
    pentrel::CheckNewHeader(h);
    if (decimals && (*decimals < 0 || *decimals > 255)) {
      throw py::value_error("Decimals must lie within 0..255, not " + std::to_string(*decimals));
    }
    pentrel::ApplyTypeDefaults(h);
    // 0 is written as given: readers derive the decimals from the range.
    h.Decimals = static_cast<std::uint8_t>(decimals.value_or(0));
  } else {
    // The other types read with their own fixed scaling, whatever the
    // header holds; a different one asked for would silently be lost.
    pentrel::ApplyTypeDefaults(h);
    const auto differs = [](std::optional<double> given, double own) {
      return given && HeaderReal("Slope or Intercept", *given).Value() != own;
    };
    if (differs(slope, h.Slope.Value()) || differs(intercept, h.Intercept.Value()) ||
        (decimals && *decimals != h.Decimals)) {
      throw py::value_error(
          "type " + std::to_string(type) +
          " keeps a fixed scaling; Slope, Intercept and Decimals of another value need type 200");
    }
  }

  const auto raw =
      py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(raw_in);
  CoreCall(path, [&] {
    py::gil_scoped_release release;
    pentrel::NewImageOptions options;
    options.keep_title = true;
    const std::uint8_t* data = raw.data();
    const auto count = static_cast<std::size_t>(raw.size());
    pentrel::WriteNewImage(
        path, h,
        [&](pentrel::TFile& file) {
          for (std::size_t done = 0; done < count;) {
            const std::size_t n = std::min<std::size_t>(16 * kBlockBytes, count - done);
            file.WriteAllAt(static_cast<std::int64_t>(done) + pentrel::kHeaderSize, data + done, n);
            done += n;
          }
        },
        options);
  });
}

}  // namespace

void BindWriting(py::module_& m) {
  // A title typed as text in the header's character set, Windows-1252;
  // ValueError naming the first character the set cannot hold.
  m.def(
      "_title_bytes",
      [](const std::string& title) {
        try {
          return py::bytes(pentrel::Utf8ToWindows1252(title));
        } catch (const pentrel::Exception& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("title"));
  m.def(
      "_write",
      [](const std::string& path, const py::array& raw, int type, int projection,
         const py::bytes& title, const std::array<double, 8>& reals, std::optional<double> slope,
         std::optional<double> intercept, std::optional<int> decimals) {
        Write(path, raw, type, projection, title, reals, slope, intercept, decimals);
      },
      py::arg("path"), py::arg("raw"), py::arg("type"), py::arg("projection"), py::arg("title"),
      py::arg("reals"), py::arg("slope"), py::arg("intercept"), py::arg("decimals"));
}

}  // namespace pentrel::python
