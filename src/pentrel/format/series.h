// Images of one series: what makes two images lie on one grid, so that
// their pixels can be stacked cell by cell, and what makes their raw bytes
// mean one value.
#pragma once

#include <string>
#include <vector>

#include "pentrel/format/header.h"

namespace pentrel {

// The names of the grid fields in which the two headers differ, in the
// header's order: the projection and its parameters (Projection, CenterLat,
// CenterLon, Parallel1, Parallel2), where the grid lies on it (RefColumn,
// RefRow), its size (Rows, Columns) and its cell size (CellWidth,
// CellHeight). Empty when the two images share one grid. Reals are
// compared as the header holds them.
std::vector<std::string> GridDifferences(const TIdaHeader& a, const TIdaHeader& b);

// Whether a raw byte means one value in both images: the same slope and
// intercept (as the header holds them) and the same valid raw range.
// Compare the current values, in which a type's fixed scaling is applied.
bool SameScaling(const TIdaHeader& a, const TIdaHeader& b);

// "slope 0.005, intercept -0.18, raw 0 .. 253": a scaling for a person,
// each real as the shortest decimal that reads back to it.
std::string ScalingText(const TIdaHeader& header);

}  // namespace pentrel
