// The standard bounds of rounded arithmetic that the search's proven bounds are written in
// (docs/search/rounding.md): u = 2⁻⁵³, the unit roundoff of a double; γ(j) = j·u/(1 − j·u),
// which bounds the relative error of j successive roundings; and kSlack, the factor that
// each error term the bounds evaluate in double is multiplied by to cover the rounding of
// its own evaluation.
#pragma once

namespace tarnix::kernels {

constexpr double kUnit = 0x1p-53;

constexpr double Gamma(double j) { return j * kUnit / (1.0 - j * kUnit); }

// Past the relative bounds: the absolute error of a product whose result underflows is at
// most 2⁻¹⁰⁷⁵, here rounded up to the smallest double; sums and differences that underflow
// are exact.
constexpr double kTiny = 0x1p-1074;

// The most roundings between an error term's exact value and the one computed: the longest
// evaluation is a sum over the p² entries of a matrix of at most 2,047 + 1 rows (the sums
// over all columns are at most 2²² doubles), a few hundred steps after it.
constexpr double kMostRoundings = 0x1p23;

// A computed error term is at least (1 − γ(kMostRoundings)) times its exact value, so this
// factor puts it back above it (with room for std::pow, which need not round correctly).
constexpr double kSlack = 1.001;
static_assert(kSlack * (1.0 - Gamma(kMostRoundings)) > 1.0 + 1e-4, "kSlack covers the roundings it is written for");

}  // namespace tarnix::kernels
