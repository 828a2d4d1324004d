// A band of a GeoTIFF file written as a new IDA image.
#include <pybind11/pybind11.h>

#include <string>

#include "module.h"
#include "pentrel/import/geotiff_import.h"

namespace pentrel::python {

namespace {

// Writes band `band` of `input` as the image `output`; returns what was
// written: the header's grid and scaling, whether it was resampled and
// whether the header ida2tiff wrote came back, the valid values and those
// lost below and above the scaling's range, and the line that says so.
py::dict FromGeoTiff(const std::string& input, const std::string& output, const std::string& scaling,
                     double slope, double intercept, const std::string& like, const std::string& grid,
                     const std::string& resampling, int band, bool keep_title) {
  ImportOptions options;
  options.scaling = scaling == "fit"     ? ImportScaling::kFit
                    : scaling == "given" ? ImportScaling::kGiven
                    : scaling == "like"  ? ImportScaling::kLike
                                         : ImportScaling::kFromFile;
  options.slope = slope;
  options.intercept = intercept;
  options.like = like;
  options.grid = grid;
  options.resampling = ResamplingNamed(resampling).value_or(Resampling::kNearest);
  options.band = band;
  options.keep_title = keep_title;
  ImportOutcome outcome;
  try {
    py::gil_scoped_release release;
    WaitingForDescriptors(
        [&] { outcome = ImportGeoTiff(input, output, options); },
        RanOutOfDescriptors);
  } catch (const Exception& e) {
    RaiseCoreError(e, output);
  }
  const TIdaHeader& h = outcome.header;
  py::dict d;
  d["ImageType"] = h.ImageType;
  d["Projection"] = h.Projection;
  d["Rows"] = h.Rows;
  d["Columns"] = h.Columns;
  d["Slope"] = h.Slope.Value();
  d["Intercept"] = h.Intercept.Value();
  d["resampled"] = outcome.resampled;
  d["header_from_file"] = outcome.header_from_file;
  d["valid"] = outcome.lost.valid;
  d["below"] = outcome.lost.below;
  d["above"] = outcome.lost.above;
  d["note"] = FileSystemText(ImportLossNote(outcome, output));
  return d;
}

}  // namespace

void BindImport(py::module_& m) {
  m.def("_from_geotiff", &FromGeoTiff, py::arg("input"), py::arg("output"), py::arg("scaling"),
        py::arg("slope"), py::arg("intercept"), py::arg("like"), py::arg("grid"),
        py::arg("resampling"), py::arg("band"), py::arg("keep_title"));
}

}  // namespace pentrel::python
