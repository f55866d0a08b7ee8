#include "search/absolute_error/local_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "search/kernels/dense_solve.h"

namespace tarnix::absolute_error {

namespace {

// The residual of the target after some columns, from the centred sums.
class Residuals {
 public:
  Residuals(const std::vector<double>& centred, std::int32_t n)
      : centred_(centred), m_(static_cast<std::size_t>(n) + 1) {}

  // The target's centred sum less the squares of the forward solve through the columns'
  // Cholesky factor; +inf when they are not positive definite.
  double Of(const std::vector<std::int32_t>& cols) {
    const std::size_t p = cols.size(), y = m_ - 1;
    index_.assign(cols.begin(), cols.end());
    if (!kernels::FactorSums(centred_, m_, index_, factor_)) return std::numeric_limits<double>::infinity();
    const std::vector<double>& R = factor_;
    solve_.resize(p);
    double rss = centred_[y * m_ + y];
    for (std::size_t j = 0; j < p; ++j) {
      double v = centred_[index_[j] * m_ + y];
      for (std::size_t q = 0; q < j; ++q) v -= R[q * p + j] * solve_[q];
      solve_[j] = v / R[j * p + j];
      rss -= solve_[j] * solve_[j];
    }
    return rss;
  }

 private:
  const std::vector<double>& centred_;
  const std::size_t m_;
  std::vector<std::size_t> index_;
  std::vector<double> factor_, solve_;
};

// The best `most` selections met, by squared error, each once.
class Ranking {
 public:
  explicit Ranking(std::size_t most) : most_(most) {}

  void Meet(const std::vector<std::int32_t>& cols, double r) {
    if (most_ == 0 || !std::isfinite(r) || (ranked_.size() == most_ && !(r < ranked_.back().first))) return;
    sorted_ = cols;
    std::sort(sorted_.begin(), sorted_.end());
    for (const auto& e : ranked_)
      if (e.second == sorted_) return;
    if (ranked_.size() == most_) ranked_.pop_back();
    const auto at = std::upper_bound(ranked_.begin(), ranked_.end(), r,
                                     [](double v, const Entry& e) { return v < e.first; });
    ranked_.insert(at, {r, sorted_});
  }

  std::vector<std::vector<std::int32_t>> Take() {
    std::vector<std::vector<std::int32_t>> out;
    for (auto& e : ranked_) out.push_back(std::move(e.second));
    return out;
  }

 private:
  using Entry = std::pair<double, std::vector<std::int32_t>>;
  const std::size_t most_;
  std::vector<Entry> ranked_;
  std::vector<std::int32_t> sorted_;
};

}  // namespace

std::vector<std::vector<std::int32_t>> SquaredErrorLeaders(const std::vector<double>& centred, std::int32_t n,
                                                           std::int32_t k, std::size_t most) {
  Residuals residual(centred, n);
  Ranking ranking(most);
  std::vector<std::int32_t> sel;
  std::vector<std::uint8_t> in(static_cast<std::size_t>(n), 0);
  for (std::int32_t step = 0; step < k; ++step) {
    std::int32_t pick = -1;
    double low = std::numeric_limits<double>::infinity();
    for (std::int32_t c = 0; c < n; ++c) {
      if (in[static_cast<std::size_t>(c)]) continue;
      sel.push_back(c);
      const double r = residual.Of(sel);
      sel.pop_back();
      if (r < low) {
        low = r;
        pick = c;
      }
    }
    if (pick < 0) return {};
    sel.push_back(pick);
    in[static_cast<std::size_t>(pick)] = 1;
  }
  double current = residual.Of(sel);
  ranking.Meet(sel, current);
  std::vector<std::int32_t> other;
  for (int sweep = 0; sweep < 8; ++sweep) {
    bool improved = false;
    for (std::size_t i = 0; i < sel.size(); ++i)
      for (std::int32_t c = 0; c < n; ++c) {
        if (in[static_cast<std::size_t>(c)]) continue;
        other = sel;
        other[i] = c;
        const double r = residual.Of(other);
        ranking.Meet(other, r);
        if (r < current) {
          in[static_cast<std::size_t>(sel[i])] = 0;
          in[static_cast<std::size_t>(c)] = 1;
          sel.swap(other);
          current = r;
          improved = true;
        }
      }
    if (!improved) break;
  }
  return ranking.Take();
}

}  // namespace tarnix::absolute_error
