// Hammer equal-area projection of the sphere, normalised:
//   x = sin h · cos φ / D,  y = sin φ / D − y0,
//   D = √(1 + cos φ · cos h),  h = (λ − λ0) / 2,  y0 = sin φ0 / √(1 + cos φ0).
// The sphere lies inside the unit circle about (0, −y0).
//
// The inverse has no closed form here: it solves the forward formula by a
// Newton iteration whose Jacobian comes from finite differences between the
// current and the previous estimate (a secant method in two variables). The
// estimate is held at the resolution of the header reals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "pentrel/projection/detail/double_double.h"
#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/hammer.h"
#include "pentrel/projection/detail/lanes.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

// The routines over lanes are inlined (lanes.h): no call passes a vector
// value, whatever GCC notes about the ABI of vector values without AVX.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace pentrel::detail {

namespace {

// Starting estimate (degrees, absolute) and the point it is differenced with
// in the first pass.
constexpr Extended kStartLat = -30;
constexpr Extended kStartLon = 36.5L;
constexpr Extended kResidualTolerance = 1e-12L;  // on |ex| + |ey|
constexpr Extended kDeterminantGuard = 1e-11L;
constexpr int kUpdateLimit = 100;

// The centre: λ0 in degrees (the longitude difference is taken in degrees
// and not wrapped) and y0. A centre latitude of 180 makes y0 a division by
// zero, left in the flags.
struct Centre {
  Extended lambda0;
  Extended y0;
};

Centre CentreOf(const TIdaHeader& header) {
  const Extended phi0 = DegToRad(header.CenterLat.Value());
  return {header.CenterLon.Value(), Sine(phi0) / std::sqrt(1 + Cosine(phi0))};
}

HammerPoint Forward(const Centre& c, Extended latitude, Extended longitude) {
  const Extended phi = DegToRad(latitude);
  const Extended h = DegToRad(longitude - c.lambda0) * 0.5L;
  const Extended D = std::sqrt(1 + Cosine(phi) * Cosine(h));
  const Extended x = Sine(h) * Cosine(phi) / D;
  RaiseFpFaults();
  const Extended y = Sine(phi) / D - c.y0;
  RaiseFpFaults();
  return {x, y};
}

class Hammer final : public Projection {
 public:
  Hammer(const TIdaHeader& header, MathWidth width) : lanes_(LanesFor(width)) {
    setup_.Record([&] { centre_ = CentreOf(header); });
    // After a fault in setting up, every position raises it: no quick way.
    quick_ = kQuickPositions && std::isfinite(centre_.y0) && std::isfinite(centre_.lambda0);
    // The starting estimate and its first pass's differences: with a
    // finite centre, values that raise no fault.
    start_ = EstimateOf(RoundedToReal48(kStartLat), RoundedToReal48(kStartLon));
    previous_ = EstimateOf(0, 0);
    if (quick_) {
      start_forward_ = ForwardOf(start_);
      first_ = SecantOf(start_, previous_, start_forward_);
      // The start's sines and cosines in double with the C library's
      // bounds: the previous estimate of every position's second pass.
      const auto start = QuickStart<ScalarLanes>(start_.latitude, start_.longitude);
      start_sines_ = {start.sin_phi.v, start.cos_phi.v, start.sin_h.v, start.cos_h.v};
      start_bounds_ = {start.sin_phi.e, start.cos_phi.e, start.sin_h.e, start.cos_h.e};
      SetUpPairedFirstPass();
    }
  }

  std::optional<GeoPosition> Inverse(Extended x, Extended y) const override {
    setup_.Raise();
    // Outside the unit circle about (0, −y0) lies no point of the sphere:
    // no position, where the iteration would stop anywhere.
    const Extended from_centre = Square(x) + Square(y + centre_.y0);
    RaiseFpFaults();
    if (!(from_centre <= 1)) return std::nullopt;
    Real48 latitude = Real48::FromValue(kStartLat);
    Real48 longitude = Real48::FromValue(kStartLon);
    Extended pLat = 0;
    Extended pLon = 0;
    HammerPoint f = Forward(centre_, latitude.Value(), longitude.Value());
    Extended ex = x - f.x;
    Extended ey = y - f.y;
    for (int count = 1; std::fabs(ex) + std::fabs(ey) > kResidualTolerance && count <= kUpdateLimit;
         ++count) {
      const Extended lat = latitude.Value();
      const Extended lon = longitude.Value();
      // The previous latitude at the current longitude, and the current
      // latitude at the previous longitude.
      const HammerPoint A = Forward(centre_, pLat, lon);
      const HammerPoint B = Forward(centre_, lat, pLon);
      const Extended a = f.x - A.x;
      const Extended b = f.x - B.x;
      const Extended c = f.y - A.y;
      const Extended d = f.y - B.y;
      const Extended det = a * d - b * c;
      RaiseFpFaults();
      // Once an update leaves latitude or longitude unchanged, det is 0.
      if (std::fabs(det) < kDeterminantGuard) break;
      const Extended newLat = (lat - pLat) * (d * ex - b * ey) / det + lat;
      const Extended newLon = (lon - pLon) * (a * ey - c * ex) / det + lon;
      RaiseFpFaults();
      pLat = lat;
      pLon = lon;
      latitude = Real48::FromValue(newLat);
      longitude = Real48::FromValue(newLon);
      f = Forward(centre_, latitude.Value(), longitude.Value());
      ex = x - f.x;
      ey = y - f.y;
    }
    return GeoPosition{latitude, longitude};
  }

  // Inverse's iteration with the sines and cosines of each estimate taken
  // once: every forward evaluation of a pass uses the current and the
  // previous latitude and longitude, whose values the passes before
  // computed. The starting estimate's are the same for every position, and
  // so are the first pass's differences (Secant): that pass is taken in
  // extended precision at the cost of a few operations (Join; in double
  // precision its bounds would leave one pixel in ten undecided), and the
  // passes after it in double precision where the bounds decide them
  // (QuickPass), over a run of the row's pixels at once, several in the
  // lanes of the vector registers. Where the bounds do not decide a pass,
  // that pass is taken in extended precision (Step), from the double
  // passes' estimates, which are exact Real48 values, and the double
  // passes go on after it.
  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    setup_.Raise();
    Run run;
    // The first pass from pairs of doubles where their bounds decide it:
    // what it takes from each column once, from each row once per row.
    const bool paired = quick_ && paired_first_;
    FirstPassColumns columns;
    std::vector<double> first_latitude, first_longitude;
    std::vector<std::uint8_t> first_sure;
    // Each column's x and x² in double, for the run and for the check
    // against the map's circle (Inside).
    std::vector<double> column_x, column_square;
    if (quick_) {
      column_x.resize(xs.size());
      column_square.resize(xs.size());
      for (std::size_t j = 0; j < xs.size(); ++j) {
        column_x[j] = ToDouble(xs[j]);
        column_square[j] = ToDouble(Square(xs[j]));
      }
    }
    if (paired) {
      columns = ColumnsOf(xs);
      first_latitude.resize(xs.size());
      first_longitude.resize(xs.size());
      first_sure.resize(xs.size());
    }
    for (const Extended y : ys) {
      // The part of the distance from the centre that the row shares.
      const Extended dy = Square(y + centre_.y0);
      const double row_square = quick_ ? ToDouble(dy) : 0;
      if (paired) PairedFirstPass(columns, y, first_latitude.data(), first_longitude.data(), first_sure.data());
      // The row in runs of kRun pixels.
      for (std::size_t first = 0; first < xs.size(); first += kRun) {
        const std::size_t end = std::min(xs.size(), first + kRun);
        run.Clear();
        for (std::size_t j = first; j < end; ++j) {
          const Extended x = xs[j];
          double& lat = latitude[j];
          double& lon = longitude[j];
          if (!quick_) {
            if (!(Square(x) + dy <= 1)) {
              lon = lat = std::numeric_limits<double>::quiet_NaN();
            } else {
              Iterate(x, y, start_, previous_, ForwardOf(start_), 1, lat, lon);
            }
          } else if (!Inside(column_square[j] + row_square, x, dy)) {
            lon = lat = std::numeric_limits<double>::quiet_NaN();
          } else if (paired && first_sure[j]) {
            Enter(column_x[j], static_cast<std::uint32_t>(j), run, first_latitude[j],
                  first_longitude[j]);
          } else {
            Join(x, y, static_cast<std::uint32_t>(j), run, lat, lon);
          }
        }
        if (run.size > 0) PassesOver(xs, y, run, latitude, longitude);
      }
      latitude += xs.size();
      longitude += xs.size();
    }
  }

 private:
  // An estimate in degrees with the sine and cosine of its φ and its h.
  struct Estimate {
    double latitude;
    double longitude;
    SineCosine phi;
    SineCosine h;
  };

  Estimate EstimateOf(Extended latitude, Extended longitude) const {
    return {static_cast<double>(latitude), static_cast<double>(longitude),
            SinCosOf(DegToRad(latitude)), SinCosOf(DegToRad(longitude - centre_.lambda0) * 0.5L)};
  }

  // EstimateOf the previous estimate of a pass: the start's, computed once,
  // where that is the start (every second pass).
  Estimate PreviousEstimateOf(double latitude, double longitude) const {
    if (latitude == start_.latitude && longitude == start_.longitude) return start_;
    return EstimateOf(latitude, longitude);
  }

  // Forward from the sines and cosines of φ and h, as Forward computes it.
  HammerPoint ForwardOf(const SineCosine& phi, const SineCosine& h) const {
    const Extended D = std::sqrt(1 + phi.cos * h.cos);
    return {h.sin * phi.cos / D, phi.sin / D - centre_.y0};
  }
  HammerPoint ForwardOf(const Estimate& e) const { return ForwardOf(e.phi, e.h); }

  // The differences of a pass between the forward values at the current
  // estimate (f), at the previous latitude with the current longitude (A)
  // and at the current latitude with the previous longitude (B), and the
  // update they give.
  struct Secant {
    Extended a, b, c, d, det;
    Extended NewLatitude(Extended lat, Extended pLat, Extended ex, Extended ey) const {
      return (lat - pLat) * (d * ex - b * ey) / det + lat;
    }
    Extended NewLongitude(Extended lon, Extended pLon, Extended ex, Extended ey) const {
      return (lon - pLon) * (a * ey - c * ex) / det + lon;
    }
  };

  Secant SecantOf(const Estimate& current, const Estimate& previous, const HammerPoint& f) const {
    const HammerPoint A = ForwardOf(previous.phi, current.h);
    const HammerPoint B = ForwardOf(current.phi, previous.h);
    const Extended a = f.x - A.x;
    const Extended b = f.x - B.x;
    const Extended c = f.y - A.y;
    const Extended d = f.y - B.y;
    return {a, b, c, d, a * d - b * c};
  }

  // One pass of Inverse's iteration at `current` after `previous`, with f
  // the forward value of `current`: false where the iteration stops there,
  // the new estimate (Real48 values) elsewhere.
  bool Step(Extended x, Extended y, const Estimate& current, const Estimate& previous,
            const HammerPoint& f, double& new_latitude, double& new_longitude) const {
    const Extended ex = x - f.x;
    const Extended ey = y - f.y;
    if (!(std::fabs(ex) + std::fabs(ey) > kResidualTolerance)) return false;
    const Secant s = SecantOf(current, previous, f);
    if (std::fabs(s.det) < kDeterminantGuard) return false;
    new_latitude = RoundedToReal48(s.NewLatitude(current.latitude, previous.latitude, ex, ey));
    new_longitude = RoundedToReal48(s.NewLongitude(current.longitude, previous.longitude, ex, ey));
    return true;
  }

  // Inverse's iteration from pass `count` on, at `current` after `previous`
  // with f the forward value of `current`.
  void Iterate(Extended x, Extended y, Estimate current, Estimate previous, HammerPoint f,
               int count, double& latitude, double& longitude) const {
    for (double lat, lon; count <= kUpdateLimit && Step(x, y, current, previous, f, lat, lon);
         ++count) {
      previous = current;
      current = EstimateOf(lat, lon);
      f = ForwardOf(current);
    }
    latitude = current.latitude;
    longitude = current.longitude;
  }

  // The pixels of a run that the double-precision passes still work on,
  // side by side: each field an array over them (x, the current and the
  // previous estimate, the previous one's sines and cosines with their
  // bounds, the pass) and where each one's result goes. The arrays leave
  // room for a full set of lanes after the last pixel.
  static constexpr std::size_t kRun = 256;
  static constexpr std::size_t kRoom = kRun + 8;
  enum Field { kX, kLat, kLon, kPrevLat, kPrevLon, kSinPhi, kCosPhi, kSinH, kCosH,
               kSinPhiBound, kCosPhiBound, kSinHBound, kCosHBound, kNewLat, kNewLon, kFields };
  struct Run {
    std::vector<double> values = std::vector<double>(kFields * kRoom);
    std::vector<std::uint32_t> index = std::vector<std::uint32_t>(kRoom);
    std::vector<int> count = std::vector<int>(kRoom);
    std::vector<std::uint8_t> outcome = std::vector<std::uint8_t>(kRoom);
    std::size_t size = 0;
    double* operator[](Field f) { return values.data() + f * kRoom; }
    const double* operator[](Field f) const { return values.data() + f * kRoom; }
    void Clear() { size = 0; }
    // Pixel `from` copied to `to`.
    void Move(std::size_t from, std::size_t to) {
      for (int f = 0; f < kFields; ++f) values[f * kRoom + to] = values[f * kRoom + from];
      index[to] = index[from];
      count[to] = count[from];
    }
  };
  enum Outcome : std::uint8_t { kGoesOn, kDone, kUnsure };

  // The first pass of the pixel at x (column j), in extended precision as
  // Iterate takes it (the same operations, from the values that every
  // position shares: the start's forward value and the first pass's
  // differences). Where the pass does not end the iteration, the pixel
  // joins the run for the passes after it.
  void Join(Extended x, Extended y, std::uint32_t j, Run& run, double& latitude,
            double& longitude) const {
    const Extended ex = x - start_forward_.x;
    const Extended ey = y - start_forward_.y;
    if (!(std::fabs(ex) + std::fabs(ey) > kResidualTolerance) ||
        !(std::fabs(first_.det) >= kDeterminantGuard)) {
      Iterate(x, y, start_, previous_, start_forward_, 1, latitude, longitude);
      return;
    }
    const double lat =
        RoundedToReal48(first_.NewLatitude(start_.latitude, previous_.latitude, ex, ey));
    const double lon =
        RoundedToReal48(first_.NewLongitude(start_.longitude, previous_.longitude, ex, ey));
    // Map coordinates far beyond the map (a centre whose y0 is huge).
    if (!(std::fabs(x) < 1e10L && std::fabs(y) < 1e10L)) {
      const Estimate current = EstimateOf(lat, lon);
      Iterate(x, y, current, start_, ForwardOf(current), 2, latitude, longitude);
      return;
    }
    Enter(static_cast<double>(x), j, run, lat, lon);
  }

  // The pixel at x (column j) into the run with the first pass's estimate.
  void Enter(double x, std::uint32_t j, Run& run, double lat, double lon) const {
    const std::size_t k = run.size++;
    run[kX][k] = x;
    run[kLat][k] = lat;
    run[kLon][k] = lon;
    run[kPrevLat][k] = start_.latitude;
    run[kPrevLon][k] = start_.longitude;
    for (int s = 0; s < 4; ++s) {
      run[static_cast<Field>(kSinPhi + s)][k] = start_sines_[s];
      run[static_cast<Field>(kSinPhiBound + s)][k] = start_bounds_[s];
    }
    run.index[k] = j;
    run.count[k] = 2;
  }

  // An extended value in double; magnitudes beyond 2^1000 (of no use to
  // the grid) as 2^1000, so that the conversion cannot overflow.
  static double ToDouble(Extended v) {
    return std::isless(std::fabs(v), 0x1p1000L) ? static_cast<double>(v) : std::copysign(0x1p1000, v);
  }

  // Square(x) + dy <= 1 in extended precision, the pixel inside the map's
  // circle, decided from `sum`, their doubles' sum (within 3 · 2^-53 of
  // the exact sum of two non-negative values, the extended sum within
  // 2^-64 of it): surely inside below 1 − 2^-48, surely outside above
  // 1 + 2^-48; in extended precision between and for NaN.
  static bool Inside(double sum, Extended x, Extended dy) {
    if (std::isless(sum, 1 - 0x1p-48)) return true;
    if (std::isgreater(sum, 1 + 0x1p-48)) return false;
    return Square(x) + dy <= 1;
  }

  // The first pass from pairs of doubles.
  //
  // The first pass computes, in extended precision, from the residual
  // ex = x − fx, ey = y − fy of the start's forward value f,
  //   latitude  = (lat0 − plat0) · (d · ex − b · ey) / det + lat0,
  //   longitude = (lon0 − plon0) · (a · ey − c · ex) / det + lon0,
  // and rounds each to Real48. The products d · ex and c · ex depend on
  // the column alone, b · ey and a · ey on the row alone: each is taken
  // once in extended precision as the first pass takes it, and split into
  // two doubles exactly. With P and Q the two products of one line (P
  // first) and k = (lat0 − plat0) / det (or the longitude's), what is left
  // per pixel is
  //   t3 = P − Q,  t4 = (lat0 − plat0) · t3,  t5 = t4 / det,  r = t5 + lat0,
  // each rounded to 64 bits (u = 2^-64). From exact P and Q, with
  // T = k (P − Q) and R = T + lat0 exact, t5 = T (1 + δ1)(1 + δ2)(1 + δ3)
  // with |δi| <= u, so |t5 − T| <= 3.0001 u |T|, and
  //   |r − R| <= 3.0001 u |T| + u (|R| + 3.0001 u |T|).
  // The pairs compute R with their own error far below that: P − Q by an
  // exact sum of the high parts plus the low parts (within 2^-104 (|P| +
  // |Q|)), k as a pair within 2^-100 |k| (DividedPair), the product with
  // an exact product of the high parts plus the cross terms (within
  // 2^-103 |k| (|P| + |Q|)), the sum with lat0 by an exact sum (within
  // 2^-105 |T| + 2^-106 |R|). The bound
  //   2^-62 |t5'| + 2^-63 |r'| + 2^-98 |k| (|P| + |Q|)
  // (primes: the pair's values, within a few 2^-53 of T and R, or of
  // 2^-52 |k| (|P| + |Q|) where P and Q cancel, which the last term
  // covers 2^14 times over) covers both distances with room for its own
  // rounding, so that the extended
  // r lies within it of the pair; where every value there rounds to one
  // Real48 (SettledReal48Pair), that is the extended result.
  //
  // The residual's comparison |ex| + |ey| > 10^-12 is decided from the
  // high parts where their sum exceeds twice the limit (each within 2^-53
  // of the extended value); the determinant's once, at set-up. Elsewhere,
  // and for x or y of 10^10 and more, the pixel takes the extended pass
  // (Join).
  struct FirstPassSide {
    DoubleDouble lat_term, lon_term;  // the products with ex (or ey)
    double residual;                  // ex (or ey)
    bool usable;
  };

  // The sides of a row's columns, field by field.
  struct FirstPassColumns {
    std::vector<double> lat_high, lat_low, lon_high, lon_low, residual;
    std::vector<double> usable;  // 1 or 0
    void Resize(std::size_t n) {
      for (auto* v : {&lat_high, &lat_low, &lon_high, &lon_low, &residual, &usable}) v->resize(n);
    }
    void Set(std::size_t j, const FirstPassSide& side) {
      lat_high[j] = side.lat_term.high;
      lat_low[j] = side.lat_term.low;
      lon_high[j] = side.lon_term.high;
      lon_low[j] = side.lon_term.low;
      residual[j] = side.residual;
      usable[j] = side.usable ? 1 : 0;
    }
  };

  // The first pass from pairs over row y of `columns`: sure[j] where the
  // bounds decide it, with its estimate in latitude[j] and longitude[j].
  // Only where paired_first_.
  void PairedFirstPass(const FirstPassColumns& columns, Extended y, double* latitude,
                       double* longitude, std::uint8_t* sure) const {
    const FirstPassSide row = SideOf(y, start_forward_.y, first_.b, first_.a);
    if (lanes_ > 1) {  // AVX2 and FMA are there
      PairedFirstRowFused(columns, row, latitude, longitude, sure);
    } else {
      PairedFirstRow<false>(columns, row, 0, latitude, longitude, sure);
    }
  }

  void SetUpPairedFirstPass() {
    const Extended lat_step = static_cast<Extended>(start_.latitude) - previous_.latitude;
    const Extended lon_step = static_cast<Extended>(start_.longitude) - previous_.longitude;
    DoubleDouble det;
    if (!std::isgreaterequal(std::fabs(first_.det), kDeterminantGuard) ||
        !SplitExtended(first_.det, det) || static_cast<double>(lat_step) != lat_step ||
        static_cast<double>(lon_step) != lon_step)
      return;
    lat_factor_ = DividedPair(static_cast<double>(lat_step), det);
    lon_factor_ = DividedPair(static_cast<double>(lon_step), det);
    paired_first_ = true;
  }

  // The side of a column at x (forward value fx, the products d and c) or
  // of a row at y (fy, b and a), as the extended first pass computes them.
  static FirstPassSide SideOf(Extended v, Extended forward, Extended lat_coefficient,
                              Extended lon_coefficient) {
    FirstPassSide side{};
    if (!std::isless(std::fabs(v), 1e10L)) return side;
    const Extended residual = v - forward;
    side.residual = static_cast<double>(residual);
    side.usable = SplitExtended(lat_coefficient * residual, side.lat_term) &&
                  SplitExtended(lon_coefficient * residual, side.lon_term);
    return side;
  }

  // start + factor · (p − q) rounded to Real48, where the bound decides it.
  template <bool kFused>
  static bool PairedStep(const DoubleDouble& p, const DoubleDouble& q, const DoubleDouble& factor,
                         double start, double& rounded) {
    double difference, difference_error;
    TwoSum(p.high, -q.high, difference, difference_error);
    difference_error += p.low - q.low;
    const double step = factor.high * difference;
    const double step_error = ProductError<kFused>(factor.high, difference, step) +
                              (factor.high * difference_error + factor.low * difference);
    double sum, sum_error;
    TwoSum(start, step, sum, sum_error);
    sum_error += step_error;
    double high, low;
    TwoSum(sum, sum_error, high, low);
    const double bound = 0x1p-62 * std::fabs(step) + 0x1p-63 * std::fabs(high) +
                         0x1p-98 * std::fabs(factor.high) * (std::fabs(p.high) + std::fabs(q.high));
    return SettledReal48Pair(high, low, bound, rounded);
  }

  FirstPassColumns ColumnsOf(std::span<const Extended> xs) const {
    FirstPassColumns columns;
    columns.Resize(xs.size());
    for (std::size_t j = 0; j < xs.size(); ++j)
      columns.Set(j, SideOf(xs[j], start_forward_.x, first_.d, first_.c));
    return columns;
  }

 public:
  // The first pass from pairs over the row y of xs (HammerFirstPass).
  std::vector<HammerFirstEstimate> FirstPassOf(std::span<const Extended> xs, Extended y) const {
    std::vector<HammerFirstEstimate> estimates(xs.size());
    if (!quick_ || !paired_first_) return estimates;
    std::vector<double> latitude(xs.size()), longitude(xs.size());
    std::vector<std::uint8_t> sure(xs.size());
    PairedFirstPass(ColumnsOf(xs), y, latitude.data(), longitude.data(), sure.data());
    for (std::size_t j = 0; j < xs.size(); ++j) {
      if (sure[j]) estimates[j] = {true, latitude[j], longitude[j]};
    }
    return estimates;
  }

 private:
  // The first pass of a row's pixels from column `from` on, from the
  // pairs: sure[j] where the bounds decide it, with its estimate in
  // latitude[j] and longitude[j].
  template <bool kFused>
  void PairedFirstRow(const FirstPassColumns& columns, const FirstPassSide& row, std::size_t from,
                      double* latitude, double* longitude, std::uint8_t* sure) const {
    const double twice_tolerance = 2 * static_cast<double>(kResidualTolerance);
    for (std::size_t j = from; j < columns.residual.size(); ++j) {
      sure[j] = columns.usable[j] == 1 && row.usable &&
                std::isgreater(std::fabs(columns.residual[j]) + std::fabs(row.residual),
                               twice_tolerance) &&
                PairedStep<kFused>({columns.lat_high[j], columns.lat_low[j]}, row.lat_term,
                                   lat_factor_, start_.latitude, latitude[j]) &&
                PairedStep<kFused>(row.lon_term, {columns.lon_high[j], columns.lon_low[j]},
                                   lon_factor_, start_.longitude, longitude[j]);
    }
  }
#if PENTREL_VECTOR_MATHS
  // PairedStep in four lanes, branch-free: the mask of the lanes where the
  // bound decides the rounding, the rounded values in `rounded`. Lanes
  // beyond the plain range take 1 for the bit arithmetic, which then
  // raises no flag.
  [[gnu::always_inline]] __attribute__((target("avx2,fma"))) static inline __m256d PairedStepLanes(
      __m256d p_high, __m256d p_low, __m256d q_high, __m256d q_low, __m256d factor_high,
      __m256d factor_low, __m256d start, __m256d& rounded) {
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d difference = p_high - q_high;
    __m256d part = difference - p_high;
    const __m256d difference_error =
        ((p_high - (difference - part)) + (-q_high - part)) + (p_low - q_low);
    const __m256d step = factor_high * difference;
    const __m256d step_error = _mm256_fmsub_pd(factor_high, difference, step) +
                               (factor_high * difference_error + factor_low * difference);
    const __m256d sum = start + step;
    part = sum - start;
    const __m256d sum_error = ((start - (sum - part)) + (step - part)) + step_error;
    const __m256d high = sum + sum_error;
    part = high - sum;
    const __m256d low = (sum - (high - part)) + (sum_error - part);
    using L = Avx2Lanes;
    const __m256d high_size = L::Abs(high);
    const __m256d bound = _mm256_set1_pd(0x1p-62) * L::Abs(step) + _mm256_set1_pd(0x1p-63) * high_size +
                          _mm256_set1_pd(0x1p-98) * L::Abs(factor_high) * (L::Abs(p_high) + L::Abs(q_high));
    // SettledReal48Pair.
    const __m256d high_sign = _mm256_and_pd(sign, high);
    const __m256d in_range = _mm256_and_pd(_mm256_cmp_pd(high_size, _mm256_set1_pd(kPlainLeast), _CMP_GE_OQ),
                                           _mm256_cmp_pd(high_size, _mm256_set1_pd(kPlainMost), _CMP_LE_OQ));
    const __m256d magnitude = _mm256_blendv_pd(_mm256_set1_pd(1), high_size, in_range);
    const __m256d rest = _mm256_xor_pd(low, high_sign);
    const __m256i half = _mm256_set1_epi64x(static_cast<long long>(kReal48HalfUnit));
    const __m256i bits = _mm256_castpd_si256(magnitude);
    __m256i nearest = _mm256_and_si256(_mm256_add_epi64(bits, half),
                                       _mm256_set1_epi64x(static_cast<long long>(kReal48Bits)));
    const __m256i on_boundary = _mm256_and_si256(
        _mm256_cmpeq_epi64(bits, _mm256_sub_epi64(nearest, half)),
        _mm256_castpd_si256(_mm256_cmp_pd(rest, _mm256_setzero_pd(), _CMP_LT_OQ)));
    nearest = _mm256_sub_epi64(nearest, _mm256_and_si256(on_boundary, _mm256_add_epi64(half, half)));
    const __m256d lower = _mm256_castsi256_pd(_mm256_sub_epi64(nearest, half));
    const __m256d upper = _mm256_castsi256_pd(_mm256_add_epi64(nearest, half));
    const __m256d twice_bound = bound + bound;
    rounded = _mm256_or_pd(_mm256_castsi256_pd(nearest), high_sign);
    return _mm256_and_pd(
        in_range,
        _mm256_and_pd(_mm256_cmp_pd((magnitude - lower) + rest, twice_bound, _CMP_GT_OQ),
                      _mm256_cmp_pd((upper - magnitude) - rest, twice_bound, _CMP_GT_OQ)));
  }

  // PairedFirstRow with the fused multiply-add, four columns at once.
  __attribute__((target("avx2,fma"), flatten)) void PairedFirstRowFused(
      const FirstPassColumns& columns, const FirstPassSide& row, double* latitude,
      double* longitude, std::uint8_t* sure) const {
    const std::size_t n = columns.residual.size();
    std::size_t j = 0;
    if (row.usable) {
      const __m256d row_residual = _mm256_set1_pd(std::fabs(row.residual));
      const __m256d twice_tolerance = _mm256_set1_pd(2 * static_cast<double>(kResidualTolerance));
      const __m256d one = _mm256_set1_pd(1), sign = _mm256_set1_pd(-0.0);
      const __m256d row_lat_high = _mm256_set1_pd(row.lat_term.high);
      const __m256d row_lat_low = _mm256_set1_pd(row.lat_term.low);
      const __m256d row_lon_high = _mm256_set1_pd(row.lon_term.high);
      const __m256d row_lon_low = _mm256_set1_pd(row.lon_term.low);
      const __m256d lat_high = _mm256_set1_pd(lat_factor_.high), lat_low = _mm256_set1_pd(lat_factor_.low);
      const __m256d lon_high = _mm256_set1_pd(lon_factor_.high), lon_low = _mm256_set1_pd(lon_factor_.low);
      const __m256d lat_start = _mm256_set1_pd(start_.latitude);
      const __m256d lon_start = _mm256_set1_pd(start_.longitude);
      for (; j + 4 <= n; j += 4) {
        const __m256d residual =
            _mm256_andnot_pd(sign, _mm256_loadu_pd(&columns.residual[j])) + row_residual;
        __m256d ok = _mm256_and_pd(_mm256_cmp_pd(residual, twice_tolerance, _CMP_GT_OQ),
                                   _mm256_cmp_pd(_mm256_loadu_pd(&columns.usable[j]), one, _CMP_EQ_OQ));
        __m256d lat, lon;
        ok = _mm256_and_pd(ok, PairedStepLanes(_mm256_loadu_pd(&columns.lat_high[j]),
                                               _mm256_loadu_pd(&columns.lat_low[j]), row_lat_high,
                                               row_lat_low, lat_high, lat_low, lat_start, lat));
        ok = _mm256_and_pd(ok, PairedStepLanes(row_lon_high, row_lon_low,
                                               _mm256_loadu_pd(&columns.lon_high[j]),
                                               _mm256_loadu_pd(&columns.lon_low[j]), lon_high,
                                               lon_low, lon_start, lon));
        _mm256_storeu_pd(latitude + j, lat);
        _mm256_storeu_pd(longitude + j, lon);
        const int bits = _mm256_movemask_pd(ok);
        for (int l = 0; l < 4; ++l) sure[j + l] = static_cast<std::uint8_t>(bits >> l & 1);
      }
    }
    PairedFirstRow<true>(columns, row, j, latitude, longitude, sure);
  }
#else
  void PairedFirstRowFused(const FirstPassColumns& columns, const FirstPassSide& row,
                           double* latitude, double* longitude, std::uint8_t* sure) const {
    PairedFirstRow<false>(columns, row, 0, latitude, longitude, sure);
  }
#endif

  // The sines and cosines of φ and h of an estimate, bounded.
  template <class Lanes>
  struct QuickSines {
    Bounded<Lanes> sin_phi, cos_phi, sin_h, cos_h;
  };

  template <class Lanes>
  PENTREL_LANES_INLINE QuickSines<Lanes> QuickStart(typename Lanes::Value latitude,
                                                    typename Lanes::Value longitude) const {
    using B = Bounded<Lanes>;
    const B degree = B::Constant(static_cast<double>(DegreeFactor));
    const B phi = B::Mul(B::Exact(latitude), degree);
    const B h = B::Mul(B::Mul(B::Sub(B::Exact(longitude), B::Constant(static_cast<double>(centre_.lambda0))),
                              degree),
                       B::Exact(Lanes::Splat(0.5)));
    return {B::Sin(phi), B::Cos(phi), B::Sin(h), B::Cos(h)};
  }

  template <class Lanes>
  struct QuickPoint {
    Bounded<Lanes> x, y;
  };

  // The forward value with 1 / D once: x = sin h · cos φ · (1/D),
  // y = sin φ · (1/D) − y0, the exact values of Forward's formula.
  template <class Lanes>
  PENTREL_LANES_INLINE QuickPoint<Lanes> QuickForward(const Bounded<Lanes>& sin_phi,
                                                      const Bounded<Lanes>& cos_phi,
                                                      const Bounded<Lanes>& sin_h,
                                                      const Bounded<Lanes>& cos_h) const {
    using B = Bounded<Lanes>;
    const B inverse_d = B::ReciprocalRoot(B::Add(B::Exact(Lanes::Splat(1)), B::Mul(cos_phi, cos_h)));
    return {B::Mul(B::Mul(sin_h, cos_phi), inverse_d),
            B::Sub(B::Mul(sin_phi, inverse_d), B::Constant(static_cast<double>(centre_.y0)))};
  }

  // One pass in double precision over the pixels k .. k + width − 1 of the
  // run: the pass's outcome for each where the bounds decide every step it
  // takes (grid.h) — the comparisons of the residual and of the determinant
  // with their limits, and the rounding of each new estimate to Real48 —
  // and kUnsure where they do not. The estimates are Real48 values, exact,
  // so that no error carries from one pass to the next: each pass's bounds
  // start from exact values. The new estimate goes to kNewLat and kNewLon,
  // the current one's sines and cosines to the previous one's fields.
  template <class Lanes>
  PENTREL_LANES_INLINE void QuickPass(Run& run, std::size_t k, const Bounded<Lanes>& y) const {
    using B = Bounded<Lanes>;
    using V = typename Lanes::Value;
    const V xv = Lanes::Load(run[kX] + k);
    const B x{xv, B::U(xv)};
    const V lat = Lanes::Load(run[kLat] + k), lon = Lanes::Load(run[kLon] + k);
    const QuickSines<Lanes> current = QuickStart<Lanes>(lat, lon);
    const B p_sin_phi{Lanes::Load(run[kSinPhi] + k), Lanes::Load(run[kSinPhiBound] + k)};
    const B p_cos_phi{Lanes::Load(run[kCosPhi] + k), Lanes::Load(run[kCosPhiBound] + k)};
    const B p_sin_h{Lanes::Load(run[kSinH] + k), Lanes::Load(run[kSinHBound] + k)};
    const B p_cos_h{Lanes::Load(run[kCosH] + k), Lanes::Load(run[kCosHBound] + k)};
    const double tolerance = static_cast<double>(kResidualTolerance);
    const double guard = static_cast<double>(kDeterminantGuard);
    const V u_tolerance = Lanes::Splat(kUnit * tolerance), u_guard = Lanes::Splat(kUnit * guard);

    const QuickPoint<Lanes> f =
        QuickForward<Lanes>(current.sin_phi, current.cos_phi, current.sin_h, current.cos_h);
    const B ex = B::Sub(x, f.x), ey = B::Sub(y, f.y);
    const B sum = B::Add(B::Abs(ex), B::Abs(ey));
    // |ex| + |ey| > tolerance, surely one way (a NaN bound: neither).
    const auto converged = BelowSurelyLanes<Lanes>(sum.v, sum.e + u_tolerance, tolerance);
    const auto residual = AboveSurelyLanes<Lanes>(sum.v, sum.e + u_tolerance, tolerance);
    const QuickPoint<Lanes> A = QuickForward<Lanes>(p_sin_phi, p_cos_phi, current.sin_h, current.cos_h);
    const QuickPoint<Lanes> Bp = QuickForward<Lanes>(current.sin_phi, current.cos_phi, p_sin_h, p_cos_h);
    const B a = B::Sub(f.x, A.x), b = B::Sub(f.x, Bp.x), c = B::Sub(f.y, A.y), d = B::Sub(f.y, Bp.y);
    const B det = B::Sub(B::Mul(a, d), B::Mul(b, c));
    const V det_size = Lanes::Abs(det.v);
    const auto flat = Lanes::And(residual, BelowSurelyLanes<Lanes>(det_size, det.e + u_guard, guard));
    const auto steps = Lanes::And(residual, AboveSurelyLanes<Lanes>(det_size, det.e + u_guard, guard));
    // Both updates multiply by 1 / det, taken once.
    const B inverse_det = B::Reciprocal(det, steps);
    const B lat_b = B::Exact(lat), lon_b = B::Exact(lon);
    const B new_lat = B::Add(
        B::Mul(B::Mul(B::Sub(lat_b, B::Exact(Lanes::Load(run[kPrevLat] + k))),
                      B::Sub(B::Mul(d, ex), B::Mul(b, ey))),
               inverse_det),
        lat_b);
    const B new_lon = B::Add(
        B::Mul(B::Mul(B::Sub(lon_b, B::Exact(Lanes::Load(run[kPrevLon] + k))),
                      B::Sub(B::Mul(a, ey), B::Mul(c, ex))),
               inverse_det),
        lon_b);
    V rounded_lat, rounded_lon;
    const auto settled = Lanes::And(SettledReal48Lanes<Lanes>(new_lat.v, new_lat.e, rounded_lat),
                                    SettledReal48Lanes<Lanes>(new_lon.v, new_lon.e, rounded_lon));
    const unsigned done = Lanes::Bits(Lanes::Or(converged, flat));
    const unsigned goes_on = Lanes::Bits(Lanes::And(steps, settled));
    Lanes::Store(run[kNewLat] + k, rounded_lat);
    Lanes::Store(run[kNewLon] + k, rounded_lon);
    Lanes::Store(run[kSinPhi] + k, current.sin_phi.v);
    Lanes::Store(run[kCosPhi] + k, current.cos_phi.v);
    Lanes::Store(run[kSinH] + k, current.sin_h.v);
    Lanes::Store(run[kCosH] + k, current.cos_h.v);
    Lanes::Store(run[kSinPhiBound] + k, current.sin_phi.e);
    Lanes::Store(run[kCosPhiBound] + k, current.cos_phi.e);
    Lanes::Store(run[kSinHBound] + k, current.sin_h.e);
    Lanes::Store(run[kCosHBound] + k, current.cos_h.e);
    for (int l = 0; l < Lanes::kWidth; ++l) {
      run.outcome[k + l] = (done >> l & 1) ? kDone : (goes_on >> l & 1) ? kGoesOn : kUnsure;
    }
  }

  // The passes after the first over the run, Lanes::kWidth pixels at once,
  // until every pixel has its result: after each pass the pixels that go
  // on move together; a pixel whose pass was unsure takes that pass in
  // extended precision (Step), from its current and previous estimate, and
  // goes on with the others.
  template <class Lanes>
  PENTREL_LANES_INLINE void Passes(std::span<const Extended> xs, Extended y_ext, Run& run,
                                   double* latitude, double* longitude) const {
    const double yv = static_cast<double>(y_ext);
    const Bounded<Lanes> y{Lanes::Splat(yv), Lanes::Splat(kUnit * std::fabs(yv))};
    std::size_t n = run.size;
    while (n > 0) {
      // The lanes after the last pixel take copies of it.
      for (std::size_t k = n; k % Lanes::kWidth != 0; ++k) run.Move(n - 1, k);
      for (std::size_t k = 0; k < n; k += Lanes::kWidth) QuickPass<Lanes>(run, k, y);
      std::size_t kept = 0;
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t j = run.index[k];
        switch (run.outcome[k]) {
          case kDone:
            latitude[j] = run[kLat][k];
            longitude[j] = run[kLon][k];
            break;
          case kUnsure: {
            // This pass in extended precision; the passes after it in
            // double again, the current estimate's sines and cosines
            // being in the previous one's fields already.
            const Estimate current = EstimateOf(run[kLat][k], run[kLon][k]);
            if (!Step(xs[j], y_ext, current, PreviousEstimateOf(run[kPrevLat][k], run[kPrevLon][k]),
                      ForwardOf(current), run[kNewLat][k], run[kNewLon][k])) {
              latitude[j] = run[kLat][k];
              longitude[j] = run[kLon][k];
              break;
            }
            [[fallthrough]];
          }
          case kGoesOn:
            run[kPrevLat][k] = run[kLat][k];
            run[kPrevLon][k] = run[kLon][k];
            run[kLat][k] = run[kNewLat][k];
            run[kLon][k] = run[kNewLon][k];
            if (++run.count[k] > kUpdateLimit) {
              latitude[j] = run[kLat][k];
              longitude[j] = run[kLon][k];
              break;
            }
            if (kept != k) run.Move(k, kept);
            ++kept;
            break;
        }
      }
      n = kept;
    }
  }

  // Passes over the lanes that the set-up chose (LanesFor).
  void PassesOver(std::span<const Extended> xs, Extended y, Run& run, double* latitude,
                  double* longitude) const {
#if PENTREL_AVX2_LANES
    if (lanes_ == 8) return PassesEight(xs, y, run, latitude, longitude);
    if (lanes_ == 4) return PassesFour(xs, y, run, latitude, longitude);
#endif
    Passes<ScalarLanes>(xs, y, run, latitude, longitude);
  }
#if PENTREL_AVX2_LANES
  __attribute__((target("avx2"), flatten)) void PassesFour(std::span<const Extended> xs, Extended y,
                                                           Run& run, double* latitude,
                                                           double* longitude) const {
    Passes<Avx2Lanes>(xs, y, run, latitude, longitude);
  }
  __attribute__((target("avx512f"), flatten)) void PassesEight(std::span<const Extended> xs,
                                                              Extended y, Run& run,
                                                              double* latitude,
                                                              double* longitude) const {
    Passes<Avx512Lanes>(xs, y, run, latitude, longitude);
  }
#endif

  SetupFault setup_;
  Centre centre_{};
  int lanes_;  // 8, 4 or 1 (LanesFor)
  bool quick_ = false;
  // The start's sines and cosines of φ and h in double, and their bounds.
  std::array<double, 4> start_sines_{}, start_bounds_{};
  // The starting estimate and the one it is differenced with, the forward
  // value of the start and the first pass's differences.
  Estimate start_{}, previous_{};
  HammerPoint start_forward_{};
  Secant first_{};
  // The first pass from pairs: (lat0 − plat0) / det and (lon0 − plon0) /
  // det, where the determinant passes its guard (paired_first_).
  bool paired_first_ = false;
  DoubleDouble lat_factor_{}, lon_factor_{};
};

}  // namespace

HammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude) {
  return Forward(CentreOf(header), latitude, longitude);
}

std::vector<HammerFirstEstimate> HammerFirstPass(const TIdaHeader& header, MathWidth width,
                                                 std::span<const Extended> xs, Extended y) {
  const ExtendedPrecision precision;
  return Hammer(header, width).FirstPassOf(xs, y);
}

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header, MathWidth width) {
  return std::make_unique<Hammer>(header, width);
}

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header) {
  return SetUpHammer(header, MathWidth::kWidest);
}

}  // namespace pentrel::detail
