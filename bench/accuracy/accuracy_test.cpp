// The accuracy benchmark's own arithmetic: the reference files read as published, the
// LRE measure, the QR route, the engine adaptor and the change of columns and back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "accuracy_measure.h"
#include "column_change.h"
#include "householder_qr.h"
#include "log_relative_error.h"
#include "reference_data.h"

namespace tarnix {
namespace accuracy {
namespace {

ReferenceData Load(const std::string& name) {
  ReferenceData data;
  std::string error;
  EXPECT_TRUE(LoadReferenceData(std::string(TARNIX_ACCURACY_DATA) + "/" + name + ".dat", data, error))
      << error;
  return data;
}

// Counts and a few values as the NIST listings print them.
struct Listing {
  const char* name;
  int observations, parameters;
  double firstY, firstX, lastY;
  int certifiedIndex;
  double certified, rSquared;
};

TEST(ReferenceData, EveryFileReadsAsPublished) {
  const Listing listings[] = {
      {"Norris", 36, 2, 0.1, 0.2, 0.2, 1, 1.00211681802045, 0.999993745883712},
      {"Pontius", 40, 3, 0.11019, 150000, 2.16829, 2, -0.316081871345029E-14, 0.999999900178537},
      {"Longley", 16, 7, 60323, 83.0, 70551, 6, 1829.15146461355, 0.995479004577296},
      {"Filip", 82, 11, 0.8116, -6.860120914, 0.9228, 8, -0.670191154593408E-01, 0.996727416185620},
      {"Wampler1", 21, 6, 1, 0, 3368421, 5, 1.0, 1.0},
      {"Wampler2", 21, 6, 1.0, 0, 63.0, 5, 0.100000000000000E-04, 1.0},
      {"Wampler3", 21, 6, 760, 0, 3369180, 0, 1.0, 0.999995559025820},
      {"Wampler4", 21, 6, 75901, 0, 3444321, 3, 1.0, 0.957478440825662},
      {"Wampler5", 21, 6, 7590001, 0, 10958421, 4, 1.0, 0.224668921574940E-02},
  };
  ASSERT_EQ(ReferenceDataNames().size(), sizeof listings / sizeof listings[0]);
  for (const Listing& l : listings) {
    SCOPED_TRACE(l.name);
    const ReferenceData d = Load(l.name);
    EXPECT_EQ(d.name, l.name);
    ASSERT_EQ(static_cast<int>(d.y.size()), l.observations);
    ASSERT_EQ(d.Parameters(), l.parameters);
    EXPECT_EQ(d.polynomial, std::string(l.name) != "Longley");
    EXPECT_EQ(d.y.front(), l.firstY);
    EXPECT_EQ(d.x.front()[0], l.firstX);
    EXPECT_EQ(d.y.back(), l.lastY);
    EXPECT_EQ(d.estimate[static_cast<std::size_t>(l.certifiedIndex)], l.certified);
    EXPECT_EQ(d.rSquared, l.rSquared);
  }
}

TEST(ReferenceData, RejectsTextThatDisagreesWithItself) {
  const std::string head = "name T\nmodel polynomial 1\nobservations 2\n";
  const std::string fit = "estimate B0 1 0\nestimate B1 2 0\nresidual_sd 0\nr_squared 1\n";
  const struct {
    std::string text, reason;
  } cases[] = {
      {head + fit + "data y x\n3 1\n", "announces 2 observations and holds 1"},
      {head + fit + "data y x\n3 1\n5 2 7\n", "expected y and 1 predictor values"},
      {head + fit + "data y x\n3 1\n5 two\n", "not a number"},
      {head + "estimate B0 1 0\nresidual_sd 0\nr_squared 1\ndata y x\n3 1\n5 2\n",
       "2 parameters, the file certifies 1"},
      {head + "estimate B1 2 0\nestimate B0 1 0\nresidual_sd 0\nr_squared 1\ndata y x\n",
       "cannot read"},
      {head + fit, "incomplete"},
      {"name T\nobservations 0\ndata y\n", "data before the model"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    ReferenceData d;
    std::string error;
    EXPECT_FALSE(ParseReferenceData(in, d, error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::istringstream good(head + fit + "data y x\r\n3 1\r\n5 2\r\n");
  ReferenceData d;
  std::string error;
  EXPECT_TRUE(ParseReferenceData(good, d, error)) << error;
}

TEST(LogRelativeError, Table) {
  const double nan = std::nan("");
  const struct {
    double computed, certified, lre;
  } cases[] = {
      {1.0, 1.0, 15.0},                   // exact: capped
      {1.001, 1.0, 3.0},                  // three digits
      {-1.001, -1.0, 3.0},
      {1.0 + 1e-14, 1.0, 14.0},
      {1.0 + 1e-17, 1.0, 15.0},           // rounds to 1.0
      {0.0005, 0.0, -std::log10(0.0005)},  // certified 0: absolute error
      {1.5, 1.0, 0.0},                    // not even the first digit
      {-1.0, 1.0, 0.0},
      {nan, 1.0, 0.0},
      {INFINITY, 1.0, 0.0},
  };
  for (const auto& c : cases) EXPECT_NEAR(LogRelativeError(c.computed, c.certified), c.lre, 1e-3) << c.computed;
  EXPECT_NEAR(MinLogRelativeError({1.0, 1.001, 1.00001}, {1.0, 1.0, 1.0}), 3.0, 1e-6);
  EXPECT_EQ(MinLogRelativeError({1.0}, {1.0, 2.0}), 0.0);
}

TEST(HouseholderQr, SolvesAnExactSystemAndRefusesDependentColumns) {
  const std::vector<double> x = {0, 1, 2, 3, 4};
  std::vector<double> ones(5, 1.0), sq(5), y(5);
  for (int i = 0; i < 5; ++i) {
    sq[i] = x[i] * x[i];
    y[i] = 2.0 + 3.0 * x[i] - sq[i];
  }
  std::vector<double> b;
  ASSERT_TRUE(SolveByHouseholderQr({ones, x, sq}, y, b));
  EXPECT_GE(MinLogRelativeError(b, {2.0, 3.0, -1.0}), 14.0);

  std::vector<double> twice(5);
  for (int i = 0; i < 5; ++i) twice[i] = 2.0 * x[i];
  EXPECT_FALSE(SolveByHouseholderQr({ones, x, twice}, y, b));
  EXPECT_FALSE(SolveByHouseholderQr({ones, x, sq}, {1.0, 2.0}, b));  // fewer rows than columns
}

// Householder QR in double is known to reach about twelve digits on Norris and about
// eleven on Longley; fewer means the route (or the data) is broken.
TEST(HouseholderQr, ReachesTheKnownDigitsOnNorrisAndLongley) {
  const ReferenceData norris = Load("Norris");
  for (const ColumnChange& change : ColumnChangesFor(norris)) {
    SCOPED_TRACE(change.label);
    const Measurement m = Measure(norris, change);
    ASSERT_TRUE(m.qr.solved);
    EXPECT_GE(m.qr.lre, 12.0);
  }
  const Measurement longley = Measure(Load("Longley"), Unchanged(Load("Longley")));
  ASSERT_TRUE(longley.qr.solved);
  EXPECT_GE(longley.qr.lre, 10.0);
}

// The adaptor hands the engine its columns as observations × inputs: an exact two-input
// system comes back with its weights, intercept first, and the fit ratio of an exact fit
// (1) is not kept, as the component does.
TEST(EngineRoute, PassesColumnsAsObservationsTimesInputs) {
  const std::vector<double> a = {1, 2, 3, 4, 5}, c = {2, 1, 4, 3, 7};
  std::vector<double> y(5);
  for (int i = 0; i < 5; ++i) y[i] = 1.0 + 2.0 * a[i] + 3.0 * c[i];
  double ratio = -1.0;
  const RouteResult r = FitByEngine({a, c}, y, ratio);
  ASSERT_TRUE(r.solved);
  ASSERT_EQ(r.weights.size(), 3u);
  EXPECT_GE(MinLogRelativeError(r.weights, {1.0, 2.0, 3.0}), 10.0);

  y[4] += 1.0;  // no longer exact: the ratio is kept, below 1
  const RouteResult noisy = FitByEngine({a, c}, y, ratio);
  ASSERT_TRUE(noisy.solved);
  EXPECT_GT(ratio, 0.9);
  EXPECT_LT(ratio, 1.0);

  EXPECT_FALSE(FitByEngine({a, a}, y, ratio).solved);  // singular normal matrix
}

// What the README tells callers: rescaling the columns by powers of two changes no bit
// of the weights the engine computes (carried back to the published columns), so
// rescaling cannot buy digits; a shift can.
TEST(EngineRoute, ScalingByPowersOfTwoChangesNoBit) {
  for (const char* name : {"Longley", "Wampler4"}) {
    SCOPED_TRACE(name);
    const ReferenceData d = Load(name);
    ColumnChange scaled = Unchanged(d);
    for (double& s : scaled.scale) s = 1024.0;
    scaled.targetScale = 0.125;
    const Measurement plain = Measure(d, Unchanged(d)), other = Measure(d, scaled);
    ASSERT_TRUE(plain.engine.solved && other.engine.solved);
    EXPECT_EQ(plain.engine.weights, other.engine.weights);
    EXPECT_EQ(plain.ratio, other.ratio);
  }
}

TEST(ColumnChange, PolynomialDesignTakesPowersOfTheChangedX) {
  const ReferenceData w = Load("Wampler1");
  ColumnChange change = Unchanged(w);
  change.shift[0] = 10.0;
  change.scale[0] = 2.0;
  std::vector<std::vector<double>> design;
  std::vector<double> target;
  BuildDesign(w, change, design, target);
  ASSERT_EQ(design.size(), 5u);
  EXPECT_EQ(design[0][0], -5.0);    // (0 − 10) / 2
  EXPECT_EQ(design[2][0], -125.0);  // its cube
  EXPECT_EQ(design[4][20], 3125.0);
  EXPECT_EQ(target, w.y);
}

// A model in changed columns and its coefficients carried back give the same value at
// any point, for polynomial and linear models, with a scaled target too.
TEST(ColumnChange, CarriedBackCoefficientsDescribeTheSameModel) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> u(-2.0, 2.0);

  ReferenceData poly;
  poly.polynomial = true;
  poly.degree = 5;
  poly.x = {{1.0}};
  ColumnChange pc = Unchanged(poly);
  pc.shift[0] = 10.5;
  pc.scale[0] = 3.0;
  std::vector<double> changed(6);
  for (double& v : changed) v = u(random);
  const std::vector<double> back = ToPublishedBasis(poly, pc, changed);
  for (double x : {0.0, 7.25, 10.5, 13.0, 20.0}) {
    long double a = 0, b = 0, t = (x - pc.shift[0]) / pc.scale[0];
    for (int k = 5; k >= 0; --k) {
      a = a * t + changed[k];
      b = b * x + back[k];
    }
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 1e-9 * (1 + std::fabs(static_cast<double>(a))))
        << x;
  }

  ReferenceData lin;
  lin.x = {{0.0, 0.0, 0.0}};
  ColumnChange lc = Unchanged(lin);
  lc.shift = {1954.5, 100.0, -3.0};
  lc.scale = {10.0, 1000.0, 1.0};
  lc.targetScale = 1000.0;
  std::vector<double> lchanged(4);
  for (double& v : lchanged) v = u(random);
  const std::vector<double> lback = ToPublishedBasis(lin, lc, lchanged);
  const std::vector<std::vector<double>> points = {{1947, 234289, 1}, {1962, 554894, -7}, {0, 0, 0}};
  for (const auto& p : points) {
    long double a = lchanged[0], b = lback[0];
    for (int j = 0; j < 3; ++j) {
      a += lchanged[j + 1] * ((p[j] - lc.shift[j]) / lc.scale[j]);
      b += lback[j + 1] * p[j];
    }
    a *= lc.targetScale;
    EXPECT_NEAR(static_cast<double>(a), static_cast<double>(b), 1e-9 * (1 + std::fabs(static_cast<double>(a))));
  }
}

}  // namespace
}  // namespace accuracy
}  // namespace tarnix
