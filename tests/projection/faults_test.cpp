// Faults of the inverse routines: the first fault met is the one raised, and
// code 6 reports a position beyond its reach by a line on standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>

#include "projection_testing.h"
#include "testkit.h"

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
    {"LccSymmetricParallels", Lcc, Header(4, 10, 10, 30, -30), 100, 100, "Floating point division by zero"},
    // A parallel beyond the pole: ln of a negative m.
    {"LccParallelBeyondThePole", Lcc, Header(4, 40, 10, 30, 95), 0, 0, "Invalid floating point operation"},
    // Off the disk far enough for |Z/b| > 1.
    {"GeosFarOffTheDisk", Geos, Header(5, 0, 0), 0, 12, "Invalid floating point operation"},
    // Beyond the pole: ρ0 = 9929 km and the pole is the circle ρ = 4043 km
    // about the apex (hand calculation), so (0, 8000 km) lies inside it and
    // |q / qp| > 1.
    {"AlbersBeyondThePole", Albers, Header(8, 23, -96, 29.5, 45.5), 0, 8000000, "Invalid floating point operation"},
    // 180° from the centre at latitude 0 the Hammer denominator is 0 only
    // in exact arithmetic; a centre latitude of 180 divides by zero.
    {"HammerCentreLatitude180", Hammer, Header(2, 180, 0), 0.1L, 0.1L, "Floating point division by zero"},
};

class InverseFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(InverseFaults, RaisesTheFirstFault) {
  const auto& c = GetParam();
  EXPECT_EQ(ErrorText([&] { Invert(c.routine, c.header, c.x, c.y); }), c.error);
}

INSTANTIATE_TEST_SUITE_P(Projections, InverseFaults, ::testing::ValuesIn(kFaults),
                         CaseName());

TEST(LccFaults, PositionsLevelWithTheApex) {
  const auto h = Header(4, 0, 0, 30, 60);
  const auto cone = pentrel::LccConstants(0, 30, 60, 0.08227185L);
  // x / (ρ0 − y) with ρ0 − y = 0: a division by zero, at the apex 0 / 0.
  EXPECT_EQ(ErrorText([&] { Invert(Lcc, h, 100, cone.rho0); }), "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] { Invert(Lcc, h, 0, cone.rho0); }), "Invalid floating point operation");
}

TEST(LccFaults, ConstantsOfSymmetricAndEqualParallels) {
  const long double e = 0.08227185L;
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return pentrel::LccConstants(0, 20, -20, e); }); }),
            "Floating point division by zero");
  EXPECT_EQ(ErrorText([&] { pentrel::FpChecked([&] { return pentrel::LccConstants(0, 20, 20, e); }); }),
            "Invalid floating point operation");
}

// Points file descriptor 1 at a file, or closes it, for the life of the
// object; standard output is flushed at both ends.
class StdoutSwap {
 public:
  explicit StdoutSwap(const std::string& path) : saved_(::dup(1)) {
    std::fflush(stdout);
    if (path.empty()) {
      ::close(1);
    } else {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::close(fd);
    }
  }
  ~StdoutSwap() {
    std::fflush(stdout);
    std::clearerr(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  StdoutSwap(const StdoutSwap&) = delete;
  StdoutSwap& operator=(const StdoutSwap&) = delete;

 private:
  int saved_;
};

TEST(LambertAzimuthalReach, WritesTheLineAndNeitherResult) {
  testkit::TempDir dir;
  const std::string out = dir.file("stdout.txt");
  const Real48 before_lat = Real48::FromValue(-1.25L), before_lon = Real48::FromValue(7.5L);
  Real48 latitude = before_lat, longitude = before_lon;
  bool mapped = true;
  {
    StdoutSwap swap(out);
    // Just beyond 2R = 12741994 m.
    mapped = pentrel::LambertAzimuthalInverse(latitude, longitude, Header(6, 0, 0), 12741995, 0);
  }
  EXPECT_FALSE(mapped);
  EXPECT_EQ(latitude, before_lat);
  EXPECT_EQ(longitude, before_lon);
  const auto bytes = testkit::ReadBytes(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Error in lamaz_inverse\n");
}

TEST(LambertAzimuthalReach, FailsWithoutAStandardOutput) {
  std::string error;
  int code = 0;
  {
    StdoutSwap swap("");
    try {
      Real48 latitude, longitude;
      pentrel::LambertAzimuthalInverse(latitude, longitude, Header(6, 0, 0), 0, -13000000);
    } catch (const pentrel::EInOutError& e) {
      error = e.what();
      code = e.ErrorCode();
    }
  }
  EXPECT_EQ(error, "File not open for output");
  EXPECT_EQ(code, 105);
}

TEST(LambertAzimuthalReach, ExactlyTwiceTheRadiusReachesTheArcSineFault) {
  // t = 1: the antipode, ArcSine(1) divides by zero.
  EXPECT_EQ(ErrorText([] { Invert(Laea, Header(6, 0, 0), 2 * 6370997.0L, 0); }),
            "Floating point division by zero");
}

}  // namespace
