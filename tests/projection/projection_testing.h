// Helpers of the projection suites: headers built from a few fields and a
// direct call of an inverse routine with its faults raised. ErrorText and the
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

// The shape every inverse routine has once it reports whether it mapped.
using Inverse = bool (*)(Real48&, Real48&, const TIdaHeader&, Extended, Extended);

template <void (*Routine)(Real48&, Real48&, const TIdaHeader&, Extended, Extended)>
bool AlwaysMaps(Real48& latitude, Real48& longitude, const TIdaHeader& header, Extended x,
                Extended y) {
  Routine(latitude, longitude, header, x, y);
  return true;
}

inline constexpr Inverse Hammer = AlwaysMaps<pentrel::HammerInverse>;
inline constexpr Inverse Lcc = AlwaysMaps<pentrel::LccInverse>;
inline constexpr Inverse Geos = AlwaysMaps<pentrel::GeostationaryInverse>;
inline constexpr Inverse Laea = pentrel::LambertAzimuthalInverse;
inline constexpr Inverse Albers = AlwaysMaps<pentrel::AlbersInverse>;
inline constexpr Inverse Goode = AlwaysMaps<pentrel::GoodeInverse>;

// A header with the georeferencing fields that the inverse routines read.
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

// Runs `routine` as one unit of work (flags cleared before, raised after);
// nothing where it wrote no result.
inline std::optional<LatLon> Invert(Inverse routine, const TIdaHeader& header, Extended x,
                                    Extended y) {
  Real48 latitude, longitude;
  const bool mapped = pentrel::FpChecked([&] { return routine(latitude, longitude, header, x, y); });
  if (!mapped) return std::nullopt;
  return LatLon {latitude.Value(), longitude.Value()};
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
