// The projection dispatcher: a pixel position of an image to latitude and
// longitude through the inverse routine of the image's projection code.
#pragma once

#include "image/header.h"
#include "image/real48.h"
#include "platform/fpu.h"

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

// The projection's name for a person, such as "Hammer"; "none" for codes
// without a mapping.
const char* ProjectionName(int code);

}  // namespace pentrel
