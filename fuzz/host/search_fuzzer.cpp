// The best-subset search on random small problems: the fast search, on one thread and on
// several, leaves exactly what the one-selection-at-a-time search leaves (the same stores
// into the same elements, the same rMax, checkpc and members), for every score mode, fit
// fraction, short or shared output array, failing element and missing target.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "search/search_run.h"

namespace tarnix::fuzzing {
namespace {

using tarnix::testing::Cell;
using tarnix::testing::Describe;
using tarnix::testing::FakeArrays;
using tarnix::testing::RunSearch;
using tarnix::testing::SearchRun;
using tarnix::testing::Vector;

bool SameCell(const Cell& a, const Cell& b) { return a.kind == b.kind && Same(a.value, b.value); }
bool SameVector(const Vector& a, const Vector& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameCell(a[i], b[i])) return false;
  return true;
}

struct Problem {
  FakeArrays arrays;
  std::int32_t k = 1, N = 0;
  double rMax = 0.0, fraction = 1.0;
};

std::string Show(const Problem& p) {
  std::string s = "n=" + std::to_string(p.arrays.input.size()) + " k=" + std::to_string(p.k) +
                  " N=" + std::to_string(p.N) + " rMax=" + std::to_string(p.rMax) +
                  " fraction=" + std::to_string(p.fraction) + "\n";
  for (const Vector& c : p.arrays.input) s += "  column: " + Describe(c) + "\n";
  s += "  targets: " + Describe(*p.arrays.targets) + "\n";
  return s;
}

[[noreturn]] void Mismatch(const Problem& p, int threads, const char* what, const Vector* a = nullptr,
                           const Vector* b = nullptr) {
  std::fprintf(stderr, "fast search on %d thread(s) differs from the literal search: %s\n%s", threads, what,
               Show(p).c_str());
  if (a != nullptr) std::fprintf(stderr, "  literal: %s\n  fast:    %s\n", Describe(*a).c_str(), Describe(*b).c_str());
  std::abort();
}

void Compare(const Problem& p, int threads, const SearchRun& literal, const SearchRun& fast) {
  if (!Same(literal.rMax, fast.rMax)) Mismatch(p, threads, "rMax");
  if (literal.out.completed != fast.out.completed) Mismatch(p, threads, "completed");
  if (!Same(literal.checkpc, fast.checkpc)) Mismatch(p, threads, "checkpc");
  const auto& l = literal.arrays;
  const auto& f = fast.arrays;
  if (!SameVector(*l.forecasts, *f.forecasts)) Mismatch(p, threads, "forecasts", l.forecasts.get(), f.forecasts.get());
  if (!SameVector(*l.weights, *f.weights)) Mismatch(p, threads, "weights", l.weights.get(), f.weights.get());
  if (!SameVector(*l.columns, *f.columns)) Mismatch(p, threads, "column numbers", l.columns.get(), f.columns.get());
  if (!SameVector(*l.targets, *f.targets)) Mismatch(p, threads, "targets", l.targets.get(), f.targets.get());
  if (Bits(literal.members.checkValue) != Bits(fast.members.checkValue)) Mismatch(p, threads, "checkValue member");
  if (literal.members.weightList != fast.members.weightList) Mismatch(p, threads, "weight list member");
  if (literal.members.scoreMode != fast.members.scoreMode) Mismatch(p, threads, "score mode member");
}

Problem Make(FuzzedDataProvider& in) {
  Problem p;
  const int n = in.ConsumeIntegralInRange(0, 8);
  p.N = in.ConsumeIntegralInRange(0, 14);
  p.k = in.ConsumeIntegralInRange(-1, n + 1);
  std::vector<double> made;
  for (int j = 0; j < n; ++j) {
    Vector column;
    for (int obs = 0; obs < p.N; ++obs) {
      const std::uint8_t cell = in.ConsumeIntegral<std::uint8_t>();
      if (cell == 0xFF) column.push_back(Cell::Bad());  // an element that does not convert
      else if (cell == 0xFE) column.push_back(Cell{});  // an empty element: 0.0
      else column.push_back(Cell::Double(made.emplace_back(NextValue(in, made))));
    }
    if (p.N > 0 && in.ConsumeIntegral<std::uint8_t>() == 0xFD)  // a column shorter than the table
      column.resize(in.ConsumeIntegralInRange<std::size_t>(0, static_cast<std::size_t>(p.N) - 1));
    p.arrays.input.push_back(column);
  }
  // Targets: some mix of the columns and new values, now and then short or not converting.
  for (int obs = 0; obs < p.N; ++obs) {
    double v = NextValue(in, made);
    for (int j = 0; j < n; ++j) {
      const std::uint8_t w = in.ConsumeIntegral<std::uint8_t>();
      const Vector& c = p.arrays.input[static_cast<std::size_t>(j)];
      if (w % 4 == 0 && static_cast<std::size_t>(obs) < c.size() && c[static_cast<std::size_t>(obs)].kind == Cell::kDouble)
        v = c[static_cast<std::size_t>(obs)].value * (static_cast<double>(w) / 64.0 - 2.0) + v;
    }
    p.arrays.targets->push_back(in.ConsumeIntegral<std::uint8_t>() == 0xFF ? Cell::Bad() : Cell::Double(v));
  }
  const std::uint8_t shorten = in.ConsumeIntegral<std::uint8_t>();
  if (shorten % 8 == 0 && p.N > 0) p.arrays.targets->resize(shorten / 8 % static_cast<std::size_t>(p.N));

  auto size = [&](int wanted) {
    const int delta = in.ConsumeIntegralInRange(-3, 2);
    return static_cast<std::size_t>(std::max(0, wanted + (in.ConsumeBool() ? delta : 0)));
  };
  *p.arrays.forecasts = tarnix::testing::Untouched(size(p.N));
  *p.arrays.weights = tarnix::testing::Untouched(size(p.k + 1));
  *p.arrays.columns = tarnix::testing::Untouched(size(p.k));
  // The same array in two roles: the literal route is the one that handles it.
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: p.arrays.forecasts = p.arrays.weights; break;
    case 1: p.arrays.columns = p.arrays.weights; break;
    default: break;
  }
  const double modes[] = {0, 1, 2, 3, 4, 5, -1, 1.9, -0.5, std::numeric_limits<double>::quiet_NaN(), 3e10};
  p.rMax = modes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(modes) - 1)];
  const double fractions[] = {1.0, 0.75, 0.5, 0.3, 1.7, 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 0.9};
  p.fraction = fractions[in.ConsumeIntegralInRange<std::size_t>(0, std::size(fractions) - 1)];
  return p;
}

}  // namespace
}  // namespace tarnix::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tarnix;
  FuzzedDataProvider in(data, size);
  const fuzzing::Problem p = fuzzing::Make(in);
  const testing::SearchRun literal = testing::RunSearch(SearchRoute::kLiteral, p.arrays, p.rMax, p.k, p.fraction, p.N);
  for (int threads : {1, 3}) {
    const testing::SearchRun fast = testing::RunSearch(SearchRoute::kFast, p.arrays, p.rMax, p.k, p.fraction, p.N, threads);
    fuzzing::Compare(p, threads, literal, fast);
  }
  return 0;
}
