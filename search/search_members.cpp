#include "search/search_members.h"

#include <limits>

namespace tarnix {

std::int32_t ScoreModeFromDouble(double value) {
  // Every double strictly between these two truncates into the 32-bit range.
  if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
  return std::numeric_limits<std::int32_t>::min();
}

bool LowerScoreIsBetter(std::int32_t mode) {
  return mode == kScoreMeanAbsoluteError || mode == kScoreSumAbsoluteError;
}

double StartingScore(std::int32_t mode) {
  return LowerScoreIsBetter(mode) ? kLowestScoreStart : kHighestScoreStart;
}

double BeginSearch(SearchMembers& members, double rMaxOnEntry) {
  members.scoreMode = ScoreModeFromDouble(rMaxOnEntry);
  return StartingScore(members.scoreMode);
}

}  // namespace tarnix
