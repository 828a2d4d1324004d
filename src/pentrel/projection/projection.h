// The projection dispatcher: a pixel position of an image to latitude and
// longitude through the inverse routine of the image's projection code.
#pragma once

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/fpu.h"

namespace pentrel {

// Maps (row, column) of an image with header `header` to latitude and
// longitude in degrees. Map x = (column - RefColumn) × CellWidth and
// y = (RefRow - row) × CellHeight, formed in extended precision. Codes
// without an inverse routine give (0, 0). Returns false, writing neither
// result, where the projection has no position (code 6 beyond its reach).
// Arithmetic faults set the floating-point flags or raise; callers check.
bool MapToLonLat(const TIdaHeader& header, const Real48& row, const Real48& column,
                 Real48& latitude, Real48& longitude);

// Code 3, a plain latitude/longitude grid: CenterLat + y, CenterLon + x.
void GeographicInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header,
                       Extended x, Extended y);

// --- inverse routines -------------------------------------------------------
// Each turns map coordinates x, y (extended, in the code's map units) into
// latitude and longitude in degrees, rounded once to Real48.

// Code 2, Hammer, in the normalised plane; the forward formula that the
// inverse solves numerically.
struct THammerPoint {
  Extended x;
  Extended y;
};
THammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude);
void HammerInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header, Extended x,
                   Extended y);

// Code 4, Lambert conformal conic on the Clarke 1866 ellipsoid, kilometres.
// The cone values: n, the scale factor F and the origin radius rho0 (km),
// all with the sign of n.
struct TLccCone {
  Extended n;
  Extended F;
  Extended rho0;
};
Extended LccM(Extended e, Extended phi);
Extended LccT(Extended e, Extended phi);
// Origin latitude and the two standard parallels in degrees, then e.
TLccCone LccConstants(Extended phi0, Extended phi1, Extended phi2, Extended e);
void LccInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header, Extended x,
                Extended y);

// Code 5, geostationary satellite view; x, y are viewing angles in degrees.
void GeostationaryInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header,
                          Extended x, Extended y);

// Code 6, Lambert azimuthal equal-area on a sphere, metres. Beyond the
// projection's reach it writes "Error in lamaz_inverse" to standard output
// and returns false without writing either result; when that line cannot be
// written it raises the input/output error "File not open for output".
bool LambertAzimuthalInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header,
                             Extended x, Extended y);

// Code 8, Albers equal-area conic on the Clarke 1866 ellipsoid, metres.
void AlbersInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header, Extended x,
                   Extended y);

// Code 9, Goode homolosine, interrupted, on a sphere, metres. A position on
// no lobe gives -9999 in both results.
// The zone 0 .. 11 of (y/R, x/R), and the central meridian of its lobe in
// radians.
int GoodeZone(Extended yr, Extended xr);
Extended GoodeZoneMeridian(int zone);
void GoodeInverse(Real48& latitude, Real48& longitude, const TIdaHeader& header, Extended x,
                  Extended y);

// The projection's name for a person, such as "Hammer"; "none" for codes
// without a mapping.
const char* ProjectionName(int code);

}  // namespace pentrel
