// The catalogues of image type and projection codes, and the default
// scaling of each image type.
#pragma once

#include "pentrel/format/header.h"

namespace pentrel {

// Indexes count from 1; an index outside the catalogue gives -1.
int ImageTypeCode(int index);
int ProjectionCode(int index);
bool IsValidImageType(int code);
bool IsValidProjection(int code);

// Overwrites MinValue, MaxValue, MissingValue, Slope, Intercept and Decimals
// with the defaults of the header's image type. Only for valid types.
void ApplyTypeDefaults(TIdaHeader& header);

}  // namespace pentrel
