// The best-subset search as the component calls it: the portable part of
// CreateForecastMatrix after its shape checks (component/search_methods.cpp):
//
//   const double fraction = *checkpc;
//   SearchMembers members{self.m_checkValue, self.m_scoreMode, self.m_weightList};
//   *rMax = BeginSearch(members, *rMax);
//   ... shape checks, each failure: *rMax = its code (search_outcome.h), return S_OK ...
//   ... table counts n, N beyond the limit: *rMax = kSearchFailed, return S_OK ...
//   const SearchRoute route = arrays.StoresCanChangeReads() ? SearchRoute::kLiteral
//                                                           : SearchRoute::kFast;
//   SearchOptions options;
//   options.threads = <processors the process may use>;
//   const SearchOutcome out = CreateForecastSearch(members, arrays, n, N, *pCount, fraction,
//                                                  route, options);
//   *rMax = out.rMax;
//   if (out.completed) *checkpc = out.checkValue;
//   (a raised error anywhere: *rMax = kSearchFailed; out.outOfMemory or a raised
//    std::bad_alloc: the error object says that memory ran out)
#pragma once

#include <cstdint>

#include "search/fast_search.h"
#include "search/literal_search.h"
#include "search/method_arrays.h"
#include "search/search_members.h"
#include "search/search_outcome.h"
#include "search/plan/search_table.h"

namespace tarnix {

enum class SearchRoute {
  // Read the table once, search fast, then store. Right whenever no store can change a
  // later read: the target array shares no storage with the weight or forecast arrays
  // (the input table is two-dimensional, so no vector store reaches it, and the column
  // numbers are stored after the last read).
  kFast,
  // One selection at a time, reading and storing as it goes: for a target array that is
  // also the weight or the forecast array.
  kLiteral,
};

// Runs the search over the caller's arrays (n candidate columns, N observations,
// selections of k) by the given route and makes its stores; both routes leave the same.
// Never throws: exhausted memory gives −5.0 with outOfMemory set, any other raised error
// −5.0.
// The fast route reads the table through the element access, every element once; a
// caller that can convert the table faster (directly from the array's data) builds the
// SearchTable itself and calls FastSearch and StoreSearchResult instead.
SearchOutcome CreateForecastSearch(SearchMembers& members, MethodArrays& arrays, std::int32_t n,
                                   std::int32_t N, std::int32_t k, double fraction,
                                   SearchRoute route, const SearchOptions& options = {});

}  // namespace tarnix
