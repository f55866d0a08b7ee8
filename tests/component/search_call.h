// One call of CreateForecastMatrix or ComputeMatrixEx as a test makes it: the caller's
// arrays (any of which may stand in more than one role, as when a caller passes the same
// array twice), its scalars, and everything the call leaves behind, element by element.
// The same call can be made through any route of a MethodTable, or by the literal search
// of the search library in this process, over copies of the arrays.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "method_table.h"
#include "safe_arrays.h"

namespace tarnix_test {

// The array roles of CreateForecastMatrix in argument order; ComputeMatrixEx takes the
// first four.
enum Role { kInput, kTargets, kWeights, kForecasts, kColumns, kRoles };

// Values as a script's array holds them: VARIANTs of doubles.
std::vector<Variant> Numbers(const std::vector<double>& values);
// A table of VARIANT doubles from its columns: columns[col][obs] is element (col, obs).
Array VariantColumns(const std::vector<std::vector<double>>& columns, LONG lowerFirst = 0,
                     LONG lowerSecond = 0);
// A VARIANT vector whose elements all hold `marker`, to show what a call wrote.
Array Markers(ULONG count, const Variant& marker, LONG lower = 0);

// A problem of n candidate columns over N observations, uniform in [−10, 10) from a
// fixed generator; targets = 1 + Σ weight × column over `terms` + noise uniform in
// [−noise, noise).
struct Data {
  std::vector<std::vector<double>> columns;  // columns[col][obs]
  std::vector<double> targets;
};
Data Linear(int n, int N, const std::vector<std::pair<int, double>>& terms, double noise,
            std::uint64_t seed);

// The fit of one selection as the search's subset fit makes it, in this process.
struct SubsetFit {
  std::vector<std::int32_t> selection;
  int result = 0;  // 1 fitted, 0 refused or singular
  double score = 0.0;
  std::vector<double> weights;
  std::vector<double> forecasts;
};
SubsetFit FitSelection(const Data& data, const std::vector<std::int32_t>& selection, double mode,
                       double fraction);
// Every selection of k columns in visit order.
std::vector<SubsetFit> FitEverySelection(const Data& data, int k, double mode, double fraction);

struct SearchCall {
  std::array<Array, kRoles> arrays;
  // The array that each role is given: role r passes arrays[source[r]].
  std::array<int, kRoles> source = {kInput, kTargets, kWeights, kForecasts, kColumns};
  // Roles whose argument is a null pointer instead of a pointer to an array slot.
  std::array<bool, kRoles> nullSlot = {false, false, false, false, false};
  int count = 2;         // pCount: k for CreateForecastMatrix
  double value = 0.0;    // rMax (the score mode) or r2 on entry
  double checkpc = 1.0;  // the fit fraction on entry

  Array& operator[](Role role) { return arrays[static_cast<std::size_t>(source[role])]; }
  const Array& operator[](Role role) const { return arrays[static_cast<std::size_t>(source[role])]; }
  SAFEARRAY** Slot(Role role);
  // Passes the array of role `from` in role `to` as well (the same SAFEARRAY).
  void Share(Role to, Role from) { source[to] = source[from]; }

  // A deep copy: copies of the arrays that keep the sharing between roles.
  SearchCall Copy() const;
};

// A CreateForecastMatrix call over VARIANT arrays as a script passes them: the outputs hold
// markers (weights and forecasts the string "old", column numbers the 16-bit −1).
SearchCall ForecastCall(const Data& data, int k, double mode, double fraction);

// Everything a call left behind.
struct CallResult {
  HRESULT hr = E_UNEXPECTED;
  int count = 0;
  double value = 0.0;
  double checkpc = 0.0;
  std::array<std::vector<std::string>, kRoles> cells;  // Array::Cells of every role
};

CallResult ResultOf(const SearchCall& call, HRESULT hr, int count, double value, double checkpc);

// Makes the call on `call`'s own arrays.
CallResult CallCreateForecastMatrix(const MethodTable& methods, SearchCall& call);
CallResult CallComputeMatrixEx(const MethodTable& methods, SearchCall& call);

// What the one-selection-at-a-time search leaves when run in this process over copies of
// the call's arrays (tarnix::LiteralSearch over tarnix::CallerArrays, after the mode is
// taken from rMax); the arrays must pass the shape checks.
CallResult LiteralCreateForecastMatrix(const SearchCall& call);
// The same over the call's own arrays, for arrays that a copy could not reproduce (two
// descriptors over one block of data).
CallResult LiteralCreateForecastMatrixInPlace(SearchCall& call);

// Bit-for-bit comparison of two results: result code, scalars and every element of every
// array with its VARTYPE. NaNs are alike whatever their sign and payload.
void ExpectSameResult(const CallResult& got, const CallResult& want, const std::string& context);
// The same for the outputs only: scalars, weights, forecasts and column numbers.
void ExpectSameOutputs(const CallResult& got, const CallResult& want, const std::string& context);

std::uint64_t Bits(double value);

}  // namespace tarnix_test
