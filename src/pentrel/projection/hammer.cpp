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
    for (const Extended y : ys) {
      // The part of the distance from the centre that the row shares.
      const Extended dy = Square(y + centre_.y0);
      // The row in runs of kRun pixels.
      for (std::size_t first = 0; first < xs.size(); first += kRun) {
        const std::size_t end = std::min(xs.size(), first + kRun);
        run.Clear();
        for (std::size_t j = first; j < end; ++j) {
          const Extended x = xs[j];
          double& lat = latitude[j];
          double& lon = longitude[j];
          if (!(Square(x) + dy <= 1)) {
            lon = lat = std::numeric_limits<double>::quiet_NaN();
          } else if (!quick_) {
            Iterate(x, y, start_, previous_, ForwardOf(start_), 1, lat, lon);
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
    const std::size_t k = run.size++;
    run[kX][k] = static_cast<double>(x);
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
            if (!Step(xs[j], y_ext, current, EstimateOf(run[kPrevLat][k], run[kPrevLon][k]),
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
};

}  // namespace

HammerPoint HammerForward(const TIdaHeader& header, Extended latitude, Extended longitude) {
  return Forward(CentreOf(header), latitude, longitude);
}

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header, MathWidth width) {
  return std::make_unique<Hammer>(header, width);
}

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header) {
  return SetUpHammer(header, MathWidth::kWidest);
}

}  // namespace pentrel::detail
