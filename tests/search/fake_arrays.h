// The caller's arrays of a search call, in memory: elements that hold a double, an integer
// or a value that does not convert, vectors that can be shorter than the values stored
// into them, and vectors shared between two roles (the same array passed twice).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "search/method_arrays.h"

namespace tarnix::testing {

struct Cell {
  enum Kind : std::uint8_t { kEmpty, kDouble, kInteger, kBad } kind = kEmpty;
  double value = 0.0;

  static Cell Double(double v) { return Cell{kDouble, v}; }
  static Cell Bad() { return Cell{kBad, 0.0}; }
  bool operator==(const Cell& o) const {
    return kind == o.kind && std::memcmp(&value, &o.value, sizeof value) == 0;
  }
};

using Vector = std::vector<Cell>;

inline Vector Doubles(const std::vector<double>& v) {
  Vector out;
  for (double d : v) out.push_back(Cell::Double(d));
  return out;
}

// An empty vector of `size` elements, each holding a marker value that no search stores.
inline Vector Untouched(std::size_t size) { return Vector(size, Cell::Double(-777.25)); }

struct FakeArrays : MethodArrays {
  // input[col][obs]
  std::vector<Vector> input;
  std::shared_ptr<Vector> targets = std::make_shared<Vector>();
  std::shared_ptr<Vector> forecasts = std::make_shared<Vector>();
  std::shared_ptr<Vector> weights = std::make_shared<Vector>();
  std::shared_ptr<Vector> columns = std::make_shared<Vector>();
  long fetches = 0;

  static bool Convert(const Cell& c, double& value) {
    if (c.kind == Cell::kBad) return false;
    value = c.kind == Cell::kEmpty ? 0.0 : c.value;
    return true;
  }
  static void Put(Vector& v, std::int32_t i, Cell c) {
    if (i >= 0 && static_cast<std::size_t>(i) < v.size()) v[static_cast<std::size_t>(i)] = c;
  }

  bool FetchInput(std::int32_t col, std::int32_t obs, double& value) override {
    ++fetches;
    if (col < 0 || static_cast<std::size_t>(col) >= input.size()) return false;
    const Vector& c = input[static_cast<std::size_t>(col)];
    if (obs < 0 || static_cast<std::size_t>(obs) >= c.size()) return false;
    return Convert(c[static_cast<std::size_t>(obs)], value);
  }
  bool FetchTarget(std::int32_t i, double& value) override {
    value = 0.0;
    if (i < 0 || static_cast<std::size_t>(i) >= targets->size()) return true;
    return Convert((*targets)[static_cast<std::size_t>(i)], value);
  }
  void StoreForecast(std::int32_t i, double v) override { Put(*forecasts, i, Cell::Double(v)); }
  void StoreWeight(std::int32_t i, double v) override { Put(*weights, i, Cell::Double(v)); }
  void StoreColumnNumber(std::int32_t i, std::int32_t v) override { Put(*columns, i, Cell{Cell::kInteger, static_cast<double>(v)}); }
  void StoreTarget(std::int32_t i, double v) override { Put(*targets, i, Cell::Double(v)); }

  // A deep copy: the same contents, the same sharing between roles.
  FakeArrays Clone() const {
    FakeArrays c;
    c.input = input;
    std::vector<std::pair<const Vector*, std::shared_ptr<Vector>>> made;
    auto copy = [&](const std::shared_ptr<Vector>& v) {
      for (auto& m : made)
        if (m.first == v.get()) return m.second;
      auto fresh = std::make_shared<Vector>(*v);
      made.emplace_back(v.get(), fresh);
      return fresh;
    };
    c.targets = copy(targets);
    c.forecasts = copy(forecasts);
    c.weights = copy(weights);
    c.columns = copy(columns);
    return c;
  }
};

// input[col][obs] from a table of plain values.
inline std::vector<Vector> Table(const std::vector<std::vector<double>>& columns) {
  std::vector<Vector> t;
  for (const auto& c : columns) t.push_back(Doubles(c));
  return t;
}

inline std::string Describe(const Vector& v) {
  std::string s;
  for (const Cell& c : v) {
    switch (c.kind) {
      case Cell::kEmpty: s += "_ "; break;
      case Cell::kBad: s += "bad "; break;
      case Cell::kInteger: s += "i" + std::to_string(static_cast<long long>(c.value)) + " "; break;
      case Cell::kDouble: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g ", c.value);
        s += buf;
      }
    }
  }
  return s;
}

}  // namespace tarnix::testing
