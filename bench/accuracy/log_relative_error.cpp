#include "log_relative_error.h"

#include <algorithm>
#include <cmath>

namespace tarnix {
namespace accuracy {

double LogRelativeError(double computed, double certified) {
  if (!std::isfinite(computed)) return 0.0;
  const double error = certified != 0.0 ? std::fabs(computed - certified) / std::fabs(certified)
                                        : std::fabs(computed);
  if (error == 0.0) return kMaxLre;
  const double lre = -std::log10(error);
  if (!(lre >= 1.0)) return 0.0;
  return std::min(lre, kMaxLre);
}

double MinLogRelativeError(const std::vector<double>& computed, const std::vector<double>& certified) {
  if (computed.empty() || computed.size() != certified.size()) return 0.0;
  double worst = kMaxLre;
  for (std::size_t i = 0; i < computed.size(); ++i)
    worst = std::min(worst, LogRelativeError(computed[i], certified[i]));
  return worst;
}

}  // namespace accuracy
}  // namespace tarnix
