#include "engine/normal_sums.h"

namespace tarnix {

void AccumulateNormalSums(double* acc, const double* rows, std::size_t w, std::size_t count,
                          std::size_t begin, std::size_t end) {
  for (std::size_t t = 0; t < count; ++t) {
    const double* v = rows + t * w;
    for (std::size_t i = begin; i < end; ++i) {
      const double vi = v[i];
      double* a = acc + i * w;
      for (std::size_t j = i; j < w; ++j) a[j] = a[j] + v[j] * vi;
    }
  }
}

}  // namespace tarnix
