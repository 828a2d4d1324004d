// The opened image's analysis: its statistics, the plan of a conversion and
// the range its valid pixels span, from a histogram counted once; and the
// scaling fitted to a range of values.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <optional>
#include <string>

#include "image.h"
#include "pentrel/analysis/analysis.h"
#include "pentrel/analysis/fit.h"
#include "pentrel/format/real48.h"

namespace pentrel::python {

py::dict TImage::Stats() {
  const auto& histogram = Histogram();
  const auto s = pentrel::Statistics(component_.Current(), histogram);
  auto number = [](const std::optional<double>& v) {
    return v ? py::object(py::float_(*v)) : py::object(py::none());
  };
  py::dict d;
  d["valid"] = s.valid;
  d["missing"] = s.missing;
  d["min"] = number(s.min);
  d["max"] = number(s.max);
  d["mean"] = number(s.mean);
  d["stddev"] = number(s.stddev);
  d["histogram"] = HistogramArray(histogram);
  return d;
}

py::dict TImage::Plan(const std::string& slope, const std::string& intercept) {
  const auto& histogram = Histogram();
  // The summary's texts are the core's too: their errors are raised as the
  // plan's are.
  std::string summary;
  const auto p = CoreCall(path_, [&] {
    auto plan = pentrel::PlanScaling(component_.Current(), histogram, slope, intercept, '.');
    summary = pentrel::PlanSummary(plan, '.');
    return plan;
  });
  py::dict d;
  d["slope"] = p.slope;
  d["intercept"] = p.intercept;
  d["output_type"] = p.output_type;
  d["type_changes"] = p.type_changes;
  d["range"] = py::make_tuple(p.range_low, p.range_high);
  d["step"] = p.step;
  d["kept"] = p.kept;
  d["rounded"] = p.rounded;
  d["max_rounding_change"] = p.max_rounding_change;
  d["below"] = p.below;
  d["above"] = p.above;
  d["already_missing"] = p.already_missing;
  d["output_histogram"] = HistogramArray(p.output_histogram);
  d["summary"] = summary;
  return d;
}

py::object TImage::ValidRange() {
  const auto range = pentrel::ValidValueRange(component_.Current(), Histogram());
  if (!range) return py::none();
  return py::make_tuple(range->low, range->high);
}

const pentrel::TRawHistogram& TImage::Histogram() {
  CoreCall(path_, [&] {
    py::gil_scoped_release release;
    std::lock_guard lock(mutex_);
    Readable();
    if (!histogram_) histogram_ = pentrel::ReadHistogram(component_);
  });
  return *histogram_;
}

py::array_t<std::uint64_t> TImage::HistogramArray(const pentrel::TRawHistogram& histogram) {
  py::array_t<std::uint64_t> out(static_cast<py::ssize_t>(histogram.size()));
  std::copy(histogram.begin(), histogram.end(), out.mutable_data());
  return out;
}

void BindFit(py::module_& m) {
  // The scaling of type 200 fitted to low .. high: (slope, intercept,
  // finest step), the first two as the header's reals hold them. With
  // `typed`, the ends are first taken as the header would hold them, as a
  // range that a person typed is.
  m.def(
      "_fit_scaling",
      [](double low, double high, bool exact, bool typed) {
        const auto fit = CoreCall({}, [&] {
          pentrel::ValueRange range{low, high};
          if (typed) range = pentrel::HeldRange(range);
          return pentrel::FitScaling(range,
                                     exact ? pentrel::FitStep::kExact : pentrel::FitStep::kRound);
        });
        // Each as the shortest decimal that the header's real holds as the
        // fitted one: 0.005, not 0.005000000000002558.
        const auto shortest = [](double value) {
          return pentrel::Real48Decimal(pentrel::Real48::FromValue(value));
        };
        return py::make_tuple(shortest(fit.slope), shortest(fit.intercept), fit.finest_step);
      },
      py::arg("low"), py::arg("high"), py::arg("exact"), py::arg("typed"));
  m.def("_fit_text", &pentrel::FitText, py::arg("value"));
}

}  // namespace pentrel::python
