// One descriptor per projection code, each registered once (descriptor.cpp):
// everything that differs between the codes, for the projections, the
// coordinate systems, the export and Python alike. A code without a
// descriptor (0, 1, 7 and codes beyond 9) has no map: every position of its
// images is (0, 0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "pentrel/format/header.h"
#include "pentrel/projection/geotiff_keys.h"
#include "pentrel/projection/projection.h"

namespace pentrel {

// Constants of the systems, in metres.
inline constexpr double kSphereRadius = 6370997.0;  // codes 2, 6 and 9
// Code 5: a viewing angle of one degree (as the projection takes a degree,
// 0.0174532 radians) times the satellite's height above the equator.
inline constexpr double kGeostationaryHeight = 35785845.0;
inline constexpr double kGeostationaryMetresPerDegree = 0.0174532 * kGeostationaryHeight;

// From the image's own map units to its coordinate system's:
// X = x · x_factor + x_offset, Y = y · y_factor + y_offset.
struct MapScale {
  double x_factor = 1, y_factor = 1;
  double x_offset = 0, y_offset = 0;
};

// A value of a CF attribute: a number, a list of numbers or a text.
using CfValue = std::variant<double, std::vector<double>, std::string>;
using CfAttributes = std::vector<std::pair<std::string, CfValue>>;

// The CF grid mapping of a coordinate system: its grid_mapping_name and
// the attributes that go with it (the earth's figure and the projection's
// parameters). The name is empty where CF names no such projection; the
// system's WKT text alone describes it then.
struct CfGridMapping {
  std::string name;
  CfAttributes attributes;
};

// GeoKeys with their values, in the order they are set (which is the order
// of their parameters in the file).
using GeoKeyValue = std::variant<int, double, std::string>;
using GeoKeyList = std::vector<std::pair<GeoKey, GeoKeyValue>>;

// The latitudes of the header that a projection reads.
enum class ReadLatitudes : std::uint8_t {
  kNone,
  kCentre,              // CenterLat
  kCentreAndParallels,  // CenterLat, Parallel1 and Parallel2
};

struct ProjectionDescriptor {
  int code;
  const char* name;       // for a person, such as "Hammer"
  const char* map_units;  // of the image's own map plane: "m", "km", "degrees", or "1"
  // The system's coordinates are longitude and latitude in degrees, not metres.
  bool geographic;
  // The system by an authority's code ("EPSG:4326"), or nullptr where the
  // PROJ definition defines it.
  const char* authority;
  ReadLatitudes latitudes;
  // From the image's map plane to the system's coordinates.
  MapScale (*scale)(const TIdaHeader&);
  // The PROJ definition of the system, such as "+proj=laea ... +units=m +no_defs".
  std::string (*proj)(const TIdaHeader&);
  CfGridMapping (*grid_mapping)(const TIdaHeader&);
  // The GeoKeys of the system beyond the raster type and the citation;
  // `proj` is the PROJ definition, which user-defined methods cite.
  GeoKeyList (*geokeys)(const TIdaHeader&, const std::string& proj);
  // The projection's inverse, set up from the header.
  std::unique_ptr<Projection> (*set_up)(const TIdaHeader&);
};

// The descriptor of projection `code`, or nullptr for a code without a map.
const ProjectionDescriptor* FindProjection(int code);

}  // namespace pentrel
