// The Matrix object's state that the best-subset search reads and writes, and the rules of
// the score modes: which score a search starts from and which of two scores is better.
#pragma once

#include <cstdint>
#include <vector>

namespace tarnix {

// Views of the object's members for the duration of one call; the component binds them to
// its own m_checkValue, m_scoreMode and m_weightList.
struct SearchMembers {
  double& checkValue;               // 0.0 after every subset fit whose solve succeeded
  std::int32_t& scoreMode;          // read by every subset fit
  std::vector<double>& weightList;  // emptied by every subset fit
};

// Score modes: 0 fit ratio, 1 mean absolute error, 2 mean absolute percentage error,
// 3 and 4 sum of absolute errors. Any other value scores every fit −0.1.
constexpr std::int32_t kScoreFitRatio = 0;
constexpr std::int32_t kScoreMeanAbsoluteError = 1;
constexpr std::int32_t kScoreMeanPercentError = 2;
constexpr std::int32_t kScoreSumAbsoluteError = 3;
constexpr std::int32_t kScoreSumAbsoluteErrorHigh = 4;

// The score that no fit produced (an undefined measure, a refused or failed fit).
constexpr double kNoScore = -0.1;

// The score mode that a caller's double selects: truncated toward zero. A value that is
// not a number or lies outside the 32-bit range gives INT32_MIN, an unknown mode.
std::int32_t ScoreModeFromDouble(double value);

// Modes 1 and 3 keep the lowest score and start from kLowestScoreStart; all others keep
// the highest and start from kHighestScoreStart.
constexpr double kLowestScoreStart = 1000000.0;
constexpr double kHighestScoreStart = 0.0;
bool LowerScoreIsBetter(std::int32_t mode);
double StartingScore(std::int32_t mode);

// Strict comparison in the mode's direction. In modes 1 and 3 a score is better unless it
// is ≥ best, so a score that is not a number counts as better; elsewhere only score > best.
inline bool IsBetterScore(std::int32_t mode, double score, double best) {
  return LowerScoreIsBetter(mode) ? !(score >= best) : score > best;
}

// The first step of a search call: sets the member score mode from the caller's rMax and
// returns the starting score that rMax holds from then on.
double BeginSearch(SearchMembers& members, double rMaxOnEntry);

}  // namespace tarnix
