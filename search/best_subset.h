// The best-subset search as the component calls it: the portable part of
// CreateForecastMatrix after its shape checks.
//
//   SearchMembers members{self.m_checkValue, self.m_scoreMode, self.m_weightList};
//   const double fraction = *checkpc;
//   *rMax = BeginSearch(members, *rMax);
//   ... shape checks, each failure: *rMax = its code, return S_OK ...
//   const SearchOutcome out = CreateForecastSearch(members, arrays, n, N, *pCount, fraction,
//                                                  route);
//   *rMax = out.rMax;
//   if (out.completed) *checkpc = out.checkValue;
#pragma once

#include <cstdint>

#include "search/fast_search.h"
#include "search/literal_search.h"
#include "search/method_arrays.h"
#include "search/search_members.h"
#include "search/search_outcome.h"
#include "search/search_table.h"

namespace tarnix {

enum class SearchRoute {
  // Read the table once, search fast, then store. Right whenever no store can change a
  // later read: the target array shares no storage with the weight or forecast arrays.
  kFast,
  // One selection at a time, reading and storing as it goes: for arrays that alias.
  kLiteral,
};

// Runs the search over the caller's arrays (n candidate columns, N observations,
// selections of k) by the given route and makes its stores; both routes leave the same.
SearchOutcome CreateForecastSearch(SearchMembers& members, MethodArrays& arrays, std::int32_t n,
                                   std::int32_t N, std::int32_t k, double fraction,
                                   SearchRoute route, const SearchOptions& options = {});

}  // namespace tarnix
