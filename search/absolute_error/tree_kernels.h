// The inner loops of the walk over every selection (tree.cpp), each in two builds:
// plain, and with the wider vector instructions where the processor has them (chosen
// once, at run time). Both give the same roundings lane by lane: no fused multiply-add, no
// reordered sums, only the operations written.
#pragma once

#include <cstddef>

namespace tarnix::absolute_error {

// A node's child with its column c eliminated (r × r sums, upper triangle, row-major):
// ratio[a] = M[c][c + 1 + a]·inv for the r2 = r − c − 1 later columns, the child's
// r2 × r2 upper triangle out[a][b] = M[c+1+a][c+1+b] − ratio[a]·M[c][c+1+b] (b ≥ a) and
// its diagonal dg.
void ChildSums(const double* M, std::size_t r, std::size_t c, double inv, double* ratio, double* out, double* dg);

// rows entries: out[q × r2 + a] = src[q × r + c + 1 + a] − ratio[a]·src[q × r + c], for
// q < rows.
void ChildEntries(const double* src, std::size_t r, std::size_t c, const double* ratio, std::size_t rows,
                  double* out);

// The leaves of a child against the first plane: with the pivot's row `row`, the later
// columns' diagonal `dg`, target entries `tv` and plane entries `pv`, and the pivot's own
// target and plane entries tvC and pc (inv = 1/pivot, tp the child's target against the
// plane): fa = row·inv, d = dg − fa·row, entry = tp − ((tv − fa·tvC)/d)·(pv − fa·pc).
// Returns how many entries are not above `cut`; `bad` counts the d not above 0.
std::size_t LeafCount(const double* row, const double* dg, const double* tv, const double* pv, double inv,
                      double tvC, double pc, double tp, double cut, std::size_t count, std::size_t& bad);

// LeafCount for every child c < children of a node (r × r sums M with diagonal dg, target
// entries tv, first plane's entries pv, the target against the plane tp): the child's
// pivot M[c][c], tvC = tv[c], pc = pv[c], inv = 1/pivot, its tp − (tvC/pivot)·pc, the
// leaves a in (c, r). Writes alive[c]; false when a pivot or a d is not above 0.
bool NodeLeafCounts(const double* M, const double* dg, const double* tv, const double* pv, std::size_t r,
                    std::size_t children, double tp, double cut, std::size_t* alive);

}  // namespace tarnix::absolute_error
