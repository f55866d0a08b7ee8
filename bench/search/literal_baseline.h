// The baseline that the fast search is measured against: the search one selection at a
// time as the legacy design ran it. Every selection re-reads its k × N elements and its
// N targets through the array access, forms each entry of its normal equations with a
// loop of its own, and inverts the normal matrix by the factorial cofactor expansion.
#pragma once

#include <cstdint>

#include "search/method_arrays.h"
#include "search/search_members.h"
#include "search/search_outcome.h"

namespace tarnix::bench {

SearchOutcome LiteralBaselineSearch(SearchMembers& members, MethodArrays& arrays, std::int32_t n,
                                    std::int32_t N, std::int32_t k, double fraction);

}  // namespace tarnix::bench
