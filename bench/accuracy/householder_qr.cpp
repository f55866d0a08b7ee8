#include "householder_qr.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnix {
namespace accuracy {

namespace {

// |v[from …]| without overflow or underflow in the squares.
double Norm(const std::vector<double>& v, std::size_t from) {
  double big = 0.0;
  for (std::size_t i = from; i < v.size(); ++i) big = std::max(big, std::fabs(v[i]));
  if (big == 0.0) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < v.size(); ++i) sum += (v[i] / big) * (v[i] / big);
  return big * std::sqrt(sum);
}

// target[k …] −= (2·(v·target) / (v·v)) · v, v living in rows k … of `v`.
void Reflect(const std::vector<double>& v, double vv, std::size_t k, std::vector<double>& target) {
  double dot = 0.0;
  for (std::size_t i = k; i < v.size(); ++i) dot += v[i] * target[i];
  const double t = 2.0 * dot / vv;
  for (std::size_t i = k; i < v.size(); ++i) target[i] -= t * v[i];
}

}  // namespace

bool SolveByHouseholderQr(std::vector<std::vector<double>> columns, std::vector<double> y,
                          std::vector<double>& b) {
  const std::size_t p = columns.size();
  const std::size_t n = y.size();
  b.assign(p, 0.0);
  if (p == 0 || n < p) return false;
  for (const auto& c : columns)
    if (c.size() != n) return false;

  std::vector<double> length(p);
  for (std::size_t k = 0; k < p; ++k) length[k] = Norm(columns[k], 0);
  std::vector<double> diagonal(p);
  for (std::size_t k = 0; k < p; ++k) {
    std::vector<double>& a = columns[k];
    const double norm = Norm(a, k);
    // What is left of the column after the reflections before it: no more than rounding
    // of its own length means it depends on the columns before it.
    if (!(norm > static_cast<double>(n) * std::numeric_limits<double>::epsilon() * length[k])) {
      return false;
    }
    const double alpha = a[k] > 0.0 ? -norm : norm;  // no cancellation in v[k] = a[k] − alpha
    std::vector<double> v(n, 0.0);
    for (std::size_t i = k; i < n; ++i) v[i] = a[i];
    v[k] -= alpha;
    double vv = 0.0;
    for (std::size_t i = k; i < n; ++i) vv += v[i] * v[i];
    for (std::size_t j = k + 1; j < p; ++j) Reflect(v, vv, k, columns[j]);
    Reflect(v, vv, k, y);
    diagonal[k] = alpha;
  }
  // R is diagonal[] and the rows above it of the reflected columns: back substitution.
  for (std::size_t k = p; k-- > 0;) {
    double s = y[k];
    for (std::size_t j = k + 1; j < p; ++j) s -= columns[j][k] * b[j];
    b[k] = s / diagonal[k];
  }
  return true;
}

}  // namespace accuracy
}  // namespace tarnix
