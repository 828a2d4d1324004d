#include "pentrel/projection/coordinate_system.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>

#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/projection/detail/proj_library.h"
#include "pentrel/projection/projection.h"

namespace pentrel {

namespace {

std::string Decimal(double value) { return HeaderRealText(value); }

// The shortest text of a computed value that reads back as that double.
std::string ExactText(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Parallels(const TIdaHeader& h) {
  return " +lat_1=" + Decimal(h.Parallel1.Value()) + " +lat_2=" + Decimal(h.Parallel2.Value());
}

std::string Centre(const TIdaHeader& h) {
  return " +lat_0=" + Decimal(h.CenterLat.Value()) + " +lon_0=" + Decimal(h.CenterLon.Value());
}

constexpr std::string_view kTail = " +x_0=0 +y_0=0";

// The Hammer map is normalised (x within ±1, y within ±1/√2 about the
// centre's parallel): PROJ's Hammer on the sphere of radius R gives
// 2√2·R·x and √2·R·(y + y0), y0 = sin φ0 / √(1 + cos φ0).
double HammerFalseNorthing(const TIdaHeader& h) {
  const long double phi0 = h.CenterLat.Value() * std::numbers::pi_v<long double> / 180;
  return static_cast<double>(-std::numbers::sqrt2_v<long double> * kSphereRadius * std::sin(phi0) /
                             std::sqrt(1 + std::cos(phi0)));
}

// From the image's own map units to the system's.
struct MapScale {
  double x = 1, y = 1;                // factors
  double x_offset = 0, y_offset = 0;  // added after scaling
};

MapScale ScaleOf(const TIdaHeader& h) {
  switch (h.Projection) {
    case 2:
      return {2 * std::numbers::sqrt2 * kSphereRadius, std::numbers::sqrt2 * kSphereRadius};
    case 3:
      return {1, 1, h.CenterLon.Value(), h.CenterLat.Value()};
    case 4:
      return {1000, 1000};
    case 5:
      return {kGeostationaryMetresPerDegree, kGeostationaryMetresPerDegree};
    default:
      return {};
  }
}

}  // namespace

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
  std::string d;
  switch (h.Projection) {
    case 2:
      d = "+proj=hammer +lon_0=" + Decimal(h.CenterLon.Value()) +
          " +x_0=0 +y_0=" + ExactText(HammerFalseNorthing(h)) + " +R=6370997";
      break;
    case 3:
      return "+proj=longlat +datum=WGS84 +no_defs";
    case 4:
      d = "+proj=lcc" + Parallels(h) + Centre(h) + std::string(kTail) + " +ellps=clrk66";
      break;
    case 5:
      d = "+proj=geos +h=35785845 +lon_0=" + Decimal(h.CenterLon.Value()) + std::string(kTail) +
          " +a=6378155 +b=6356751.8";
      break;
    case 6:
      d = "+proj=laea" + Centre(h) + std::string(kTail) + " +R=6370997";
      break;
    case 8:
      d = "+proj=aea" + Parallels(h) + Centre(h) + std::string(kTail) + " +ellps=clrk66";
      break;
    case 9:
      d = "+proj=igh +lon_0=0" + std::string(kTail) + " +R=6370997";
      break;
    default:
      return std::nullopt;
  }
  return d + " +units=m +no_defs";
}

std::optional<CoordinateSystem> CoordinateSystemOf(const TIdaHeader& h, WktText text) {
  const auto definition = ProjDefinition(h);
  if (!definition) return std::nullopt;
  CoordinateSystem cs;
  cs.proj = *definition;
  cs.geographic = h.Projection == 3;
  if (text == WktText::kWith) {
    // EPSG:4326 carries its identifier into the text; the others are
    // defined here and take the projection's name.
    cs.wkt = ProjWktText(cs.geographic ? "EPSG:4326" : cs.proj,
                         cs.geographic ? "" : std::string("IDA ") + ProjectionName(h.Projection));
  } else if (!cs.geographic) {
    // The longitude/latitude grid is always the same valid system; the
    // others depend on the header's parameters, which PROJ checks.
    ProjCheckDefinition(cs.proj);
  }
  const MapScale s = ScaleOf(h);
  const long double width = static_cast<long double>(h.CellWidth.Value()) * s.x;
  const long double height = static_cast<long double>(h.CellHeight.Value()) * s.y;
  cs.x_step = static_cast<double>(width);
  cs.y_step = static_cast<double>(height);
  cs.x_origin = static_cast<double>(s.x_offset - h.RefColumn.Value() * width);
  cs.y_origin = static_cast<double>(s.y_offset + h.RefRow.Value() * height);
  return cs;
}

}  // namespace pentrel
