// What a best-subset search leaves for the caller's scalars once its stores are done.
#pragma once

namespace tarnix {

struct SearchOutcome {
  // The value for rMax: the best score; the starting score when fits ran but none beat it;
  // −9.0 when no selection could be fitted; −5.0 when the search failed part way.
  double rMax = 0.0;
  // False when the search failed (rMax −5.0): col_nums and checkpc are then not written.
  bool completed = false;
  // The value for checkpc when completed: members.checkValue at the end of the search.
  double checkValue = 0.0;
};

constexpr double kSearchFailed = -5.0;
constexpr double kNothingFitted = -9.0;

}  // namespace tarnix
