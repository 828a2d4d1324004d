// The catalogues of image type and projection codes, and the default
// scaling of each image type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pentrel/format/header.h"

namespace pentrel {

// Indexes count from 1; an index outside the catalogue gives -1.
int ImageTypeCode(int index);
int ProjectionCode(int index);
bool IsValidImageType(int code);
bool IsValidProjection(int code);

// Why the catalogues refuse a header, one text each: "image type 99 is not
// in the catalogue", "projection 1 is not in the catalogue"; empty when
// they accept it.
std::vector<std::string> CatalogueProblems(const TIdaHeader& header);

// A file of `size` bytes, too short for a header: "shorter than a header
// (100 of 512 bytes)".
std::string ShortHeaderProblem(std::int64_t size);

// The problems in one text, "; " between them.
std::string JoinProblems(const std::vector<std::string>& problems);

// Overwrites MinValue, MaxValue, MissingValue, Slope, Intercept and Decimals
// with the defaults of the header's image type. Only for valid types.
void ApplyTypeDefaults(TIdaHeader& header);

}  // namespace pentrel
