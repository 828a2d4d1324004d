// Bounded double arithmetic over lanes of pixels: one pixel at a time
// (ScalarLanes), four at once in the AVX2 registers (Avx2Lanes) or eight
// in the AVX-512 ones (Avx512Lanes), the last two with the GNU C library
// on x86-64 only. A routine written once over `Lanes` runs either
// way; the values and their bounds are the same formulas in both, only the
// sine and cosine differ (the C library's scalar functions or its vector
// ones, each with its own bound).
//
// A mask is what a comparison gives: true or false per lane. Comparisons
// are the quiet ones (no invalid-operation flag for a NaN operand): the
// block's faults are read from the flags.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "pentrel/projection/detail/grid.h"
#include "pentrel/projection/detail/vector_maths.h"

// The AVX2 and AVX-512 lanes where the C library's vector functions are.
#define PENTREL_AVX2_LANES PENTREL_VECTOR_MATHS

namespace pentrel::detail {

// The routines here are inlined wherever they are used, so that in a
// routine compiled for AVX2 their Avx2Lanes operations are AVX2 code too
// (that routine flattens: Avx2Lanes' own, compiled for AVX2, cannot be
// forced into the others).
#if defined(__GNUC__)
#define PENTREL_LANES_INLINE [[gnu::always_inline]] inline
#else
#define PENTREL_LANES_INLINE inline
#endif

// One pixel at a time, with the C library's sin and cos (within one unit
// in the last place: 2u of the value, see grid.h).
struct ScalarLanes {
  using Value = double;
  using Mask = bool;
  static constexpr int kWidth = 1;
  static constexpr double kSineUnits = kScalarMathUnits;  // sin and cos, in u of the value

  PENTREL_LANES_INLINE static Value Load(const double* p) { return *p; }
  PENTREL_LANES_INLINE static void Store(double* p, Value v) { *p = v; }
  PENTREL_LANES_INLINE static Value Splat(double v) { return v; }
  PENTREL_LANES_INLINE static Value Abs(Value v) { return std::fabs(v); }
  PENTREL_LANES_INLINE static Value Sqrt(Value v) { return std::sqrt(v); }
  PENTREL_LANES_INLINE static Value Select(Mask m, Value a, Value b) { return m ? a : b; }
  PENTREL_LANES_INLINE static Mask Greater(Value a, Value b) { return std::isgreater(a, b); }
  PENTREL_LANES_INLINE static Mask GreaterEqual(Value a, Value b) { return std::isgreaterequal(a, b); }
  PENTREL_LANES_INLINE static Mask LessEqual(Value a, Value b) { return std::islessequal(a, b); }
  PENTREL_LANES_INLINE static Mask NotEqual(Value a, Value b) { return std::islessgreater(a, b); }
  PENTREL_LANES_INLINE static Mask Equal(Value a, Value b) { return a == b; }  // quiet in C++ too
  PENTREL_LANES_INLINE static Mask IsNan(Value v) { return std::isnan(v); }
  PENTREL_LANES_INLINE static Mask True() { return true; }
  PENTREL_LANES_INLINE static Mask And(Mask a, Mask b) { return a && b; }
  PENTREL_LANES_INLINE static Mask Or(Mask a, Mask b) { return a || b; }
  PENTREL_LANES_INLINE static Mask AndNot(Mask a, Mask b) { return !a && b; }  // b and not a
  PENTREL_LANES_INLINE static unsigned Bits(Mask m) { return m ? 1u : 0u; }
  PENTREL_LANES_INLINE static Value Sin(Value v) { return std::sin(v); }
  PENTREL_LANES_INLINE static Value Cos(Value v) { return std::cos(v); }
  PENTREL_LANES_INLINE static Value NearestReal48(Value v) { return detail::NearestReal48(v); }
};

#if PENTREL_AVX2_LANES
#pragma GCC push_options
#pragma GCC target("avx2")

// Four pixels at once, with the C library's vector sine and cosine
// (vector_maths.h: within kVectorMathUnits u of the value). FMA contraction
// is off (ISO C++, and the target is AVX2 without FMA): every operation is
// rounded on its own, as the bounds count.
struct Avx2Lanes {
  using Value = __m256d;
  using Mask = __m256d;
  static constexpr int kWidth = 4;
  static constexpr double kSineUnits = kVectorMathUnits;

  static Value Load(const double* p) { return _mm256_loadu_pd(p); }
  static void Store(double* p, Value v) { _mm256_storeu_pd(p, v); }
  static Value Splat(double v) { return _mm256_set1_pd(v); }
  static Value Abs(Value v) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), v); }
  static Value Sqrt(Value v) { return _mm256_sqrt_pd(v); }
  static Value Select(Mask m, Value a, Value b) { return _mm256_blendv_pd(b, a, m); }
  static Mask Greater(Value a, Value b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
  static Mask GreaterEqual(Value a, Value b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static Mask LessEqual(Value a, Value b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static Mask NotEqual(Value a, Value b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_OQ); }
  static Mask Equal(Value a, Value b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static Mask IsNan(Value v) { return _mm256_cmp_pd(v, v, _CMP_UNORD_Q); }
  static Mask True() { return _mm256_castsi256_pd(_mm256_set1_epi64x(-1)); }
  static Mask And(Mask a, Mask b) { return _mm256_and_pd(a, b); }
  static Mask Or(Mask a, Mask b) { return _mm256_or_pd(a, b); }
  static Mask AndNot(Mask a, Mask b) { return _mm256_andnot_pd(a, b); }
  static unsigned Bits(Mask m) { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
  static Value Sin(Value v) { return _ZGVdN4v_sin(v); }
  static Value Cos(Value v) { return _ZGVdN4v_cos(v); }
  // NearestReal48 of grid.h in each lane: the bits below Real48's 39
  // fraction bits cleared after adding half of their unit.
  static Value NearestReal48(Value v) {
    const __m256i bits = _mm256_add_epi64(_mm256_castpd_si256(v),
                                          _mm256_set1_epi64x(static_cast<long long>(kReal48HalfUnit)));
    return _mm256_castsi256_pd(
        _mm256_and_si256(bits, _mm256_set1_epi64x(static_cast<long long>(kReal48Bits))));
  }
};

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f")

// Eight pixels at once in the AVX-512 registers, with the C library's
// eight-lane sine and cosine (the same bound as the four-lane ones). A
// mask is a mask register's eight bits. This target has FMA, and GCC
// contracts a product and a sum into one: that rounds once where the
// bounds count a rounding for each, so they hold all the same (each
// rounding's term stays in the bound, its error only shrinks).
struct Avx512Lanes {
  using Value = __m512d;
  using Mask = __mmask8;
  static constexpr int kWidth = 8;
  static constexpr double kSineUnits = kVectorMathUnits;

  static Value Load(const double* p) { return _mm512_loadu_pd(p); }
  static void Store(double* p, Value v) { _mm512_storeu_pd(p, v); }
  static Value Splat(double v) { return _mm512_set1_pd(v); }
  static Value Abs(Value v) { return _mm512_abs_pd(v); }
  // All eight lanes through the masked form, whose unmasked one leaves
  // GCC 12 warning of its own undefined operand.
  static Value Sqrt(Value v) { return _mm512_mask_sqrt_pd(v, 0xff, v); }
  static Value Select(Mask m, Value a, Value b) { return _mm512_mask_blend_pd(m, b, a); }
  static Mask Greater(Value a, Value b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
  static Mask GreaterEqual(Value a, Value b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static Mask LessEqual(Value a, Value b) { return _mm512_cmp_pd_mask(a, b, _CMP_LE_OQ); }
  static Mask NotEqual(Value a, Value b) { return _mm512_cmp_pd_mask(a, b, _CMP_NEQ_OQ); }
  static Mask Equal(Value a, Value b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
  static Mask IsNan(Value v) { return _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q); }
  static Mask True() { return 0xff; }
  static Mask And(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  static Mask Or(Mask a, Mask b) { return static_cast<Mask>(a | b); }
  static Mask AndNot(Mask a, Mask b) { return static_cast<Mask>(~a & b); }
  static unsigned Bits(Mask m) { return m; }
  static Value Sin(Value v) { return _ZGVeN8v_sin(v); }
  static Value Cos(Value v) { return _ZGVeN8v_cos(v); }
  static Value NearestReal48(Value v) {
    const __m512i bits = _mm512_add_epi64(_mm512_castpd_si512(v),
                                          _mm512_set1_epi64(static_cast<long long>(kReal48HalfUnit)));
    return _mm512_castsi512_pd(
        _mm512_and_si512(bits, _mm512_set1_epi64(static_cast<long long>(kReal48Bits))));
  }
};

#pragma GCC pop_options

#endif

// A value and a bound on its distance from the exact value of the formula
// that gave it, in each lane. The operations give the bound of their
// result from those of their operands, exactly (not only to first order),
// with the result's own rounding (u = 2^-53; a rounded result r lies
// within u|r| of the exact one, half a unit in r's last place; sine and
// cosine within Lanes::kSineUnits u|v| and moving at most as far as their
// argument). The reciprocals work in the lanes where the divisor (the
// radicand) is at least 16 times its bound, and Reciprocal in those of
// `need`: elsewhere their bound is NaN and nothing is computed that could
// set a fault's flag.
// Being inlined, no call passes a vector value: GCC's note on the ABI of
// vector values without AVX does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
template <class Lanes>
struct Bounded {
  using V = typename Lanes::Value;
  using M = typename Lanes::Mask;
  V v;
  V e;

  PENTREL_LANES_INLINE static V U(V x) { return Lanes::Abs(x) * Lanes::Splat(kUnit); }
  PENTREL_LANES_INLINE static Bounded Exact(V x) { return {x, Lanes::Splat(0)}; }
  // A constant rounded to double.
  PENTREL_LANES_INLINE static Bounded Constant(double c) {
    return {Lanes::Splat(c), Lanes::Splat(kUnit * std::fabs(c))};
  }
  PENTREL_LANES_INLINE static Bounded Add(Bounded a, Bounded b) {
    const V v = a.v + b.v;
    return {v, a.e + b.e + U(v)};
  }
  PENTREL_LANES_INLINE static Bounded Sub(Bounded a, Bounded b) {
    const V v = a.v - b.v;
    return {v, a.e + b.e + U(v)};
  }
  PENTREL_LANES_INLINE static Bounded Mul(Bounded a, Bounded b) {
    const V v = a.v * b.v;
    return {v, Lanes::Abs(a.v) * b.e + Lanes::Abs(b.v) * a.e + a.e * b.e + U(v)};
  }
  PENTREL_LANES_INLINE static Bounded Abs(Bounded a) { return {Lanes::Abs(a.v), a.e}; }

  // 1 / b with one division, b's value within e of the exact B and
  // |b| >= 16e. Then |1/B − 1/b| = |b − B| / (|B| |b|) <= e / ((|b| − e) |b|)
  // <= (16/15) e / b², and r = fl(1/b) lies within u|r| of 1/b, so that
  // 1/|b| <= |r| (1 + u): the distance of r from 1/B is at most
  // (16/15)(1 + u)² e r² + u|r|. The factor 1.0001 on both terms lies
  // above (1 + u)² by far more than the few roundings of the bound's own
  // products and sum take away, so the computed bound is never below the
  // true one.
  PENTREL_LANES_INLINE static Bounded Reciprocal(Bounded b, M need) {
    const M ok =
        Lanes::And(need, Lanes::And(Lanes::GreaterEqual(Lanes::Abs(b.v), Lanes::Splat(16) * b.e),
                                    Lanes::NotEqual(b.v, Lanes::Splat(0))));
    const V one = Lanes::Splat(1);
    const V r = Lanes::Select(ok, one / Lanes::Select(ok, b.v, one), Lanes::Splat(0));
    const V e = b.e * Lanes::Splat(16.0 / 15 * 1.0001) * (r * r) +
                Lanes::Abs(r) * Lanes::Splat(1.0001 * kUnit);
    return {r, Lanes::Select(ok, e, Lanes::Splat(std::numeric_limits<double>::quiet_NaN()))};
  }
  // 1 / √s with one root and one division, s's value within e of the
  // exact S, s > 0 and s >= 16e. Then S >= (15/16) s, √S >= c √s with
  // c = √(15/16), and |1/√S − 1/√s| = |S − s| / ((√S + √s) √S √s)
  // <= e / ((1 + c) c s^(3/2)) <= 0.52474 e / s^(3/2). The root t and
  // r = fl(1/t) lie within u t and u|r| of √s and 1/t: 1/√s lies within
  // u/√s + u r of r, and 1/√s <= r (1 + u)², so the distance of r from
  // 1/√S is at most 0.52474 (1 + u)^6 e r³ + 2 (1 + u)² u r. The factors
  // 0.5248 and 2.0001 cover these with room for the bound's own roundings.
  PENTREL_LANES_INLINE static Bounded ReciprocalRoot(Bounded s) {
    const M ok = Lanes::And(Lanes::GreaterEqual(s.v, Lanes::Splat(16) * s.e),
                            Lanes::Greater(s.v, Lanes::Splat(0)));
    const V one = Lanes::Splat(1);
    const V r = Lanes::Select(ok, one / Lanes::Sqrt(Lanes::Select(ok, s.v, one)), Lanes::Splat(0));
    const V e = s.e * Lanes::Splat(0.5248) * (r * r * r) + r * Lanes::Splat(2.0001 * kUnit);
    return {r, Lanes::Select(ok, e, Lanes::Splat(std::numeric_limits<double>::quiet_NaN()))};
  }
  PENTREL_LANES_INLINE static Bounded Sin(Bounded a) {
    const V v = Lanes::Sin(a.v);
    return {v, a.e + Lanes::Splat(Lanes::kSineUnits * kUnit) * Lanes::Abs(v)};
  }
  PENTREL_LANES_INLINE static Bounded Cos(Bounded a) {
    const V v = Lanes::Cos(a.v);
    return {v, a.e + Lanes::Splat(Lanes::kSineUnits * kUnit) * Lanes::Abs(v)};
  }
};

// Widened, AboveSurely, BelowSurely and SettledReal48 of grid.h in each lane.
template <class Lanes>
PENTREL_LANES_INLINE typename Lanes::Value WidenedLanes(typename Lanes::Value value,
                                                        typename Lanes::Value bound) {
  return bound * Lanes::Splat(kBoundWidening) + Lanes::Abs(value) * Lanes::Splat(kValueWidening);
}
template <class Lanes>
PENTREL_LANES_INLINE typename Lanes::Mask AboveSurelyLanes(typename Lanes::Value value,
                                                           typename Lanes::Value bound,
                                                           double threshold) {
  return Lanes::Greater(value - Lanes::Splat(threshold), WidenedLanes<Lanes>(value, bound));
}
template <class Lanes>
PENTREL_LANES_INLINE typename Lanes::Mask BelowSurelyLanes(typename Lanes::Value value,
                                                           typename Lanes::Value bound,
                                                           double threshold) {
  return Lanes::Greater(Lanes::Splat(threshold) - value, WidenedLanes<Lanes>(value, bound));
}
// The lanes where every value within `bound` of `value` rounds to the same
// Real48, which goes into `rounded` (elsewhere `rounded` is of no use):
// not those of magnitudes beyond the plain range, nor NaN.
template <class Lanes>
PENTREL_LANES_INLINE typename Lanes::Mask SettledReal48Lanes(typename Lanes::Value value,
                                                             typename Lanes::Value bound,
                                                             typename Lanes::Value& rounded) {
  const auto magnitude = Lanes::Abs(value);
  const auto in_range = Lanes::And(
      Lanes::And(Lanes::GreaterEqual(magnitude, Lanes::Splat(kPlainLeast)),
                 Lanes::LessEqual(magnitude, Lanes::Splat(kPlainMost))),
      Lanes::Equal(bound, bound));  // not a NaN bound
  // Elsewhere 1 and no bound: sums that raise nothing.
  const auto safe = Lanes::Select(in_range, value, Lanes::Splat(1));
  const auto e = WidenedLanes<Lanes>(safe, Lanes::Select(in_range, bound, Lanes::Splat(0)));
  rounded = Lanes::NearestReal48(safe - e);
  return Lanes::And(in_range, Lanes::Equal(rounded, Lanes::NearestReal48(safe + e)));
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace pentrel::detail
