#include "search_call.h"

#include <gtest/gtest.h>

#include <cstring>

#include "component/caller_arrays.h"
#include "component/matrix_methods.h"
#include "component/com/safe_array_access.h"
#include "search/combination.h"
#include "search/fit_subset.h"
#include "search/literal_search.h"
#include "search/search_members.h"
#include "search_fixtures.h"

namespace tarnix_test {

std::vector<Variant> Numbers(const std::vector<double>& values) {
  std::vector<Variant> out;
  for (double v : values) out.push_back(Variant::R8(v));
  return out;
}

Array VariantColumns(const std::vector<std::vector<double>>& columns, LONG lowerFirst,
                     LONG lowerSecond) {
  std::vector<std::vector<Variant>> cells;
  for (const auto& c : columns) cells.push_back(Numbers(c));
  return Array::VariantTable(cells, lowerFirst, lowerSecond);
}

Array Markers(ULONG count, const Variant& marker, LONG lower) {
  return Array::Variants(std::vector<Variant>(count, marker), lower);
}

Data Linear(int n, int N, const std::vector<std::pair<int, double>>& terms, double noise,
            std::uint64_t seed) {
  tarnix::testing::Random random(seed);
  Data d;
  d.columns.assign(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(N)));
  for (auto& column : d.columns)
    for (double& v : column) v = random.Uniform(-10.0, 10.0);
  d.targets.assign(static_cast<std::size_t>(N), 1.0);
  for (int obs = 0; obs < N; ++obs) {
    double& t = d.targets[static_cast<std::size_t>(obs)];
    for (const auto& term : terms) t += term.second * d.columns[static_cast<std::size_t>(term.first)][static_cast<std::size_t>(obs)];
    t += random.Uniform(-noise, noise);
  }
  return d;
}

SubsetFit FitSelection(const Data& data, const std::vector<std::int32_t>& selection, double mode,
                       double fraction) {
  const auto k = static_cast<std::int32_t>(selection.size());
  const auto N = static_cast<std::int32_t>(data.targets.size());
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(N), std::vector<double>(selection.size() + 1));
  std::vector<const double*> pointers;
  for (std::int32_t obs = 0; obs < N; ++obs) {
    for (std::size_t p = 0; p < selection.size(); ++p)
      rows[static_cast<std::size_t>(obs)][p] = data.columns[static_cast<std::size_t>(selection[p])][static_cast<std::size_t>(obs)];
    pointers.push_back(rows[static_cast<std::size_t>(obs)].data());
  }
  tarnix::MatrixMembers object;
  tarnix::SearchMembers members{object.m_checkValue, object.m_scoreMode, object.m_weightList};
  tarnix::BeginSearch(members, mode);
  SubsetFit fit;
  fit.selection = selection;
  fit.weights.assign(static_cast<std::size_t>(N) + static_cast<std::size_t>(k) + 1, 0.0);
  fit.forecasts.assign(static_cast<std::size_t>(N), 0.0);
  fit.result = tarnix::FitSubset(members, pointers.data(), k, N, data.targets.data(),
                                 fit.weights.data(), fit.score, fit.forecasts.data(), fraction);
  fit.weights.resize(static_cast<std::size_t>(k) + 1);
  return fit;
}

std::vector<SubsetFit> FitEverySelection(const Data& data, int k, double mode, double fraction) {
  std::vector<std::int32_t> selection;
  for (int i = 0; i < k; ++i) selection.push_back(i);
  std::vector<SubsetFit> fits;
  do {
    fits.push_back(FitSelection(data, selection, mode, fraction));
  } while (tarnix::NextCombination(selection, static_cast<int>(data.columns.size())) == 1);
  return fits;
}

SearchCall ForecastCall(const Data& data, int k, double mode, double fraction) {
  SearchCall c;
  c.arrays[kInput] = VariantColumns(data.columns);
  c.arrays[kTargets] = Array::Variants(Numbers(data.targets));
  c.arrays[kWeights] = Markers(static_cast<ULONG>(k + 1), Variant::Str(L"old"));
  c.arrays[kForecasts] = Markers(static_cast<ULONG>(data.targets.size()), Variant::Str(L"old"));
  c.arrays[kColumns] = Markers(static_cast<ULONG>(k), Variant::I2(-1));
  c.count = k;
  c.value = mode;
  c.checkpc = fraction;
  return c;
}

SAFEARRAY** SearchCall::Slot(Role role) {
  return nullSlot[role] ? nullptr : arrays[static_cast<std::size_t>(source[role])].slot();
}

SearchCall SearchCall::Copy() const {
  SearchCall copy;
  copy.source = source;
  copy.nullSlot = nullSlot;
  copy.count = count;
  copy.value = value;
  copy.checkpc = checkpc;
  for (std::size_t i = 0; i < arrays.size(); ++i) copy.arrays[i] = arrays[i].Copy();
  return copy;
}

CallResult ResultOf(const SearchCall& call, HRESULT hr, int count, double value, double checkpc) {
  CallResult r;
  r.hr = hr;
  r.count = count;
  r.value = value;
  r.checkpc = checkpc;
  for (int role = 0; role < kRoles; ++role) r.cells[role] = call[static_cast<Role>(role)].Cells();
  return r;
}

CallResult CallCreateForecastMatrix(const MethodTable& methods, SearchCall& call) {
  int count = call.count;
  double rMax = call.value, checkpc = call.checkpc;
  const HRESULT hr =
      methods.createForecastMatrix(call.Slot(kInput), call.Slot(kTargets), call.Slot(kWeights),
                                   &count, &rMax, call.Slot(kForecasts), call.Slot(kColumns),
                                   &checkpc);
  return ResultOf(call, hr, count, rMax, checkpc);
}

CallResult CallComputeMatrixEx(const MethodTable& methods, SearchCall& call) {
  int count = call.count;
  double r2 = call.value;
  const HRESULT hr = methods.computeMatrixEx(call.Slot(kInput), call.Slot(kTargets),
                                             call.Slot(kWeights), &count, &r2,
                                             call.Slot(kForecasts));
  return ResultOf(call, hr, count, r2, call.checkpc);
}

CallResult LiteralCreateForecastMatrix(const SearchCall& original) {
  SearchCall call = original.Copy();
  return LiteralCreateForecastMatrixInPlace(call);
}

CallResult LiteralCreateForecastMatrixInPlace(SearchCall& call) {
  tarnix::MatrixMembers object;
  tarnix::SearchMembers members{object.m_checkValue, object.m_scoreMode, object.m_weightList};
  double rMax = tarnix::BeginSearch(members, call.value);
  double checkpc = call.checkpc;
  tarnix::SearchArrayArguments arguments;
  arguments.input = call[kInput].get();
  arguments.targets = call[kTargets].get();
  arguments.weights = call[kWeights].get();
  arguments.forecasts = call[kForecasts].get();
  arguments.columns = call[kColumns].get();
  EXPECT_TRUE(tarnix::HasDimensions(arguments.input, 2));
  {
    const tarnix::SearchArrays described(arguments);
    tarnix::CallerArrays access(described);
    const auto n = static_cast<std::int32_t>(tarnix::ExtentOf(arguments.input, 0).count);
    const auto N = static_cast<std::int32_t>(tarnix::ExtentOf(arguments.input, 1).count);
    const tarnix::SearchOutcome out =
        tarnix::LiteralSearch(members, access, n, N, call.count, call.checkpc);
    rMax = out.rMax;
    if (out.completed) checkpc = out.checkValue;
  }
  return ResultOf(call, S_OK, call.count, rMax, checkpc);
}

std::uint64_t Bits(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

namespace {

// A NaN's sign and payload say which of the NaNs met in a sum came first, which is the
// compiler's choice of operand order; every NaN compares equal to every other.
bool IsNaNCell(const std::string& cell) {
  if (cell.size() != 19 || cell.compare(0, 3, "R8 ") != 0) return false;
  const std::uint64_t bits = std::stoull(cell.substr(3), nullptr, 16);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d != d;
}

std::vector<std::string> NaNsAlike(std::vector<std::string> cells) {
  for (std::string& c : cells)
    if (IsNaNCell(c)) c = "R8 NaN";
  return cells;
}

bool SameDouble(double a, double b) { return Bits(a) == Bits(b) || (a != a && b != b); }

void ExpectSame(const CallResult& got, const CallResult& want, const std::string& context,
                int firstRole) {
  EXPECT_EQ(got.hr, want.hr) << context;
  EXPECT_EQ(got.count, want.count) << context;
  EXPECT_TRUE(SameDouble(got.value, want.value))
      << context << ": " << got.value << " instead of " << want.value;
  EXPECT_TRUE(SameDouble(got.checkpc, want.checkpc))
      << context << ": checkpc " << got.checkpc << " instead of " << want.checkpc;
  static const char* const names[kRoles] = {"input", "targets", "weights", "forecasts",
                                            "column numbers"};
  for (int role = firstRole; role < kRoles; ++role) {
    EXPECT_EQ(NaNsAlike(got.cells[role]), NaNsAlike(want.cells[role])) << context << ": " << names[role];
  }
}

}  // namespace

void ExpectSameResult(const CallResult& got, const CallResult& want, const std::string& context) {
  ExpectSame(got, want, context, kInput);
}

void ExpectSameOutputs(const CallResult& got, const CallResult& want, const std::string& context) {
  ExpectSame(got, want, context, kWeights);
}

}  // namespace tarnix_test
