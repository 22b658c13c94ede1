// The damped least-squares minimiser against problems whose minimum is known in closed form:
// a zero-residual valley, a straight-line fit with residuals left (the normal equations), an
// exponential decay; an undetermined combination; the bound on one step.
#include "outside/noxbrill/levenberg_marquardt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using mirvo::noxbrill::LevenbergMarquardt;
using mirvo::noxbrill::LmOptions;
using mirvo::noxbrill::LmResult;
using mirvo::noxbrill::LmStatus;
using mirvo::noxbrill::ResidualFunction;

// Points of a straight line with deliberate misfits, and its least-squares line from the normal
// equations written out by hand (the independent oracle).
const std::vector<double> kT{0, 1, 2, 3, 4, 5};
const std::vector<double> kY{1.1, 2.9, 5.2, 6.8, 9.3, 10.7};

std::vector<double> LineByNormalEquations() {
  double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
  for (std::size_t i = 0; i < kT.size(); ++i) {
    n += 1;
    st += kT[i];
    sy += kY[i];
    stt += kT[i] * kT[i];
    sty += kT[i] * kY[i];
  }
  const double b = (n * sty - st * sy) / (n * stt - st * st);
  return {(sy - b * st) / n, b};
}

struct KnownMinimum {
  std::string name;
  std::size_t residualCount;
  ResidualFunction residuals;
  std::vector<double> start;
  std::vector<double> expected;
  double tolerance;
};

void PrintTo(const KnownMinimum& c, std::ostream* os) { *os << c.name; }

std::vector<KnownMinimum> KnownMinima() {
  return {
      {"RosenbrockValley",
       2,
       [](std::span<const double> p, std::span<double> r) {
         r[0] = 10 * (p[1] - p[0] * p[0]);
         r[1] = 1 - p[0];
         return true;
       },
       {-1.2, 1.0},
       {1.0, 1.0},
       1e-10},
      {"StraightLineWithMisfits",
       kT.size(),
       [](std::span<const double> p, std::span<double> r) {
         for (std::size_t i = 0; i < kT.size(); ++i) r[i] = p[0] + p[1] * kT[i] - kY[i];
         return true;
       },
       // With residuals left at the minimum, the rounding of the difference quotients moves the
       // stationary point by about 1e-10 here.
       {0.0, 0.0},
       LineByNormalEquations(),
       1e-9},
      {"ExponentialDecay",
       8,
       [](std::span<const double> p, std::span<double> r) {
         for (int i = 0; i < 8; ++i) r[i] = p[0] * std::exp(-p[1] * i) - 3.0 * std::exp(-0.4 * i);
         return true;
       },
       {1.0, 1.0},
       {3.0, 0.4},
       1e-10},
  };
}

class LevenbergMarquardtMinimum : public ::testing::TestWithParam<KnownMinimum> {};

TEST_P(LevenbergMarquardtMinimum, ReachesTheKnownMinimum) {
  const KnownMinimum& c = GetParam();
  const LmResult fit = LevenbergMarquardt(c.residuals, c.residualCount, c.start, LmOptions{});
  EXPECT_EQ(fit.Status, LmStatus::Converged);
  ASSERT_EQ(fit.Parameters.size(), c.expected.size());
  for (std::size_t j = 0; j < c.expected.size(); ++j) EXPECT_NEAR(fit.Parameters[j], c.expected[j], c.tolerance) << j;
  // The reported cost is the sum of squares at the reported point.
  std::vector<double> r(c.residualCount);
  c.residuals(fit.Parameters, r);
  double cost = 0;
  for (double x : r) cost += x * x;
  EXPECT_DOUBLE_EQ(fit.Cost, cost);
}

INSTANTIATE_TEST_SUITE_P(Cases, LevenbergMarquardtMinimum, ::testing::ValuesIn(KnownMinima()),
                         [](const auto& info) { return info.param.name; });

TEST(LevenbergMarquardt, AnUndeterminedCombinationIsReportedAsSingular) {
  // Only x + y enters: the minimum is a line, not a point.
  const ResidualFunction residuals = [](std::span<const double> p, std::span<double> r) {
    r[0] = p[0] + p[1] - 1;
    r[1] = 2 * (p[0] + p[1]) - 2.2;
    r[2] = p[0] + p[1] - 0.9;
    return true;
  };
  const LmResult fit = LevenbergMarquardt(residuals, 3, {0.0, 0.0}, LmOptions{});
  EXPECT_EQ(fit.Status, LmStatus::Singular);
}

TEST(LevenbergMarquardt, OneStepMovesNoParameterBeyondItsBound) {
  // A linear problem whose Gauss–Newton step is (10, 5): shortened as a whole to 0.5 in x.
  const ResidualFunction residuals = [](std::span<const double> p, std::span<double> r) {
    r[0] = p[0] - 10;
    r[1] = p[1] - 5;
    return true;
  };
  LmOptions options;
  options.MaxIterations = 1;
  options.MaxStep = {0.5, 0.5};
  const LmResult fit = LevenbergMarquardt(residuals, 2, {0.0, 0.0}, options);
  EXPECT_EQ(fit.Status, LmStatus::IterationLimit);
  EXPECT_NEAR(fit.Parameters[0], 0.5, 1e-9);
  EXPECT_NEAR(fit.Parameters[1], 0.25, 1e-9) << "the step keeps its direction";
}

TEST(LevenbergMarquardt, AStartWhereNothingCanBeComputedIsReported) {
  const ResidualFunction residuals = [](std::span<const double> p, std::span<double> r) {
    if (p[0] < 0) return false;
    r[0] = std::sqrt(p[0]) - 1;
    return true;
  };
  EXPECT_EQ(LevenbergMarquardt(residuals, 1, {-1.0}, LmOptions{}).Status, LmStatus::NotComputable);
  // From a computable start the minimum is found although steps may probe the forbidden side.
  const LmResult fit = LevenbergMarquardt(residuals, 1, {4.0}, LmOptions{});
  EXPECT_EQ(fit.Status, LmStatus::Converged);
  EXPECT_NEAR(fit.Parameters[0], 1.0, 1e-10);
}

}  // namespace
