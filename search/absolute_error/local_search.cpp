/*
 * Builds a selection of k columns greedily, then swaps single columns while that lowers the error,
 * and returns the best selections of full size met on the way. Each trial goes through the
 * residual class, which solves the fit from sums alone and never reads the rows. Its value steers
 * the search and also goes to the ranking, which sorts and deduplicates. Both classes keep scratch
 * between calls, so an instance serves one thread.
 */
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
  Residuals(const std::vector<double>& centred, std::int32_t n, const plan::SearchPlan* held)
      : centred_(centred), m_(static_cast<std::size_t>(n) + 1), held_(held) {}

  // The target's centred sum less the squares of the forward solve through the columns'
  // Cholesky factor; +inf when they are not positive definite. Held out: the squared error
  // over every observation less Σ t², from the sums over all of them.
  double Of(const std::vector<std::int32_t>& cols) {
    const std::size_t p = cols.size(), y = m_ - 1;
    index_.assign(cols.begin(), cols.end());
    // An infinite value is never below the search's running low, so a dependent set of columns is
    // neither picked nor ranked.
    if (!kernels::FactorSums(centred_, m_, index_, factor_)) return std::numeric_limits<double>::infinity();
    const std::vector<double>& R = factor_;
    solve_.resize(p);
    double rss = centred_[y * m_ + y];
    // With one column whose centred square sum is 4, cross sum 6 and target sum 10: the factor is
    // 2, the solve gives 6 / 2 = 3, and 10 − 9 = 1 remains.
    for (std::size_t j = 0; j < p; ++j) {
      double v = centred_[index_[j] * m_ + y];
      for (std::size_t q = 0; q < j; ++q) v -= R[q * p + j] * solve_[q];
      solve_[j] = v / R[j * p + j];
      rss -= solve_[j] * solve_[j];
    }
    return held_ ? AllObservations() : rss;
  }

 private:
  // With weights w = (w₀, β) on v = (1, x_F): −2·wᵀ·Σ v·t + wᵀ·(Σ v·vᵀ)·w over every
  // observation, β from the forward solve, w₀ from the fitted means.
  double AllObservations() {
    const plan::SearchPlan& plan = *held_;
    const std::size_t p = index_.size(), w = plan.gramStride, y = w - 1;
    const double* F = plan.fitGram.data();
    const double* A = plan.fullGram.data();
    const double m = static_cast<double>(plan.fitted);
    const std::vector<double>& R = factor_;
    weights_.assign(p + 1, 0.0);
    // Back substitution runs from the last column, since each weight needs those after it; slot 0
    // is kept for the constant.
    for (std::size_t j = p; j-- > 0;) {
      double v = solve_[j];
      for (std::size_t q = j + 1; q < p; ++q) v -= R[j * p + q] * weights_[q + 1];
      weights_[j + 1] = v / R[j * p + j];
    }
    double constant = F[y] / m;
    for (std::size_t j = 0; j < p; ++j) constant -= F[index_[j] + 1] / m * weights_[j + 1];
    weights_[0] = constant;
    // The Gram matrices put the constant at 0 and the target last, so column c sits at c + 1.
    rows_.assign(1, 0);
    for (std::size_t c : index_) rows_.push_back(c + 1);
    double sum = 0.0;
    for (std::size_t a = 0; a <= p; ++a) {
      double row = -2.0 * A[rows_[a] * w + y];
      for (std::size_t b = 0; b <= p; ++b) row += A[rows_[a] * w + rows_[b]] * weights_[b];
      sum += weights_[a] * row;
    }
    return std::isfinite(sum) ? sum : std::numeric_limits<double>::infinity();
  }

  // Held by reference, as the plan is by pointer: both must outlive this object.
  const std::vector<double>& centred_;
  const std::size_t m_;
  const plan::SearchPlan* held_;
  std::vector<std::size_t> index_, rows_;
  std::vector<double> factor_, solve_, weights_;
};

// The best `most` selections met, by squared error, each once.
class Ranking {
 public:
  explicit Ranking(std::size_t most) : most_(most) {}

  void Meet(const std::vector<std::int32_t>& cols, double r) {
    // Once full, a tie with the last entry is turned away, so the earlier selection stays.
    if (most_ == 0 || !std::isfinite(r) || (ranked_.size() == most_ && !(r < ranked_.back().first))) return;
    sorted_ = cols;
    std::sort(sorted_.begin(), sorted_.end());
    // Must precede the drop below, or a selection already ranked would push out the last entry.
    // The columns are compared, not the errors, which rounding can change with column order.
    for (const auto& e : ranked_)
      if (e.second == sorted_) return;
    if (ranked_.size() == most_) ranked_.pop_back();
    const auto at = std::upper_bound(ranked_.begin(), ranked_.end(), r,
                                     [](double v, const Entry& e) { return v < e.first; });
    ranked_.insert(at, {r, sorted_});
  }

  // Moves the selections out, so it is to be called once, at the end.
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
                                                           std::int32_t k, std::size_t most,
                                                           const plan::SearchPlan* held) {
  Residuals residual(centred, n, held);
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
      // Strict, so among equal errors the lowest column wins.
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
  // The cap bounds the work where improvements keep coming; a sweep without one ends it sooner.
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
          // The flags change before the swap, while sel[i] still names the column that leaves. The
          // scan then goes on from c + 1 at the same position, against the new selection.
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
