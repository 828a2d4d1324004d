// The header that a conversion to a new scaling gives its output.
#pragma once

#include "pentrel/format/header.h"
#include "pentrel/format/real48.h"

namespace pentrel {

// True when `type` takes its slope and intercept from the header (type 200);
// every other type has a fixed scaling that readers apply.
bool TypeKeepsHeaderScaling(int type);

// The output header of converting an image whose current header (type
// defaults applied) is `input` to `slope` and `intercept` as Real48 holds
// them. Type 200, and a type whose fixed scaling equals the new one, keep
// their type. Any other type becomes type 200 (valid 0..253, missing 254)
// with the input type's Decimals, so that the output reads back with the
// scaling it was converted to.
TIdaHeader ConvertedHeader(const TIdaHeader& input, const Real48& slope, const Real48& intercept);

// True when ConvertedHeader changes the image type.
bool ConversionChangesType(const TIdaHeader& input, const Real48& slope, const Real48& intercept);

}  // namespace pentrel
