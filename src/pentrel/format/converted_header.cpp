#include "pentrel/format/converted_header.h"

#include "pentrel/format/catalogue.h"

namespace pentrel {

namespace {

constexpr std::uint8_t kHeaderScalingType = 200;

}  // namespace

bool TypeKeepsHeaderScaling(int type) { return type == kHeaderScalingType; }

bool ConversionChangesType(const TIdaHeader& input, const Real48& slope, const Real48& intercept) {
  if (TypeKeepsHeaderScaling(input.ImageType)) return false;
  TIdaHeader fixed = input;
  ApplyTypeDefaults(fixed);
  return !(fixed.Slope == slope && fixed.Intercept == intercept);
}

TIdaHeader ConvertedHeader(const TIdaHeader& input, const Real48& slope, const Real48& intercept) {
  TIdaHeader output = input;
  output.Slope = slope;
  output.Intercept = intercept;
  if (ConversionChangesType(input, slope, intercept)) {
    output.ImageType = kHeaderScalingType;
    // Type 200's range and missing value; Decimals stays the input type's,
    // and where that is 0 type 200 derives it from the new scaling, as a
    // reader of the output will.
    ApplyTypeDefaults(output);
  }
  return output;
}

}  // namespace pentrel
