// Faults of the projections: the first fault met is the one raised, a fault
// of the constants for every position, and code 6 has no position beyond
// its reach.
#include <gtest/gtest.h>

#include "pentrel/projection/detail/lcc.h"
#include "projection_testing.h"

namespace {

using namespace projtest;

struct FaultCase {
  const char* name;
  Inverse routine;
  TIdaHeader header;
  long double x, y;
  const char* error;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    // Equal parallels: n = 0 / 0.
    {"LccEqualParallels", Lcc, Header(4, 40, 10, 40, 40), 0, 0, "Invalid floating point operation"},
    // Symmetric parallels: n = 0, then F = m1 / 0. A 0/0 follows later in
    // the inverse; the division by zero comes first.
    {"LccSymmetricParallels", Lcc, Header(4, 10, 10, 30, -30), 100, 100,
     "Floating point division by zero"},
    // A parallel beyond the pole: ln of a negative m.
    {"LccParallelBeyondThePole", Lcc, Header(4, 40, 10, 30, 95), 0, 0,
     "Invalid floating point operation"},
    // 180° from the centre at latitude 0 the Hammer denominator is 0 only
    // in exact arithmetic; a centre latitude of 180 divides by zero.
    {"HammerCentreLatitude180", Hammer, Header(2, 180, 0), 0.1L, 0.1L,
     "Floating point division by zero"},
};

class InverseFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InverseFaults, RaisesTheFirstFault) {
  const auto& c = GetParam();
  EXPECT_EQ(ErrorText([&] { Invert(c.routine, c.header, c.x, c.y); }), c.error);
}

INSTANTIATE_TEST_SUITE_P(Projections, InverseFaults, ::testing::ValuesIn(kFaults), CaseName());

TEST(LccFaults, PositionsLevelWithTheApex) {
  const auto h = Header(4, 0, 0, 30, 60);
  const auto cone = pentrel::detail::LccConstants(0, 30, 60, 0.08227185L);
  // x / (ρ0 − y) with ρ0 − y = 0: a division by zero, at the apex 0 / 0.
  EXPECT_EQ(ErrorText([&] { Invert(Lcc, h, 100, cone.rho0); }), "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] { Invert(Lcc, h, 0, cone.rho0); }), "Invalid floating point operation");
}

TEST(LccFaults, ConstantsOfSymmetricAndEqualParallels) {
  const long double e = 0.08227185L;
  EXPECT_EQ(ErrorText([&] {
              pentrel::FpChecked([&] { return pentrel::detail::LccConstants(0, 20, -20, e); });
            }),
            "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] {
              pentrel::FpChecked([&] { return pentrel::detail::LccConstants(0, 20, 20, e); });
            }),
            "Invalid floating point operation");
}

TEST(SetupFaults, RaisedForEveryPosition) {
  // The cone of equal parallels is computed once, and its 0 / 0 met again
  // by each position, the cone's own origin included.
  const auto projection = pentrel::SetUpProjection(Header(4, 40, 10, 40, 40));
  for (const auto& [x, y] : {std::pair{0.0L, 0.0L}, {100.0L, -50.0L}, {0.0L, 0.0L}}) {
    EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return projection->Inverse(x, y); }); }),
              "Invalid floating point operation");
  }
}

TEST(LambertAzimuthalReach, NoPositionJustBeyondTwiceTheRadius) {
  // 2R = 12741994 m.
  EXPECT_FALSE(Invert(Laea, Header(6, 0, 0), 12741995, 0));
  EXPECT_FALSE(Invert(Laea, Header(6, 0, 0), 0, -13000000));
  EXPECT_EQ(pentrel::SetUpProjection(Header(6, 0, 0))->NoPositionLine(), "Error in lamaz_inverse");
}

TEST(LambertAzimuthalReach, ExactlyTwiceTheRadiusReachesTheArcSineFault) {
  // t = 1: the antipode, ArcSine(1) divides by zero.
  EXPECT_EQ(ErrorText([] { Invert(Laea, Header(6, 0, 0), 2 * 6370997.0L, 0); }),
            "Floating point division by zero");
}

}  // namespace
