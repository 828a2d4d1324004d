#include "pentrel/projection/coordinate_system.h"

#include <charconv>
#include <cmath>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/descriptor.h"
#include "pentrel/projection/detail/proj_library.h"

namespace pentrel {

namespace {

// Pixel centres at X = x_origin + column · x_step, Y = y_origin − row · y_step.
struct PlaneGrid {
  double x_origin, y_origin, x_step, y_step;
};

// The image's map coordinates, ((column − RefColumn) · CellWidth and
// (RefRow − row) · CellHeight), scaled by `s`; in extended precision.
PlaneGrid GridOf(const TIdaHeader& h, const MapScale& s) {
  const long double width = static_cast<long double>(h.CellWidth.Value()) * s.x_factor;
  const long double height = static_cast<long double>(h.CellHeight.Value()) * s.y_factor;
  return {static_cast<double>(s.x_offset - h.RefColumn.Value() * width),
          static_cast<double>(s.y_offset + h.RefRow.Value() * height), static_cast<double>(width),
          static_cast<double>(height)};
}

// Whether PROJ sets up the definition that `d` writes for `h` without
// fail, told by the header's numbers alone: every latitude it reads lies
// within the poles, a cone's parallels keep a degree from them and do not
// lie symmetric about the equator (they define a cone), the centre's
// longitude lies within a turn either way. The margins are far wider
// than PROJ's own limits, so that no rounding of its can tell otherwise; a
// header outside them is left to PROJ, which refuses it in its own words
// or accepts it.
bool PlainlyValid(const ProjectionDescriptor& d, const TIdaHeader& h) {
  if (!(std::fabs(h.CenterLon.Value()) <= 360)) return false;
  if (d.latitudes == ReadLatitudes::kNone) return true;
  if (!(std::fabs(h.CenterLat.Value()) <= 90)) return false;
  if (d.latitudes == ReadLatitudes::kCentre) return true;
  const double first = h.Parallel1.Value(), second = h.Parallel2.Value();
  return std::fabs(first) <= 89 && std::fabs(second) <= 89 && std::fabs(first + second) >= 0.01;
}

}  // namespace

std::string ExactText(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string HeaderRealText(double value) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e38) return ExactText(value);
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
    double back = 0;
    std::from_chars(text, end, back);
    // Printed as the shortest text of the number found (30, not 3e+01).
    if (back == value || Real48::FromValue(back) == Real48::FromValue(value))
      return ExactText(back);
  }
  return ExactText(value);
}

std::optional<std::string> ProjDefinition(const TIdaHeader& h) {
  const ProjectionDescriptor* d = FindProjection(h.Projection);
  if (!d) return std::nullopt;
  return d->proj(h);
}

std::optional<CoordinateSystem> CoordinateSystemOf(const TIdaHeader& h, WktText text) {
  const ProjectionDescriptor* d = FindProjection(h.Projection);
  if (!d) return std::nullopt;
  CoordinateSystem cs;
  cs.proj = d->proj(h);
  cs.geographic = d->geographic;
  if (text == WktText::kWith) {
    // A system with an authority's code carries its identifier into the
    // text; the others are defined here and take the projection's name.
    cs.wkt = d->authority ? ProjWktText(d->authority, "")
                          : ProjWktText(cs.proj, std::string("IDA ") + d->name);
  } else if (!d->authority && !PlainlyValid(*d, h)) {
    // A system named by its code is always the same valid system; the
    // others depend on the header's parameters. Those plainly valid need
    // no PROJ, which takes longer to load than a large image takes to
    // export; PROJ checks the rest.
    ProjCheckDefinition(cs.proj);
  }
  const PlaneGrid grid = GridOf(h, d->scale(h));
  cs.x_origin = grid.x_origin;
  cs.y_origin = grid.y_origin;
  cs.x_step = grid.x_step;
  cs.y_step = grid.y_step;
  return cs;
}

CfGrid CfGridOf(const TIdaHeader& h) {
  const ProjectionDescriptor* d = FindProjection(h.Projection);
  const PlaneGrid grid = GridOf(h, d ? d->scale(h) : MapScale{});
  CfGrid cf;
  cf.x.origin = grid.x_origin;
  cf.x.step = grid.x_step;
  cf.y.origin = grid.y_origin;
  cf.y.step = -grid.y_step;
  if (d && d->geographic) {
    cf.x.standard_name = "longitude";
    cf.x.units = "degrees_east";
    cf.y.standard_name = "latitude";
    cf.y.units = "degrees_north";
  } else {
    cf.x.standard_name = "projection_x_coordinate";
    cf.y.standard_name = "projection_y_coordinate";
    // Every projected system is in metres; the plane of a code without a
    // map has no units anyone defined.
    if (d) cf.x.units = cf.y.units = "m";
  }
  if (d) cf.grid_mapping = d->grid_mapping(h);
  return cf;
}

}  // namespace pentrel
