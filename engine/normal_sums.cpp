#include "engine/normal_sums.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnix {

// Four observations at a time: each entry is loaded once, gets its four terms added in
// observation order, and is stored once; two neighbouring entries share a vector register
// (a product and then a sum, each rounded as the scalar operations round them, no fused
// multiply-add), so every entry still sees exactly the scalar sequence of additions.
void AccumulateNormalSums(double* acc, const double* rows, std::size_t w, std::size_t count,
                          std::size_t begin, std::size_t end) {
  std::size_t t = 0;
#if defined(__SSE2__)
  for (; t + 4 <= count; t += 4) {
    const double* v0 = rows + t * w;
    const double* v1 = v0 + w;
    const double* v2 = v1 + w;
    const double* v3 = v2 + w;
    for (std::size_t i = begin; i < end; ++i) {
      double* a = acc + i * w;
      const __m128d s0 = _mm_set1_pd(v0[i]), s1 = _mm_set1_pd(v1[i]);
      const __m128d s2 = _mm_set1_pd(v2[i]), s3 = _mm_set1_pd(v3[i]);
      std::size_t j = i;
      for (; j + 2 <= w; j += 2) {
        __m128d x = _mm_loadu_pd(a + j);
        x = _mm_add_pd(x, _mm_mul_pd(_mm_loadu_pd(v0 + j), s0));
        x = _mm_add_pd(x, _mm_mul_pd(_mm_loadu_pd(v1 + j), s1));
        x = _mm_add_pd(x, _mm_mul_pd(_mm_loadu_pd(v2 + j), s2));
        x = _mm_add_pd(x, _mm_mul_pd(_mm_loadu_pd(v3 + j), s3));
        _mm_storeu_pd(a + j, x);
      }
      if (j < w) {
        double x = a[j];
        x = x + v0[j] * v0[i];
        x = x + v1[j] * v1[i];
        x = x + v2[j] * v2[i];
        x = x + v3[j] * v3[i];
        a[j] = x;
      }
    }
  }
#endif
  for (; t < count; ++t) {
    const double* v = rows + t * w;
    for (std::size_t i = begin; i < end; ++i) {
      const double vi = v[i];
      double* a = acc + i * w;
      for (std::size_t j = i; j < w; ++j) a[j] = a[j] + v[j] * vi;
    }
  }
}

}  // namespace tarnix
