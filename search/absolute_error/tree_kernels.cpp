#include "search/absolute_error/tree_kernels.h"

#include <cstdint>

namespace tarnix::absolute_error {

namespace {

#define TARNIX_ERROR_KERNELS(NAME, ATTRIBUTE)                                                                   \
  struct NAME {                                                                                                 \
    ATTRIBUTE static void ChildSums(const double* __restrict M, std::size_t r, std::size_t c, double inv,       \
                                    double* __restrict ratio, double* __restrict out, double* __restrict dg) {  \
      const std::size_t r2 = r - c - 1;                                                                         \
      const double* __restrict rowC = M + c * r + c + 1;                                                        \
      for (std::size_t a = 0; a < r2; ++a) ratio[a] = rowC[a] * inv;                                            \
      for (std::size_t a = 0; a < r2; ++a) {                                                                    \
        const double f = ratio[a];                                                                              \
        const double* __restrict src = M + (a + c + 1) * r + c + 1;                                             \
        double* __restrict o = out + a * r2;                                                                    \
        for (std::size_t b = a; b < r2; ++b) o[b] = src[b] - f * rowC[b];                                       \
        dg[a] = o[a];                                                                                           \
      }                                                                                                         \
    }                                                                                                           \
    ATTRIBUTE static void ChildEntries(const double* __restrict src, std::size_t r, std::size_t c,             \
                                       const double* __restrict ratio, std::size_t rows,                       \
                                       double* __restrict out) {                                               \
      const std::size_t r2 = r - c - 1;                                                                         \
      for (std::size_t q = 0; q < rows; ++q) {                                                                  \
        const double* __restrict s = src + q * r;                                                               \
        const double pc = s[c];                                                                                 \
        double* __restrict o = out + q * r2;                                                                    \
        for (std::size_t a = 0; a < r2; ++a) o[a] = s[c + 1 + a] - ratio[a] * pc;                               \
      }                                                                                                         \
    }                                                                                                           \
    ATTRIBUTE static std::size_t LeafCount(const double* __restrict row, const double* __restrict dg,          \
                                           const double* __restrict tv, const double* __restrict pv, double inv, \
                                           double tvC, double pc, double tp, double cut, std::size_t count,      \
                                           std::size_t& badOut) {                                                \
      std::int64_t bad = 0, alive = 0;                                                                          \
      for (std::size_t i = 0; i < count; ++i) {                                                                 \
        const double f = row[i] * inv;                                                                          \
        const double d = dg[i] - f * row[i];                                                                    \
        const double entry = tp - ((tv[i] - f * tvC) / d) * (pv[i] - f * pc);                                   \
        bad += d > 0.0 ? 0 : 1;                                                                                 \
        alive += entry - cut > 0.0 ? 0 : 1;                                                                     \
      }                                                                                                         \
      badOut = static_cast<std::size_t>(bad);                                                                   \
      return static_cast<std::size_t>(alive);                                                                   \
    }                                                                                                           \
    ATTRIBUTE static bool NodeLeafCounts(const double* __restrict M, const double* __restrict dg,              \
                                         const double* __restrict tv, const double* __restrict pv,             \
                                         std::size_t r, std::size_t children, double tp, double cut,           \
                                         std::size_t* __restrict aliveOut) {                                   \
      for (std::size_t c = 0; c < children; ++c) {                                                             \
        const double* __restrict row = M + c * r;                                                               \
        const double p = row[c];                                                                                \
        if (!(p > 0.0)) return false;                                                                           \
        const double tvC = tv[c], pc = pv[c], inv = 1.0 / p, tr = tvC / p;                                      \
        std::size_t bad = 0;                                                                                    \
        const std::size_t alive = LeafCount(row + c + 1, dg + c + 1, tv + c + 1, pv + c + 1, inv, tvC, pc,     \
                                            tp - tr * pc, cut, r - c - 1, bad);                                 \
        if (bad != 0) return false;                                                                             \
        aliveOut[c] = alive;                                                                                    \
      }                                                                                                         \
      return true;                                                                                              \
    }                                                                                                           \
  };

TARNIX_ERROR_KERNELS(Plain, )
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
TARNIX_ERROR_KERNELS(Wide, __attribute__((target("avx2"))))
bool UseWide() {
  static const bool wide = __builtin_cpu_supports("avx2");
  return wide;
}
#else
using Wide = Plain;
bool UseWide() { return false; }
#endif

#undef TARNIX_ERROR_KERNELS

}  // namespace

void ChildSums(const double* M, std::size_t r, std::size_t c, double inv, double* ratio, double* out, double* dg) {
  UseWide() ? Wide::ChildSums(M, r, c, inv, ratio, out, dg) : Plain::ChildSums(M, r, c, inv, ratio, out, dg);
}

void ChildEntries(const double* src, std::size_t r, std::size_t c, const double* ratio, std::size_t rows,
                  double* out) {
  UseWide() ? Wide::ChildEntries(src, r, c, ratio, rows, out) : Plain::ChildEntries(src, r, c, ratio, rows, out);
}

std::size_t LeafCount(const double* row, const double* dg, const double* tv, const double* pv, double inv,
                      double tvC, double pc, double tp, double cut, std::size_t count, std::size_t& bad) {
  return UseWide() ? Wide::LeafCount(row, dg, tv, pv, inv, tvC, pc, tp, cut, count, bad)
                   : Plain::LeafCount(row, dg, tv, pv, inv, tvC, pc, tp, cut, count, bad);
}

bool NodeLeafCounts(const double* M, const double* dg, const double* tv, const double* pv, std::size_t r,
                    std::size_t children, double tp, double cut, std::size_t* alive) {
  return UseWide() ? Wide::NodeLeafCounts(M, dg, tv, pv, r, children, tp, cut, alive)
                   : Plain::NodeLeafCounts(M, dg, tv, pv, r, children, tp, cut, alive);
}

}  // namespace tarnix::absolute_error
