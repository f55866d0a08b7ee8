// Least squares by Householder QR in double: the comparison route of the accuracy
// benchmark, independent of the engine.
#pragma once

#include <vector>

namespace tarnix {
namespace accuracy {

// Minimises |y − A·b| for A given by its columns (columns[j][i], every column as long as
// y; include a column of ones for an intercept). Writes b (one value per column) and
// returns true; false when what is left of a column once the columns before it are taken
// out is within rounding (n·ε) of the column's own length: dependent columns.
bool SolveByHouseholderQr(std::vector<std::vector<double>> columns, std::vector<double> y,
                          std::vector<double>& b);

}  // namespace accuracy
}  // namespace tarnix
