/*
 * Holds the known image types and projections and the scaling that belongs to a type. The codes
 * are reached by 1-based index, and the validity checks search through those same index functions,
 * so adding a code to an array is enough to make it valid. ApplyTypeDefaults works from a separate
 * table, which needs its own row for a new type.
 */
#include "pentrel/format/catalogue.h"

#include <array>

namespace pentrel {

namespace {

// The position is part of the contract, since ImageTypeCode counts from 1: index 15 is type 200,
// 16 is 14 and 17 is 114. Inserting a code in the middle would shift the indices after it.
constexpr std::array<int, 17> kImageTypes = {0,   1,   6,   10,  11,  12,  13, 100, 101,
                                             106, 110, 111, 112, 113, 200, 14, 114};
constexpr std::array<int, 9> kProjections = {0, 2, 3, 4, 5, 6, 7, 8, 9};

// The physical value is slope * raw + intercept, for raw values from min_value to max_value.
struct TTypeDefaults {
  int type;
  std::uint8_t min_value, max_value, missing_value;
  long double slope, intercept;
  std::uint8_t decimals;
};

// Type 114's intercept and type 200's scaling are derived; see ApplyTypeDefaults.
constexpr TTypeDefaults kDefaults[] = {
    {0, 0, 255, 0, 1.0L, 0.0L, 0},
    {1, 2, 255, 0, 0.00390625L, -0.3203125L, 2},
    {6, 2, 255, 0, 0.01L, -1.0L, 2},
    {10, 0, 253, 254, 1.0L, 0.0L, 0},
    {11, 0, 253, 254, 4.0L, 3.0L, 1},
    {12, 0, 253, 254, 0.008L, -1.006L, 2},
    {13, 2, 253, 254, 0.00390625L, -0.3203125L, 2},
    {14, 0, 250, 254, 0.003L, 0.0L, 2},
    {100, 0, 255, 0, 2.0L, -256.0L, 1},
    {101, 2, 255, 0, 0.0078125L, -1.0L, 3},
    {106, 2, 255, 0, 0.02L, -2.56L, 3},
    {110, 0, 253, 254, 2.0L, -256.0L, 1},
    {111, 0, 253, 254, 8.0L, -1024.0L, 2},
    {112, 0, 253, 254, 0.008L, -1.024L, 3},
    {113, 2, 253, 254, 0.0078125L, -1.0L, 3},
    {114, 0, 250, 254, 0.006L, 0.0L, 3},
};

}  // namespace

// Both codes are checked even when the first fails; an empty result means that both are known.
std::vector<std::string> CatalogueProblems(const TIdaHeader& header) {
  std::vector<std::string> problems;
  if (!IsValidImageType(header.ImageType))
    problems.push_back("image type " + std::to_string(header.ImageType) + " is not in the catalogue");
  if (!IsValidProjection(header.Projection))
    problems.push_back("projection " + std::to_string(header.Projection) +
                       " is not in the catalogue");
  return problems;
}

std::string ShortHeaderProblem(std::int64_t size) {
  return "shorter than a header (" + std::to_string(size) + " of " + std::to_string(kHeaderSize) +
         " bytes)";
}

std::string JoinProblems(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

int ImageTypeCode(int index) {
  return index >= 1 && index <= static_cast<int>(kImageTypes.size()) ? kImageTypes[index - 1] : -1;
}

int ProjectionCode(int index) {
  return index >= 1 && index <= static_cast<int>(kProjections.size()) ? kProjections[index - 1]
                                                                      : -1;
}

bool IsValidImageType(int code) {
  for (int i = 1; i <= static_cast<int>(kImageTypes.size()); ++i)
    if (ImageTypeCode(i) == code) return true;
  return false;
}

bool IsValidProjection(int code) {
  for (int i = 1; i <= static_cast<int>(kProjections.size()); ++i)
    if (ProjectionCode(i) == code) return true;
  return false;
}

// Overwrites the header's scaling with that of its type. Type 200 keeps its own slope and
// intercept, and its decimals too unless they are 0; a type without a row in the table leaves the
// header unchanged.
void ApplyTypeDefaults(TIdaHeader& h) {
  if (h.ImageType == 200) {
    h.MinValue = 0;
    h.MaxValue = 253;
    h.MissingValue = 254;
    if (h.Decimals != 0) return;
    // Decimals from the physical range of the valid raw values.
    const Extended slope = h.Slope.Value();
    const Extended intercept = h.Intercept.Value();
    // The intercept cancels out but for rounding, and the raw span is 253: a slope of 0.01 gives
    // 2.53 and so 2 decimals, a slope of 0.1 gives 25.3 and so 1.
    const Extended range = (slope * h.MaxValue + intercept) - (slope * h.MinValue + intercept);
    if (range <= 0.5L)
      h.Decimals = 3;
    else if (range <= 5)
      h.Decimals = 2;
    else if (range <= 50)
      h.Decimals = 1;
    else
      h.Decimals = 0;
    return;
  }
  for (const auto& d : kDefaults) {
    if (d.type != h.ImageType) continue;
    h.MinValue = d.min_value;
    h.MaxValue = d.max_value;
    h.MissingValue = d.missing_value;
    // Stored before the intercept, because type 114 reads the slope back: -128 times about 0.006
    // is about -0.768, which puts the physical zero at raw 128.
    h.Slope = Real48::FromValue(d.slope);
    // Type 114's intercept is -128 times the slope as stored.
    h.Intercept = d.type == 114 ? Real48::FromValue(-128.0L * h.Slope.Value())
                                : Real48::FromValue(d.intercept);
    h.Decimals = d.decimals;
    return;
  }
}

}  // namespace pentrel
