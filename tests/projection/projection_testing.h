// Helpers of the projection suites: headers built from a few fields and a
// projection set up from one and inverting a position with its faults
// raised. ErrorText and the
// image fixture come from the image component's suites.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include "pentrel/format/header.h"
#include "image_fixture.h"
#include "pentrel/format/real48.h"
#include "pentrel/platform/errors.h"
#include "pentrel/platform/fpu.h"
#include "pentrel/projection/projection.h"

namespace projtest {

using pentrel::Extended;
using pentrel::Real48;
using pentrel::TIdaHeader;

// Projection codes, each case's projection.
using Inverse = int;
inline constexpr Inverse Hammer = 2;
inline constexpr Inverse Lcc = 4;
inline constexpr Inverse Geos = 5;
inline constexpr Inverse Laea = 6;
inline constexpr Inverse Albers = 8;
inline constexpr Inverse Goode = 9;

// A header with the georeferencing fields that the projections read.
inline TIdaHeader Header(int projection, long double center_lat, long double center_lon,
                         long double parallel1 = 0, long double parallel2 = 0) {
  TIdaHeader h;
  h.Projection = static_cast<std::uint8_t>(projection);
  h.CenterLat = Real48::FromValue(center_lat);
  h.CenterLon = Real48::FromValue(center_lon);
  h.Parallel1 = Real48::FromValue(parallel1);
  h.Parallel2 = Real48::FromValue(parallel2);
  return h;
}

struct LatLon {
  double lat;
  double lon;
};

// Sets up the projection `code` from `header` and inverts x, y as one unit
// of work (flags cleared before, raised after); nothing where it has no
// position.
inline std::optional<LatLon> Invert(Inverse code, TIdaHeader header, Extended x, Extended y) {
  header.Projection = static_cast<std::uint8_t>(code);
  const auto projection = pentrel::SetUpProjection(header);
  const auto position = pentrel::FpChecked([&] { return projection->Inverse(x, y); });
  if (!position) return std::nullopt;
  return LatLon{position->latitude.Value(), position->longitude.Value()};
}

// Names the cases of a parameterised suite after their `name` member.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
    return param_info.param.name;
  }
};

// Longitude difference folded into (−180, 180].
inline double LonDifference(double a, double b) {
  double d = std::fmod(a - b, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

}  // namespace projtest
