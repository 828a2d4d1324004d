// Projections of the IDA header. A projection is set up once from a header
// (its parameters read and its constants computed), then maps map
// coordinates x, y to a position, or to no position where it has none. One
// projection per file: hammer.cpp (code 2), geographic.cpp (3), lcc.cpp (4),
// geostationary.cpp (5), lambert_azimuthal.cpp (6), albers.cpp (8),
// goode.cpp (9).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/fpu.h"

namespace pentrel {

// Latitude and longitude in degrees, rounded once to Real48.
struct GeoPosition {
  Real48 latitude;
  Real48 longitude;
};

class Projection {
 public:
  virtual ~Projection() = default;
  // The position of map coordinates x, y (in the projection's map units),
  // or nothing where the projection has none. A fault that setting up met
  // is raised here; arithmetic faults set the floating-point flags or
  // raise, so callers run the call as one unit of work (FpChecked).
  virtual std::optional<GeoPosition> Inverse(Extended x, Extended y) const = 0;
  // The line the system shows where Inverse gives no position.
  virtual std::string_view NoPositionLine() const { return {}; }
  // The positions of a grid of map coordinates: every x of `xs` with every
  // y of `ys`, row after row (ys.size() rows of xs.size()), as longitude
  // and latitude in degrees, NaN in both where Inverse gives no position.
  // The values are those of Inverse, one position after the other; the
  // constants and the values a row or a column shares are computed once.
  // Faults set the floating-point flags or raise as Inverse's do, but a
  // caller cannot tell at which position: InverseBlock (block.h) computes
  // a grid that faults again one position at a time. The plain loop over
  // Inverse where a projection has no faster way (block.cpp).
  virtual void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys,
                           double* longitude, double* latitude) const;
};

// The projection of header.Projection set up from the header. Codes
// without an inverse map every position to (0, 0).
std::unique_ptr<Projection> SetUpProjection(const TIdaHeader& header);

// True for the codes that map positions (2, 3, 4, 5, 6, 8, 9); the others
// put every position at (0, 0), which is no place at all.
bool HasMapping(int code);

// The projection's name for a person, such as "Hammer"; "none" for codes
// without a mapping.
const char* ProjectionName(int code);

}  // namespace pentrel
