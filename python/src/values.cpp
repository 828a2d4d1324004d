// Physical values turned into the raw bytes of a type-200 image under a
// scaling, as the conversion encodes them, with the values that found no
// byte counted.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "module.h"
#include "pentrel/conversion/conversion.h"
#include "pentrel/format/catalogue.h"
#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/image/scaling.h"
#include "pentrel/platform/fpu.h"

namespace pentrel::python {

namespace {

using Values = py::array_t<double, py::array::c_style | py::array::forcecast>;

// (raw, lost): the bytes of `values` under type 200 with this slope and
// intercept (the missing value for NaN and for a value beyond the valid
// range) and what was lost: the values that are not NaN, and those among
// them below and above the range.
py::tuple EncodeValues(const Values& values, double slope, double intercept) {
  TIdaHeader header;
  header.ImageType = 200;
  ApplyTypeDefaults(header);
  pentrel::TLostPixels lost;
  py::array_t<std::uint8_t> raw(std::vector<py::ssize_t>(values.shape(), values.shape() + values.ndim()));
  CoreCall({}, [&] {
    const ExtendedPrecision precision;
    header.Slope = Real48::FromValue(slope);
    header.Intercept = Real48::FromValue(intercept);
    if (header.Slope.Value() == 0) throw EZeroDivide();
    PixelScaling scaling;
    scaling.Reset(header);
    const std::span<const double> all(values.data(), static_cast<std::size_t>(values.size()));
    std::uint8_t* bytes = raw.mutable_data();
    py::gil_scoped_release release;
    WriteFault fault = WriteFault::kNone;
    if (scaling.EncodeRow(all, bytes, fault, true) != all.size()) RaiseWriteFault(fault);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (std::isnan(all[i])) continue;
      ++lost.valid;
      if (bytes[i] != scaling.MissingValue()) continue;
      const auto beyond = scaling.BeyondRange(scaling.QuotientOf(all[i]).value);
      (beyond == PixelScaling::Beyond::kBelow ? lost.below : lost.above) += 1;
    }
  });
  py::dict counts;
  counts["valid"] = lost.valid;
  counts["below"] = lost.below;
  counts["above"] = lost.above;
  return py::make_tuple(raw, counts);
}

// The line that says what was lost in writing `output_path`, or "".
std::string LostValuesNote(std::uint64_t valid, std::uint64_t below, std::uint64_t above,
                           const std::string& output_path) {
  TConversionOutcome outcome;
  outcome.lost = {valid, below, above};
  return LostPixelsNote(outcome, output_path, '.');
}

}  // namespace

void BindValues(py::module_& m) {
  m.def("_encode_values", &EncodeValues, py::arg("values"), py::arg("slope"), py::arg("intercept"));
  m.def(
      "_lost_values_note",
      [](std::uint64_t valid, std::uint64_t below, std::uint64_t above, const std::string& path) {
        return FileSystemText(LostValuesNote(valid, below, above, path));
      },
      py::arg("valid"), py::arg("below"), py::arg("above"), py::arg("output_path"));
}

}  // namespace pentrel::python
