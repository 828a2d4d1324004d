// The C library's vector functions, where this processor runs them, and
// its arcsine, arctangent and sine over an array of values in place: four values at a time through its vector functions (libmvec, the
// AVX2 forms) where the processor has AVX2 and FMA and the caller asks for
// them, one value at a time through the scalar functions elsewhere.
//
// Bounds (u = 2^-53): the scalar functions lie within one unit in the last
// place (2u of the value, grid.h). The GNU C library promises its vector
// functions within 4 units in the last place; 4 ulps of a value v are at
// most 8u|v|, and |v| is at most the computed value plus that error, so
// within 8u / (1 − 8u) of the computed value: 9u covers it.
// The eight-lane forms carry the same promise of 4 units in the last
// place, and so the same 9u.
// MathUnits gives the bound of either way in u of the computed value.
#pragma once

#include <cmath>
#include <cstddef>

#if defined(__GLIBC__) && defined(__x86_64__) && defined(__GNUC__)
#define PENTREL_VECTOR_MATHS 1
#include <immintrin.h>
#else
#define PENTREL_VECTOR_MATHS 0
#endif

namespace pentrel::detail {

// Which functions a grid routine takes: the vector ones where this
// processor runs them (kWidest: in the widest registers it has), or the
// scalar ones (kOne). kEight and kFour ask for eight lanes (AVX-512) or
// four (AVX2) where the routine has them and the processor runs them, and
// for the widest below where it does not: so that tests take every way a
// processor has. The results of the grid routines are the same every way.
enum class MathWidth { kWidest, kEight, kFour, kOne };

#if PENTREL_VECTOR_MATHS
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
extern "C" __m256d _ZGVdN4v_asin(__m256d);
extern "C" __m256d _ZGVdN4v_atan(__m256d);
extern "C" __m256d _ZGVdN4v_sin(__m256d);
extern "C" __m256d _ZGVdN4v_cos(__m256d);
extern "C" __m512d _ZGVeN8v_sin(__m512d);
extern "C" __m512d _ZGVeN8v_cos(__m512d);

// Whether this processor runs the vector functions; and their eight-lane
// forms (AVX-512F, whose registers the operating system saves, as the
// check finds from XCR0).
inline bool HasVectorMaths() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
inline bool HasEightLaneMaths() { return HasVectorMaths() && __builtin_cpu_supports("avx512f"); }

// `function` over v[0] .. v[n − 1], four at a time.
template <__m256d (*function)(__m256d)>
[[gnu::target("avx2,fma")]] inline void FourAtATime(double* v, std::size_t n) {
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(v + i, function(_mm256_loadu_pd(v + i)));
  // The last ones in a set of four filled up with zeros: each function
  // takes 0 without a fault.
  if (i < n) {
    alignas(32) double last[4] = {0, 0, 0, 0};
    for (std::size_t k = i; k < n; ++k) last[k - i] = v[k];
    _mm256_store_pd(last, function(_mm256_load_pd(last)));
    for (std::size_t k = i; k < n; ++k) v[k] = last[k - i];
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#else
inline bool HasVectorMaths() { return false; }
inline bool HasEightLaneMaths() { return false; }
#endif

// The way a grid routine set up with `width` takes on this processor:
// true for the vector functions.
inline bool VectorMathsFor(MathWidth width) { return width != MathWidth::kOne && HasVectorMaths(); }

// The lanes a grid routine that has eight, four and one set up with
// `width` takes on this processor: 8, 4 or 1.
inline int LanesFor(MathWidth width) {
  if (width == MathWidth::kOne || !HasVectorMaths()) return 1;
  if (width == MathWidth::kFour || !HasEightLaneMaths()) return 4;
  return 8;
}

// The bounds above in u of the computed value: the vector functions' and
// the scalar ones'.
constexpr double kVectorMathUnits = 9;
constexpr double kScalarMathUnits = 2;
inline double MathUnits(bool vector) { return vector ? kVectorMathUnits : kScalarMathUnits; }

namespace vector_maths_detail {
inline double Asin(double v) { return std::asin(v); }
inline double Atan(double v) { return std::atan(v); }
inline double Sin(double v) { return std::sin(v); }
template <double (*scalar)(double)>
void OneAtATime(double* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) v[i] = scalar(v[i]);
}
}  // namespace vector_maths_detail

// asin, atan and sin of v[0] .. v[n − 1] in place; with `vector` (only
// where VectorMathsFor gave true) the vector functions.
inline void AsinOver(double* v, std::size_t n, bool vector) {
#if PENTREL_VECTOR_MATHS
  if (vector) return FourAtATime<_ZGVdN4v_asin>(v, n);
#endif
  vector_maths_detail::OneAtATime<vector_maths_detail::Asin>(v, n);
}
inline void AtanOver(double* v, std::size_t n, bool vector) {
#if PENTREL_VECTOR_MATHS
  if (vector) return FourAtATime<_ZGVdN4v_atan>(v, n);
#endif
  vector_maths_detail::OneAtATime<vector_maths_detail::Atan>(v, n);
}
inline void SinOver(double* v, std::size_t n, bool vector) {
#if PENTREL_VECTOR_MATHS
  if (vector) return FourAtATime<_ZGVdN4v_sin>(v, n);
#endif
  vector_maths_detail::OneAtATime<vector_maths_detail::Sin>(v, n);
}

}  // namespace pentrel::detail
