// The coordinate system of an image's map, its grid as CF describes it,
// and its export as GeoTIFF.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <variant>

#include "module.h"
#include "pentrel/export/geotiff.h"
#include "pentrel/format/real48.h"
#include "pentrel/projection/coordinate_system.h"

namespace pentrel::python {

namespace {

// The georeferencing fields of a header as the package holds them: the
// values came from the header's reals, so they go back exactly.
TIdaHeader GridHeader(const py::dict& header) {
  TIdaHeader h;
  h.Projection = static_cast<std::uint8_t>(header["Projection"].cast<int>());
  const auto real = [&](const char* name) {
    return Real48::FromValue(header[name].cast<double>());
  };
  h.CenterLat = real("CenterLat");
  h.CenterLon = real("CenterLon");
  h.RefColumn = real("RefColumn");
  h.RefRow = real("RefRow");
  h.CellWidth = real("CellWidth");
  h.CellHeight = real("CellHeight");
  h.Parallel1 = real("Parallel1");
  h.Parallel2 = real("Parallel2");
  return h;
}

// (PROJ string, WKT), or None for a projection code without a map.
py::object Crs(const py::dict& header, const std::string& path) {
  const TIdaHeader h = GridHeader(header);
  return CoreCall(path, [&]() -> py::object {
    const auto cs = CoordinateSystemOf(h);
    if (!cs) return py::none();
    return py::make_tuple(cs->proj, cs->wkt);
  });
}

// One axis of the grid: (origin, step, attributes), index i at origin + i x step.
py::tuple AxisTuple(const CfAxis& axis) {
  py::dict attributes;
  attributes["standard_name"] = axis.standard_name;
  if (!axis.units.empty()) attributes["units"] = axis.units;
  return py::make_tuple(axis.origin, axis.step, attributes);
}

// The CF grid of the image: {"x": axis, "y": axis, "grid_mapping": the
// grid mapping's attributes (grid_mapping_name first where CF names the
// projection), or None for a projection code without a map}.
py::dict CfGrid(const py::dict& header) {
  const pentrel::CfGrid grid = CfGridOf(GridHeader(header));
  py::dict d;
  d["x"] = AxisTuple(grid.x);
  d["y"] = AxisTuple(grid.y);
  if (grid.grid_mapping) {
    py::dict mapping;
    if (!grid.grid_mapping->name.empty()) mapping["grid_mapping_name"] = grid.grid_mapping->name;
    for (const auto& [name, value] : grid.grid_mapping->attributes)
      std::visit([&, &name = name](const auto& v) { mapping[py::str(name)] = v; }, value);
    d["grid_mapping"] = mapping;
  } else {
    d["grid_mapping"] = py::none();
  }
  return d;
}

// Writes `input` as the GeoTIFF `output`; returns (georeferenced, overviews).
py::tuple ToGeoTiff(const std::string& input, const std::string& output, bool cog,
                    const std::string& values, const std::string& compress, unsigned threads,
                    const std::string& to, const std::string& resampling) {
  GeoTiffOptions options;
  options.to = to;
  options.resampling = ResamplingNamed(resampling).value_or(Resampling::kNearest);
  options.cloud_optimized = cog;
  options.values = values == "physical" ? TiffValues::kPhysical : TiffValues::kRaw;
  options.compression = compress == "lzw"    ? TiffCompression::kLzw
                        : compress == "none" ? TiffCompression::kNone
                                             : TiffCompression::kDeflate;
  options.threads = threads;
  GeoTiffOutcome outcome;
  try {
    py::gil_scoped_release release;
    WaitingForDescriptors(
        [&] { outcome = ExportGeoTiff(input, output, options); },
        RanOutOfDescriptors);
  } catch (const Exception& e) {
    RaiseCoreError(e, output);
  }
  return py::make_tuple(outcome.georeferenced, outcome.overviews);
}

}  // namespace

void BindExport(py::module_& m) {
  m.def("_crs", &Crs, py::arg("header"), py::arg("path"));
  m.def("_cf_grid", &CfGrid, py::arg("header"));
  m.def("_to_geotiff", &ToGeoTiff, py::arg("input"), py::arg("output"), py::arg("cog"),
        py::arg("values"), py::arg("compress"), py::arg("threads"), py::arg("to") = "",
        py::arg("resampling") = "nearest");
}

}  // namespace pentrel::python
