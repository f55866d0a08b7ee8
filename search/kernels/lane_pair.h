// Two doubles worked on side by side: one SSE2 register where the target has SSE2, a pair
// of scalars elsewhere. Every operation is the plain IEEE operation on each lane (no fused
// multiply-add), so each lane gets exactly the bits of the same scalar expression.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/numeric_rules.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cstring>
#endif

namespace tarnix::kernels::lanes {

#if defined(__SSE2__)

struct Pair {
  __m128d v;
};

inline Pair Load(const double* p) { return {_mm_loadu_pd(p)}; }
inline Pair Broadcast(double x) { return {_mm_set1_pd(x)}; }
inline Pair Make(double lane0, double lane1) { return {_mm_set_pd(lane1, lane0)}; }
inline double Lane0(Pair a) { return _mm_cvtsd_f64(a.v); }
inline double Lane1(Pair a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }
inline Pair Zero() { return {_mm_setzero_pd()}; }
inline void Store(double* p, Pair a) { _mm_storeu_pd(p, a.v); }
inline Pair operator+(Pair a, Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair operator-(Pair a, Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair operator*(Pair a, Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair operator/(Pair a, Pair b) { return {_mm_div_pd(a.v, b.v)}; }
inline Pair Abs(Pair a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
inline Pair Sqrt(Pair a) { return {_mm_sqrt_pd(a.v)}; }
// Lane masks: all ones where the test holds. ZeroOrNaNMask is ZeroOrNaN
// (engine/numeric_rules.h) lane by lane.
inline Pair ZeroOrNaNMask(Pair a) {
  return {_mm_or_pd(_mm_cmpeq_pd(a.v, _mm_setzero_pd()), _mm_cmpunord_pd(a.v, a.v))};
}
inline Pair GreaterThanZeroMask(Pair a) { return {_mm_cmpgt_pd(a.v, _mm_setzero_pd())}; }
// mask ? a : b, lane by lane.
inline Pair Select(Pair mask, Pair a, Pair b) {
  return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
}
// mask ? a : +0.0, lane by lane.
inline Pair KeepWhere(Pair mask, Pair a) { return {_mm_and_pd(mask.v, a.v)}; }
inline Pair AllOnesWhereNot(Pair mask) { return {_mm_xor_pd(mask.v, _mm_castsi128_pd(_mm_set1_epi32(-1)))}; }
inline Pair And(Pair a, Pair b) { return {_mm_and_pd(a.v, b.v)}; }
inline Pair Or(Pair a, Pair b) { return {_mm_or_pd(a.v, b.v)}; }
// Bit 0 for lane 0, bit 1 for lane 1: set where the mask is.
inline int MaskBits(Pair mask) { return _mm_movemask_pd(mask.v); }

#else

struct Pair {
  double v[2];
};

namespace detail {
inline unsigned long long Raw(double d) {
  unsigned long long u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}
inline double FromRaw(unsigned long long u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}
inline double Bits(bool on) { return FromRaw(on ? ~0ull : 0ull); }
}  // namespace detail

inline Pair Load(const double* p) { return {{p[0], p[1]}}; }
inline Pair Broadcast(double x) { return {{x, x}}; }
inline Pair Make(double lane0, double lane1) { return {{lane0, lane1}}; }
inline double Lane0(Pair a) { return a.v[0]; }
inline double Lane1(Pair a) { return a.v[1]; }
inline Pair Zero() { return {{0.0, 0.0}}; }
inline void Store(double* p, Pair a) { p[0] = a.v[0]; p[1] = a.v[1]; }
inline Pair operator+(Pair a, Pair b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Pair operator-(Pair a, Pair b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Pair operator*(Pair a, Pair b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Pair operator/(Pair a, Pair b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
inline Pair Abs(Pair a) {
  return {{detail::FromRaw(detail::Raw(a.v[0]) & ~(1ull << 63)),
           detail::FromRaw(detail::Raw(a.v[1]) & ~(1ull << 63))}};
}
inline Pair Sqrt(Pair a) { return {{std::sqrt(a.v[0]), std::sqrt(a.v[1])}}; }
inline Pair ZeroOrNaNMask(Pair a) {
  return {{detail::Bits(ZeroOrNaN(a.v[0])), detail::Bits(ZeroOrNaN(a.v[1]))}};
}
inline Pair GreaterThanZeroMask(Pair a) {
  return {{detail::Bits(a.v[0] > 0.0), detail::Bits(a.v[1] > 0.0)}};
}
inline Pair Select(Pair mask, Pair a, Pair b) {
  Pair r;
  for (int i = 0; i < 2; ++i) {
    const unsigned long long m = detail::Raw(mask.v[i]);
    r.v[i] = detail::FromRaw((m & detail::Raw(a.v[i])) | (~m & detail::Raw(b.v[i])));
  }
  return r;
}
inline Pair KeepWhere(Pair mask, Pair a) { return Select(mask, a, Zero()); }
inline Pair AllOnesWhereNot(Pair mask) {
  return {{detail::FromRaw(~detail::Raw(mask.v[0])), detail::FromRaw(~detail::Raw(mask.v[1]))}};
}
inline Pair And(Pair a, Pair b) {
  return {{detail::FromRaw(detail::Raw(a.v[0]) & detail::Raw(b.v[0])), detail::FromRaw(detail::Raw(a.v[1]) & detail::Raw(b.v[1]))}};
}
inline Pair Or(Pair a, Pair b) {
  return {{detail::FromRaw(detail::Raw(a.v[0]) | detail::Raw(b.v[0])), detail::FromRaw(detail::Raw(a.v[1]) | detail::Raw(b.v[1]))}};
}
inline int MaskBits(Pair mask) {
  return static_cast<int>(detail::Raw(mask.v[0]) >> 63) | static_cast<int>((detail::Raw(mask.v[1]) >> 63) << 1);
}

#endif

// Heap storage for pairs. The 32-bit Windows heap aligns to 8 bytes only, less than a
// vector register needs, so a container of pairs cannot be trusted with their alignment;
// this one aligns its start itself. Its contents are not initialised (every user writes a
// pair before reading it). A large block that a buffer lets go of is kept for the next
// buffer that needs as much (one block for the whole process, see KeptBlocks): a search
// makes its buffers afresh, and fresh pages of a table of a quarter of a megabyte cost
// about as much as half the solve itself under Wine (docs/search/wide-solve.md, "Memory").
class PairBuffer {
 public:
  PairBuffer() = default;
  PairBuffer(const PairBuffer&) = delete;
  PairBuffer& operator=(const PairBuffer&) = delete;
  PairBuffer(PairBuffer&& other) noexcept { Swap(other); }
  PairBuffer& operator=(PairBuffer&& other) noexcept {
    if (this != &other) {
      Release();
      Swap(other);
    }
    return *this;
  }
  ~PairBuffer() { Release(); }

  // Room for `count` pairs; the contents are not kept.
  Pair* Resize(std::size_t count);
  Pair* data() const { return data_; }

 private:
  void Release();
  void Swap(PairBuffer& other) noexcept;

  double* raw_ = nullptr;
  std::size_t doubles_ = 0;  // the doubles at raw_
  Pair* data_ = nullptr;
};

}  // namespace tarnix::kernels::lanes
