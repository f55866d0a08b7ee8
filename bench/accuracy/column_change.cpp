#include "column_change.h"

#include <algorithm>
#include <cmath>

namespace tarnix {
namespace accuracy {

namespace {

double Mean(const ReferenceData& data, int column) {
  double sum = 0.0;
  for (const auto& row : data.x) sum += row[static_cast<std::size_t>(column)];
  return data.x.empty() ? 0.0 : sum / static_cast<double>(data.x.size());
}

double MaxAbs(const ReferenceData& data, int column, double shift) {
  double m = 0.0;
  for (const auto& row : data.x) m = std::max(m, std::fabs(row[static_cast<std::size_t>(column)] - shift));
  return m > 0.0 ? m : 1.0;
}

// The power of ten at or below the largest magnitude: the column then lies within ±[1, 10).
double PowerOfTen(double maxAbs) { return std::pow(10.0, std::floor(std::log10(maxAbs))); }

long double Binomial(int n, int k) {
  long double c = 1.0L;
  for (int i = 1; i <= k; ++i) c = c * static_cast<long double>(n - k + i) / static_cast<long double>(i);
  return c;
}

}  // namespace

ColumnChange Unchanged(const ReferenceData& data) {
  ColumnChange c;
  c.label = "as published";
  c.shift.assign(static_cast<std::size_t>(data.Predictors()), 0.0);
  c.scale.assign(static_cast<std::size_t>(data.Predictors()), 1.0);
  return c;
}

std::vector<ColumnChange> ColumnChangesFor(const ReferenceData& data) {
  std::vector<ColumnChange> changes{Unchanged(data)};
  const int k = data.Predictors();
  if (data.polynomial) {
    const double mean = Mean(data, 0);
    ColumnChange centred = Unchanged(data);
    centred.label = "x - mean";
    centred.shift[0] = mean;
    changes.push_back(centred);
    ColumnChange scaled = Unchanged(data);
    scaled.label = "x / max|x|";
    scaled.scale[0] = MaxAbs(data, 0, 0.0);
    changes.push_back(scaled);
    ColumnChange both = centred;
    both.label = "(x - mean) / max|x - mean|";
    both.scale[0] = MaxAbs(data, 0, mean);
    changes.push_back(both);
    return changes;
  }
  if (data.name == "Longley") {
    ColumnChange year = Unchanged(data);
    year.label = "year (x6) - 2000";
    year.shift[static_cast<std::size_t>(k) - 1] = 2000.0;
    changes.push_back(year);
    year.label = "year (x6) - its mean";
    year.shift[static_cast<std::size_t>(k) - 1] = Mean(data, k - 1);
    changes.push_back(year);
  }
  ColumnChange centred = Unchanged(data), scaled = Unchanged(data);
  centred.label = "every x - its mean";
  scaled.label = "x and y scaled by powers of ten";
  double yMax = 0.0;
  for (double v : data.y) yMax = std::max(yMax, std::fabs(v));
  scaled.targetScale = PowerOfTen(yMax > 0.0 ? yMax : 1.0);
  for (int j = 0; j < k; ++j) {
    centred.shift[static_cast<std::size_t>(j)] = Mean(data, j);
    scaled.scale[static_cast<std::size_t>(j)] = PowerOfTen(MaxAbs(data, j, 0.0));
  }
  ColumnChange both = centred;
  both.label = "both";
  both.scale = scaled.scale;
  both.targetScale = scaled.targetScale;
  changes.push_back(centred);
  changes.push_back(scaled);
  changes.push_back(both);
  return changes;
}

void BuildDesign(const ReferenceData& data, const ColumnChange& change,
                 std::vector<std::vector<double>>& design, std::vector<double>& target) {
  const std::size_t n = data.y.size();
  const int columns = data.polynomial ? data.degree : data.Predictors();
  design.assign(static_cast<std::size_t>(columns), std::vector<double>(n));
  target.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    target[i] = change.targetScale == 1.0 ? data.y[i] : data.y[i] / change.targetScale;
    if (data.polynomial) {
      const double x = (data.x[i][0] - change.shift[0]) / change.scale[0];
      double power = x;
      for (int j = 0; j < columns; ++j) {
        design[static_cast<std::size_t>(j)][i] = power;
        power = power * x;
      }
    } else {
      for (int j = 0; j < columns; ++j) {
        const std::size_t c = static_cast<std::size_t>(j);
        design[c][i] = (data.x[i][c] - change.shift[c]) / change.scale[c];
      }
    }
  }
}

std::vector<double> ToPublishedBasis(const ReferenceData& data, const ColumnChange& change,
                                     const std::vector<double>& changed) {
  const std::size_t p = changed.size();
  std::vector<long double> b(p, 0.0L);
  const long double ys = change.targetScale;
  if (data.polynomial) {
    // Σ_k b'_k ((x − c) / s)^k = Σ_j x^j Σ_{k ≥ j} b'_k C(k, j) (−c)^(k − j) / s^k.
    const long double c = change.shift[0], s = change.scale[0];
    for (std::size_t k = 0; k < p; ++k) {
      const long double bk = changed[k] / std::pow(s, static_cast<long double>(k));
      for (std::size_t j = 0; j <= k; ++j)
        b[j] += bk * Binomial(static_cast<int>(k), static_cast<int>(j)) *
                std::pow(-c, static_cast<long double>(k - j));
    }
  } else {
    b[0] = changed[0];
    for (std::size_t j = 1; j < p; ++j) {
      const long double slope = static_cast<long double>(changed[j]) / change.scale[j - 1];
      b[j] = slope;
      b[0] -= slope * change.shift[j - 1];
    }
  }
  std::vector<double> out(p);
  for (std::size_t j = 0; j < p; ++j) out[j] = static_cast<double>(b[j] * ys);
  return out;
}

}  // namespace accuracy
}  // namespace tarnix
