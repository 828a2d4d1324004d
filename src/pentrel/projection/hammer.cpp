// Hammer equal-area projection of the sphere, normalised:
//   x = sin h · cos φ / D,  y = sin φ / D − y0,
//   D = √(1 + cos φ · cos h),  h = (λ − λ0) / 2,  y0 = sin φ0 / √(1 + cos φ0).
// The sphere lies inside the unit circle about (0, −y0).
//
// The inverse has no closed form here: it solves the forward formula by a
// Newton iteration whose Jacobian comes from finite differences between the
// current and the previous estimate (a secant method in two variables). The
// estimate is held at the resolution of the header reals.
#include <cmath>
#include <limits>
#include <memory>

#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/hammer.h"
#include "pentrel/projection/detail/projections.h"
#include "pentrel/projection/projmath.h"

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
  explicit Hammer(const TIdaHeader& header) {
    setup_.Record([&] { centre_ = CentreOf(header); });
    // After a fault in setting up, every position raises it: no quick way.
    quick_ = kQuickPositions && std::isfinite(centre_.y0) && std::isfinite(centre_.lambda0);
    // The starting estimate and its first pass's differences: with a
    // finite centre, values that raise no fault.
    start_ = EstimateOf(RoundedToReal48(kStartLat), RoundedToReal48(kStartLon));
    previous_ = EstimateOf(0, 0);
    if (quick_) {
      quick_lambda0_ = Constant(centre_.lambda0);
      quick_y0_ = Constant(centre_.y0);
      start_forward_ = ForwardOf(start_);
      first_ = SecantOf(start_, previous_, start_forward_);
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
  // so are the first pass's differences (Secant): that pass is taken here
  // in extended precision at the cost of a few operations, the same
  // operations as Iterate's, and the passes after it in double precision
  // where the bounds decide them (IterateQuickly). Where they do not, the
  // extended iteration takes over at the pass the double one could not
  // settle, from its estimates, which are exact Real48 values.
  void InverseGrid(std::span<const Extended> xs, std::span<const Extended> ys, double* longitude,
                   double* latitude) const override {
    setup_.Raise();
    for (const Extended y : ys) {
      // The part of the distance from the centre that the row shares.
      const Extended dy = Square(y + centre_.y0);
      for (const Extended x : xs) {
        if (!(Square(x) + dy <= 1)) {
          *longitude++ = *latitude++ = std::numeric_limits<double>::quiet_NaN();
          continue;
        }
        if (!quick_) {
          Iterate(x, y, start_, previous_, ForwardOf(start_), 1, *latitude, *longitude);
          ++latitude;
          ++longitude;
          continue;
        }
        const Extended ex = x - start_forward_.x;
        const Extended ey = y - start_forward_.y;
        if (!(std::fabs(ex) + std::fabs(ey) > kResidualTolerance) ||
            !(std::fabs(first_.det) >= kDeterminantGuard)) {
          Iterate(x, y, start_, previous_, start_forward_, 1, *latitude, *longitude);
        } else {
          Resume state{
              RoundedToReal48(first_.NewLatitude(start_.latitude, previous_.latitude, ex, ey)),
              RoundedToReal48(first_.NewLongitude(start_.longitude, previous_.longitude, ex, ey)),
              start_.latitude, start_.longitude, 2};
          if (IterateQuickly(x, y, state) == Quick::kUnsure) {
            const Estimate current = EstimateOf(state.latitude, state.longitude);
            Iterate(x, y, current, EstimateOf(state.previous_latitude, state.previous_longitude),
                    ForwardOf(current), state.count, *latitude, *longitude);
          } else {
            *latitude = state.latitude;
            *longitude = state.longitude;
          }
        }
        ++latitude;
        ++longitude;
      }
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

  // Inverse's iteration from pass `count` on, at `current` after `previous`
  // with f the forward value of `current`.
  void Iterate(Extended x, Extended y, Estimate current, Estimate previous, HammerPoint f,
               int count, double& latitude, double& longitude) const {
    Extended ex = x - f.x;
    Extended ey = y - f.y;
    for (; std::fabs(ex) + std::fabs(ey) > kResidualTolerance && count <= kUpdateLimit; ++count) {
      const Secant s = SecantOf(current, previous, f);
      if (std::fabs(s.det) < kDeterminantGuard) break;
      const Extended newLat = s.NewLatitude(current.latitude, previous.latitude, ex, ey);
      const Extended newLon = s.NewLongitude(current.longitude, previous.longitude, ex, ey);
      previous = current;
      current = EstimateOf(RoundedToReal48(newLat), RoundedToReal48(newLon));
      f = ForwardOf(current);
      ex = x - f.x;
      ey = y - f.y;
    }
    latitude = current.latitude;
    longitude = current.longitude;
  }

  // A double value and a bound on its distance from the exact value of
  // the formula that gave it. The operations below give the bound of their
  // result from those of their operands, exactly (not only to first order),
  // with the result's own rounding (u = 2^-53, each operation within u|v|,
  // sin and cos within 2u|v| and moving at most as far as their argument).
  struct Bounded {
    double v;
    double e;
  };
  static constexpr double u = kUnit;
  static Bounded Exact(double v) { return {v, 0}; }
  static Bounded Constant(Extended c) {
    const double v = static_cast<double>(c);
    return {v, u * std::fabs(v)};
  }
  static Bounded Add(Bounded a, Bounded b) {
    const double v = a.v + b.v;
    return {v, a.e + b.e + u * std::fabs(v)};
  }
  static Bounded Sub(Bounded a, Bounded b) {
    const double v = a.v - b.v;
    return {v, a.e + b.e + u * std::fabs(v)};
  }
  static Bounded Mul(Bounded a, Bounded b) {
    const double v = a.v * b.v;
    return {v, std::fabs(a.v) * b.e + std::fabs(b.v) * a.e + a.e * b.e + u * std::fabs(v)};
  }
  // Quotient and root where the divisor and the radicand are at least 16
  // times their bounds (the caller checks); NaN bounds elsewhere.
  // Where they are not, nothing is computed that could set a fault's flag.
  static Bounded Div(Bounded a, Bounded b) {
    if (!std::isgreaterequal(std::fabs(b.v), 16 * b.e) || !(b.v != 0))
      return {0, std::numeric_limits<double>::quiet_NaN()};
    const double v = a.v / b.v;
    return {v, (a.e + std::fabs(v) * b.e) / (std::fabs(b.v) - b.e) + u * std::fabs(v)};
  }
  static Bounded Sqrt(Bounded a) {
    if (!std::isgreaterequal(a.v, 16 * a.e) || !(a.v > 0))
      return {0, std::numeric_limits<double>::quiet_NaN()};
    const double v = std::sqrt(a.v);
    return {v, a.e / (std::sqrt(a.v - a.e) + v) + u * v};
  }
  static Bounded Abs(Bounded a) { return {std::fabs(a.v), a.e}; }

  // An estimate with the sines and cosines of its φ and its h, bounded.
  struct QuickEstimate {
    double latitude, longitude;  // Real48 values, exact
    Bounded sin_phi, cos_phi, sin_h, cos_h;
  };

  QuickEstimate QuickEstimateOf(double latitude, double longitude) const {
    const Bounded phi = Mul(Exact(latitude), Constant(DegreeFactor));
    const Bounded h =
        Mul(Mul(Sub(Exact(longitude), quick_lambda0_), Constant(DegreeFactor)), Exact(0.5));
    const auto with = [](Bounded arg, double value) {
      return Bounded{value, arg.e + 2 * u * std::fabs(value)};
    };
    return {latitude,
            longitude,
            with(phi, std::sin(phi.v)),
            with(phi, std::cos(phi.v)),
            with(h, std::sin(h.v)),
            with(h, std::cos(h.v))};
  }

  struct QuickPoint {
    Bounded x, y;
  };

  QuickPoint QuickForward(const Bounded& sin_phi, const Bounded& cos_phi, const Bounded& sin_h,
                          const Bounded& cos_h) const {
    const Bounded D = Sqrt(Add(Exact(1), Mul(cos_phi, cos_h)));
    return {Div(Mul(sin_h, cos_phi), D), Sub(Div(sin_phi, D), quick_y0_)};
  }

  // Where the iteration stands before a pass: the pass's number, and the
  // current and the previous estimate (Real48 values).
  struct Resume {
    double latitude, longitude;
    double previous_latitude, previous_longitude;
    int count;
  };

  // Iterate in double precision from `state` where the bounds decide every
  // step it takes (grid.h): the comparisons of the residual and of the
  // determinant with their limits, and the rounding of each new estimate
  // to Real48. The estimates are Real48 values, exact, so that no error
  // carries from one pass to the next: each pass's bounds start from exact
  // values. kPosition leaves the result in `state`; kUnsure leaves there
  // the pass that a bound could not decide, to be taken in extended
  // precision. Each pass costs a few sines and cosines: the iteration of 4
  // or 5 passes cannot come near a closed-form inverse, but it runs in a
  // fraction of the extended one's time.
  Quick IterateQuickly(Extended x_ext, Extended y_ext, Resume& state) const {
    if (!(std::fabs(x_ext) < 1e10L && std::fabs(y_ext) < 1e10L)) return Quick::kUnsure;
    const Bounded x = {static_cast<double>(x_ext), u * std::fabs(static_cast<double>(x_ext))};
    const Bounded y = {static_cast<double>(y_ext), u * std::fabs(static_cast<double>(y_ext))};
    const double tolerance = static_cast<double>(kResidualTolerance);
    const double guard = static_cast<double>(kDeterminantGuard);
    QuickEstimate current = QuickEstimateOf(state.latitude, state.longitude);
    QuickEstimate previous = QuickEstimateOf(state.previous_latitude, state.previous_longitude);
    for (; state.count <= kUpdateLimit; ++state.count) {
      const QuickPoint f =
          QuickForward(current.sin_phi, current.cos_phi, current.sin_h, current.cos_h);
      const Bounded ex = Sub(x, f.x), ey = Sub(y, f.y);
      const Bounded sum = Add(Abs(ex), Abs(ey));
      if (std::isnan(sum.e)) return Quick::kUnsure;
      // |ex| + |ey| > tolerance, surely one way.
      if (BelowSurely(sum.v, sum.e + u * tolerance, tolerance)) break;
      if (!AboveSurely(sum.v, sum.e + u * tolerance, tolerance)) return Quick::kUnsure;
      const QuickPoint A =
          QuickForward(previous.sin_phi, previous.cos_phi, current.sin_h, current.cos_h);
      const QuickPoint B =
          QuickForward(current.sin_phi, current.cos_phi, previous.sin_h, previous.cos_h);
      const Bounded a = Sub(f.x, A.x), b = Sub(f.x, B.x), c = Sub(f.y, A.y), d = Sub(f.y, B.y);
      const Bounded det = Sub(Mul(a, d), Mul(b, c));
      if (BelowSurely(std::fabs(det.v), det.e + u * guard, guard)) break;
      if (!AboveSurely(std::fabs(det.v), det.e + u * guard, guard)) return Quick::kUnsure;
      const Bounded lat = Exact(current.latitude), lon = Exact(current.longitude);
      const Bounded new_lat =
          Add(Div(Mul(Sub(lat, Exact(previous.latitude)), Sub(Mul(d, ex), Mul(b, ey))), det), lat);
      const Bounded new_lon =
          Add(Div(Mul(Sub(lon, Exact(previous.longitude)), Sub(Mul(a, ey), Mul(c, ex))), det), lon);
      double rounded_lat, rounded_lon;
      if (!SettledReal48(new_lat.v, new_lat.e, rounded_lat) ||
          !SettledReal48(new_lon.v, new_lon.e, rounded_lon))
        return Quick::kUnsure;
      previous = current;
      current = QuickEstimateOf(rounded_lat, rounded_lon);
      state.previous_latitude = state.latitude;
      state.previous_longitude = state.longitude;
      state.latitude = rounded_lat;
      state.longitude = rounded_lon;
    }
    return Quick::kPosition;
  }

  SetupFault setup_;
  Centre centre_{};
  bool quick_ = false;
  Bounded quick_lambda0_{}, quick_y0_{};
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

std::unique_ptr<Projection> SetUpHammer(const TIdaHeader& header) {
  return std::make_unique<Hammer>(header);
}

}  // namespace pentrel::detail
