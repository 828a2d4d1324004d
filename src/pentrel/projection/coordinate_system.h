// The coordinate system of an image's map, for other software: a PROJ
// string, its WKT2 text, and where pixel centres lie in its coordinates.
//
// A pixel position (column, row) is the centre of that pixel. Its map
// coordinates in the system are
//   X = x_origin + column · x_step,   Y = y_origin − row · y_step,
// the image's own map coordinates ((column − RefColumn) · CellWidth and
// (RefRow − row) · CellHeight) in the units of the system: metres for every
// projected map (kilometres × 1000 for code 4, the normalised Hammer plane
// scaled by the sphere's radius for code 2, viewing angles scaled by the
// satellite's height for code 5), degrees of longitude and latitude for the
// geographic grid (code 3), shifted by its centre.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pentrel/format/header.h"
#include "pentrel/projection/descriptor.h"

namespace pentrel {

struct CoordinateSystem {
  std::string proj;         // the PROJ definition, such as "+proj=laea ... +units=m +no_defs"
  std::string wkt;          // the same system as WKT2 (2019), from PROJ
  bool geographic = false;  // degrees of longitude and latitude, not metres
  double x_origin = 0, y_origin = 0;  // the centre of pixel (0, 0)
  double x_step = 0, y_step = 0;      // from one pixel centre to the next
};

// The PROJ definition of the map of `header`, or nothing for a projection
// code without a map (0, 1, 7 and codes beyond 9). Needs no PROJ library.
std::optional<std::string> ProjDefinition(const TIdaHeader& header);

// Whether CoordinateSystemOf writes the WKT text, for which PROJ opens its
// database (tens of milliseconds); without it `wkt` stays empty.
enum class WktText : std::uint8_t { kWith, kWithout };

// The coordinate system of `header`'s map, or nothing for a projection code
// without a map. Raises Exception with PROJ's text when PROJ refuses the
// definition (parallels that define no cone, a latitude beyond the poles),
// with or without the WKT text.
std::optional<CoordinateSystem> CoordinateSystemOf(const TIdaHeader& header,
                                                   WktText text = WktText::kWith);

// The shortest decimal text of `value` that reads back as the same header
// real (52.3, not the seventeen digits of its binary value); the same in
// every locale.
std::string HeaderRealText(double value);

// The image's grid as CF describes it: the pixel centres' coordinates
// along each axis (index i at origin + i · step), what those coordinates
// are, and the grid mapping of the system.
struct CfAxis {
  double origin = 0, step = 0;
  std::string standard_name;  // "projection_x_coordinate", "longitude", ...
  std::string units;          // "m", "degrees_east", ...; empty for the plane of a code without a map
};
struct CfGrid {
  CfAxis x, y;
  // Nothing for a projection code without a map; a mapping without a name
  // where CF names no such projection.
  std::optional<CfGridMapping> grid_mapping;
};

// The CF grid of `header`: in the coordinates of its system (as
// CoordinateSystemOf gives them) for a code with a map, else on the image's
// own map plane, x = (column − RefColumn) · CellWidth and
// y = (RefRow − row) · CellHeight. Needs no PROJ library.
CfGrid CfGridOf(const TIdaHeader& header);

// The shortest text of a computed value that reads back as that double.
std::string ExactText(double value);

}  // namespace pentrel
