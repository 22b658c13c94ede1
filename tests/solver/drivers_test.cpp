// The contract between the solver's drivers and the minimiser: the exact sequence of
// definitions and commands with their arguments, names, steps, limits and call limits.
#include "solver/minimiser_drivers.h"

#include "solver/strain_solver.h"

#include "minuit/minuit.h"
#include "minuit/recording_minimiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mirvo::solver {
namespace {

using Call = minuit::RecordingMinimiser::Call;

// Answers read-backs with scripted values (0 otherwise), errors 0.1 * number for parameters that
// are not fixed, and honours FIX.
class ScriptedValues final : public minuit::Minimiser {
 public:
  std::map<int, double> values;
  void Initialise(std::ostream*) override { fixed_.clear(); }
  void SetObjective(minuit::Objective) override {}
  minuit::Status DefineParameter(int, std::string_view, double, double, double, double) override {
    return minuit::Status::kOk;
  }
  minuit::Status Execute(std::string_view command, const std::vector<double>& args) override {
    // Only FIX has an effect, and it accumulates until the next Initialise. The minimising and
    // limit commands are accepted without moving the scripted values, so read-backs stay
    // predictable.
    if (command == "FIX")
      for (double a : args) fixed_.insert(static_cast<int>(a));
    return minuit::Status::kOk;
  }
  minuit::ParameterReadback Parameter(int n) const override {
    minuit::ParameterReadback r;
    r.defined = true;
    r.fixed = fixed_.count(n) > 0;
    r.value = values.count(n) ? values.at(n) : 0.0;
    // The error depends on the number, about 0.7 for parameter 7, so an error stored in the wrong
    // slot shows up.
    r.error = r.fixed ? 0.0 : 0.1 * n;
    return r;
  }
  minuit::Status LastStatus() const override { return minuit::Status::kOk; }
  long Calls() const override { return 0; }
  long TotalCalls() const override { return 0; }
  minuit::MinimumInfo Minimum() const override { return {}; }

 private:
  std::set<int> fixed_;
};

// Builds a driver's input without a data file. Bounds count in steps of 1e-4 and get 2e-5 added:
// 200 becomes 0.02002 and 0 becomes 0.00002; entries not given count as 200. The 36 bounds cover
// the tensor and the geometry of up to ten patterns; rotations have none.
std::unique_ptr<SolverWork> Work(int N, int mode, int level, std::vector<int> fixed, std::vector<int> bounds = {}) {
  auto w = std::make_unique<SolverWork>();
  w->NPAT = N;
  w->MODE = mode;
  w->REPORT_LEVEL = level;
  w->NFIX = static_cast<int>(fixed.size());
  for (std::size_t i = 0; i < fixed.size(); ++i) w->FIX_LIST[i] = fixed[i];
  for (int i = 0; i < 36; ++i) {
    const int b = i < static_cast<int>(bounds.size()) ? bounds[i] : 200;
    w->BOUND[i] = b * 0.0001 + 0.00002;
  }
  w->PIXEL_SIZE = 0.05;
  return w;
}

std::string Pp(int p) { return (p < 10 ? " " : "") + std::to_string(p); }
std::string Pad(std::string s) {
  s.resize(10, ' ');
  return s;
}

// Compares one recorded call, its arguments to 1e-15 relative.
void ExpectCall(const Call& got, const std::string& what, const std::vector<double>& args,
                const std::string& name = "") {
  EXPECT_EQ(got.what, what);
  // A differing count leaves this helper before the loop can index past the shorter list; the
  // calling test continues.
  ASSERT_EQ(got.args.size(), args.size()) << what;
  for (std::size_t i = 0; i < args.size(); ++i)
    EXPECT_NEAR(got.args[i], args[i], 1e-15 * std::max(1.0, std::fabs(args[i]))) << what << " " << i;
  EXPECT_EQ(got.name, name);
}

struct LineCase {
  const char* name;
  int N;
  std::vector<int> fixed;
  std::vector<int> bounds;
};

class LineDriverContract : public ::testing::TestWithParam<LineCase> {};

// Walks the record with an index k that advances once per expected call, so a missing, extra or
// reordered command breaks the comparison. Limits and names are worked out here independently of
// the driver.
TEST_P(LineDriverContract, IssuesTheCommandsOfTheTwoPasses) {
  const LineCase& c = GetParam();
  const int N = c.N, n = 6 * N + 6;
  auto w = Work(N, 1, 2, c.fixed, c.bounds);
  ScriptedValues inner;
  inner.values[1] = 0.75 * w->BOUND[0];  // first pass ends at the upper limit of parameter 1
  // An off-centre value checks that the second interval follows the first result: with a bound of
  // 0.02002 it is -0.001 +- 0.005005. Where parameter 7 is fixed, no new limits are expected.
  inner.values[7] = -0.001;
  minuit::RecordingMinimiser m(&inner);
  FIT_LINES(*w, m, nullptr);
  const auto& r = m.Recorded();

  std::vector<double> lo(n), hi(n);
  std::vector<std::string> names(n);
  const char* tensor[6] = {"eps11", "eps22", "eps33", "eps23", "eps13", "eps12"};
  double bmax = 0;
  // Rot1 and Rot2 have no bounds of their own and take the largest tensor bound. In the last case
  // that is 0.02002 from the first entry, although the other five are 0.01002.
  for (int i = 0; i < 6; ++i) bmax = std::max(bmax, w->BOUND[i]);
  for (int i = 1; i <= 3 * N + 6; ++i) {
    // The first pass searches three quarters of each bound, 0.015015 for 0.02002, which leaves the
    // second pass room to move outwards.
    lo[i - 1] = -0.75 * w->BOUND[i - 1];
    hi[i - 1] = 0.75 * w->BOUND[i - 1];
  }
  for (int i = 0; i < 6; ++i) names[i] = Pad(tensor[i]);
  for (int p = 1; p <= N; ++p) {
    // Slots are parameter numbers less one: PC1 of pattern p is number 3p + 4, slot 3p + 3.
    // Rotations follow the geometry of all patterns, so with two patterns Rot1 of pattern 1 is in
    // slot 12.
    names[3 * p + 3] = Pad(" PC1_" + Pp(p));
    names[3 * p + 4] = Pad(" PC2_" + Pp(p));
    names[3 * p + 5] = Pad(" CL_" + Pp(p));
    names[3 * N + 3 * p + 3] = Pad("Rot1_" + Pp(p));
    names[3 * N + 3 * p + 4] = Pad("Rot2_" + Pp(p));
    names[3 * N + 3 * p + 5] = Pad("Rot3_" + Pp(p));
    lo[3 * N + 3 * p + 3] = lo[3 * N + 3 * p + 4] = -bmax;
    hi[3 * N + 3 * p + 3] = hi[3 * N + 3 * p + 4] = bmax;
    // Rot3 keeps +-0.02 whatever the bounds are.
    lo[3 * N + 3 * p + 5] = -0.02;
    hi[3 * N + 3 * p + 5] = 0.02;
  }

  std::size_t k = 0;
  // Even with nothing free there would be n + 9 calls: four to set up, n definitions, three in the
  // first pass and two in the second. The fatal check keeps the reads up to the first IMPROVE
  // inside the record.
  ASSERT_GT(r.size(), static_cast<std::size_t>(n + 8));
  ExpectCall(r[k++], "INIT", {});
  ExpectCall(r[k++], "OBJECTIVE", {});
  ExpectCall(r[k++], "SET PRINTOUT", {1.0});
  ExpectCall(r[k++], "CLEAR", {});
  // The arguments are number, start, step, lower and upper limit. The step is the upper limit over
  // 1.5, 0.01001 for 0.015015.
  for (int i = 1; i <= n; ++i)
    ExpectCall(r[k++], "PARAMETER", {double(i), 0.0, hi[i - 1] / 1.5, lo[i - 1], hi[i - 1]}, names[i - 1]);
  std::vector<double> fix(c.fixed.begin(), c.fixed.end());
  ExpectCall(r[k++], "FIX", fix);
  // The first argument limits the objective calls and grows with the patterns: for two, 4500 in
  // MIGRAD and 3500 in IMPROVE. The second is MIGRAD's tolerance.
  ExpectCall(r[k++], "MIGRAD", {500.0 * N + 3500, 0.001});
  ExpectCall(r[k++], "IMPROVE", {500.0 * N + 2500});
  for (int i = 1; i <= n; ++i) {
    if (std::find(c.fixed.begin(), c.fixed.end(), i) != c.fixed.end()) continue;
    const double v = inner.values.count(i) ? inner.values[i] : 0.0;
    // The second interval is a third as wide and centred on the first-pass value, so it may reach
    // beyond the first one.
    ExpectCall(r[k++], "SET LIM", {double(i), lo[i - 1] / 3 + v, hi[i - 1] / 3 + v});
  }
  ExpectCall(r[k++], "MIGRAD", {500.0 * N + 3500, 0.001});
  ExpectCall(r[k++], "IMPROVE", {500.0 * N + 2500});
  EXPECT_EQ(k, r.size());

  // A first-pass value at its upper limit 0.75 B gives the second interval [0.5 B, B].
  const Call* setlim1 = nullptr;
  for (const Call& call : r)
    if (call.what == "SET LIM" && call.args[0] == 1) setlim1 = &call;
  if (std::find(c.fixed.begin(), c.fixed.end(), 1) == c.fixed.end()) {
    ASSERT_NE(setlim1, nullptr);
    EXPECT_NEAR(setlim1->args[1], 0.5 * w->BOUND[0], 1e-17);
    EXPECT_NEAR(setlim1->args[2], w->BOUND[0], 1e-17);
  }
  // Read back: values, errors; fixed parameters have error 0; nothing beyond 6N + 6.
  for (int i = 1; i <= 66; ++i) {
    const bool fixed = std::find(c.fixed.begin(), c.fixed.end(), i) != c.fixed.end();
    EXPECT_EQ(w->PARERR[i - 1], (i > n || fixed) ? 0.0 : 0.1 * i) << i;
  }
  EXPECT_EQ(w->PARVAL[0], 0.75 * w->BOUND[0]);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineDriverContract,
                         ::testing::Values(LineCase{"OnePattern", 1, {}, {}},
                                           LineCase{"TenPatternsFirstPatternFixed", 10, {7, 8, 9}, {}},
                                           LineCase{"RotationFixed", 2, {13}, {}},
                                           LineCase{"RotationLimitsFollowTheLargestTensorBound",
                                                    2,
                                                    {},
                                                    {200, 100, 100, 100, 100, 100, 50, 50, 50, 7, 7, 7}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike the line fit, this one has a single pass, defines no rotations and uses the full bound as
// its limit.
TEST(IntersectionDriverContract, IssuesOnePassWithoutLimitChanges) {
  for (int N : {1, 3}) {
    // Parameter 1 gets the smallest bound, 0.00002, and parameter 7 a large one, 0.09992, so a
    // bound taken from the wrong slot is noticed. Mode 2 expects tensor names in sig instead of
    // eps.
    auto w = Work(N, 2, 1, {}, {0, 200, 200, 200, 200, 200, 999});
    minuit::RecordingMinimiser m;
    FIT_INTERSECTIONS(*w, m, nullptr);
    const auto& r = m.Recorded();
    const int n = 3 * N + 6;
    ASSERT_EQ(r.size(), static_cast<std::size_t>(n + 7));
    std::size_t k = 0;
    ExpectCall(r[k++], "INIT", {});
    ExpectCall(r[k++], "OBJECTIVE", {});
    ExpectCall(r[k++], "SET PRINTOUT", {0.0});
    ExpectCall(r[k++], "CLEAR", {});
    const char* tensor[6] = {"sig11", "sig22", "sig33", "sig23", "sig13", "sig12"};
    for (int i = 1; i <= n; ++i) {
      std::string name = i <= 6 ? Pad(tensor[i - 1]) : "";
      if (i > 6) {
        // Numbers 7, 8 and 9 give pattern 1, and 10 gives pattern 2; the remainders 1, 2 and 0
        // select PC1, PC2 and CL.
        const int p = (i - 4) / 3;
        name = Pad((i % 3 == 1 ? "PC1" : i % 3 == 2 ? "PC2" : " CL") + Pp(p));
      }
      const double b = w->BOUND[i - 1];
      ExpectCall(r[k++], "PARAMETER", {double(i), 0.0, b / 1.5, -b, b}, name);
    }
    ExpectCall(r[k++], "FIX", {});
    // Both commands share one call limit, 3400 for three patterns, and the tolerance is tighter
    // than in the line fit.
    ExpectCall(r[k++], "MIGRAD", {200.0 * N + 2800, 0.0004});
    ExpectCall(r[k++], "IMPROVE", {200.0 * N + 2800});
    // A bound of 0 still allows +-2e-5.
    EXPECT_NEAR(r[4].args[3], -0.00002, 1e-20);
    EXPECT_NEAR(r[4].args[2], 0.00002 / 1.5, 1e-20);
  }
}

// Two patterns define 12 parameters. The fixed six must come back with error 0, numbers 7 to 12
// with their scripted errors, and the unused slots up to 66 with 0.
TEST(IntersectionDriverContract, FixedTensorLeavesZeroErrors) {
  auto w = Work(2, 1, 0, {1, 2, 3, 4, 5, 6});
  ScriptedValues inner;
  minuit::RecordingMinimiser m(&inner);
  FIT_INTERSECTIONS(*w, m, nullptr);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(w->PARERR[i - 1], 0.0);
  for (int i = 7; i <= 12; ++i) EXPECT_EQ(w->PARERR[i - 1], 0.1 * i);
  for (int i = 13; i <= 66; ++i) EXPECT_EQ(w->PARERR[i - 1], 0.0);
}

// Pattern numbers are right-aligned in two characters, so 10 removes the blank inside the name:
// "CL 1" but "CL10". Ten patterns also reach the last slots, 65 for lines and 35 for
// intersections.
TEST(DriverNames, TenPatternsFillBothDigits) {
  auto w = Work(10, 1, 0, {});
  const ParameterNames line = LineParameterNames(*w);
  EXPECT_EQ(line[3 * 10 + 3], " PC1_10   ");
  EXPECT_EQ(line[3 * 10 + 5], " CL_10    ");
  EXPECT_EQ(line[65], "Rot3_10   ");
  EXPECT_EQ(line[6], " PC1_ 1   ");
  const ParameterNames inter = IntersectionParameterNames(*w);
  EXPECT_EQ(inter[6], "PC1 1     ");
  EXPECT_EQ(inter[8], " CL 1     ");
  EXPECT_EQ(inter[35], " CL10     ");
}

// The parameter numbers of the library's interface, as the program numbers them everywhere:
// 1 to 6 the tensor, then per pattern p 3p + 4, 3p + 5, 3p + 6, the rotations of the line
// strategies after all of those, up to 66 for ten patterns.
struct NumberCase {
  const char* name;
  int patterns;  // N
  int number;    // 1-based
  fit::ParameterKind kind;
  int pattern;
  int component;
};
// What a number means depends on the number of patterns: 10 is the centre of pattern 2 in a fit of
// two, but the first rotation in a fit of one, whose geometry ends at 9. Numbers 0, 19 and 67 lie
// just outside their fits.
const NumberCase kNumbers[] = {
    {"Tensor11", 2, 1, fit::ParameterKind::Tensor, 0, 1},
    {"Tensor12", 2, 6, fit::ParameterKind::Tensor, 0, 6},
    {"Pattern1CentreX", 2, 7, fit::ParameterKind::CentreX, 1, 1},
    {"Pattern1CentreY", 2, 8, fit::ParameterKind::CentreY, 1, 2},
    {"Pattern1CameraLength", 2, 9, fit::ParameterKind::CameraLength, 1, 3},
    {"Pattern2CentreX", 2, 10, fit::ParameterKind::CentreX, 2, 1},
    {"Pattern2CameraLength", 2, 12, fit::ParameterKind::CameraLength, 2, 3},
    {"Pattern1Rotation1", 2, 13, fit::ParameterKind::Rotation, 1, 1},
    {"Pattern1Rotation3", 2, 15, fit::ParameterKind::Rotation, 1, 3},
    {"Pattern2Rotation1", 2, 16, fit::ParameterKind::Rotation, 2, 1},
    {"Pattern2Rotation3", 2, 18, fit::ParameterKind::Rotation, 2, 3},
    {"BeyondTwoPatterns", 2, 19, fit::ParameterKind::None, 0, 0},
    {"Zero", 2, 0, fit::ParameterKind::None, 0, 0},
    {"OnePatternRotation1", 1, 10, fit::ParameterKind::Rotation, 1, 1},
    {"Pattern10CameraLength", 10, 36, fit::ParameterKind::CameraLength, 10, 3},
    {"Pattern1Rotation1Of10", 10, 37, fit::ParameterKind::Rotation, 1, 1},
    {"Pattern10Rotation3", 10, 66, fit::ParameterKind::Rotation, 10, 3},
    {"BeyondTenPatterns", 10, 67, fit::ParameterKind::None, 0, 0},
};
class ParameterNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParameterNumbers, NameWhatTheNumberIs) {
  const NumberCase& c = GetParam();
  const fit::ParameterMeaning m = fit::MeaningOf(c.number, c.patterns);
  EXPECT_EQ(m.kind, c.kind);
  EXPECT_EQ(m.pattern, c.pattern);
  EXPECT_EQ(m.component, c.component);
  // The number back from the name of what it is.
  switch (c.kind) {
    case fit::ParameterKind::CentreX:
      EXPECT_EQ(fit::CentreX(c.pattern), c.number);
      break;
    case fit::ParameterKind::CentreY:
      EXPECT_EQ(fit::CentreY(c.pattern), c.number);
      break;
    case fit::ParameterKind::CameraLength:
      EXPECT_EQ(fit::CameraLength(c.pattern), c.number);
      break;
    case fit::ParameterKind::Rotation:
      // The rotation also needs the number of patterns, because rotations start after all
      // geometry: 3N + 3p + 3 + k gives 13 for N = 2 and 37 for N = 10, both with p = k = 1.
      EXPECT_EQ(fit::Rotation(c.patterns, c.pattern, c.component), c.number);
      break;
    default:
      break;
  }
  if (c.number >= 1) {
    EXPECT_EQ(fit::Slot(c.number), c.number - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParameterNumbers, ::testing::ValuesIn(kNumbers),
                         [](const ::testing::TestParamInfo<NumberCase>& i) { return std::string(i.param.name); });

// The parameters each strategy defines for N patterns, and the arrays' sizes.
struct CountCase {
  const char* name;
  int strategy;
  int patterns;
  int parameters;
};
// Strategies 0 to 2 define 3N + 6 parameters; 3 to 5 add three rotations per pattern, so three
// patterns give 15 or 24.
const CountCase kCounts[] = {
    {"Distances1", 0, 1, 9},   {"AverageRatio3", 2, 3, 15}, {"LargestRatio10", 1, 10, 36},
    {"ExactLines1", 3, 1, 12}, {"Linearised3", 4, 3, 24},   {"ConeAxes10", 5, 10, 66},
};
class StrategyParameters : public ::testing::TestWithParam<CountCase> {};

TEST_P(StrategyParameters, AreCountedByTheStrategy) {
  const CountCase& c = GetParam();
  EXPECT_EQ(fit::ParametersOfStrategy(c.strategy, c.patterns), c.parameters);
  EXPECT_EQ(fit::GeometryParameters(c.patterns), 3 * c.patterns + 6);
  EXPECT_EQ(fit::LineParameters(c.patterns), 6 * c.patterns + 6);
  EXPECT_EQ(fit::kMaxGeometryParameters, 36);
  EXPECT_EQ(fit::kMaxParameters, 66);
}

INSTANTIATE_TEST_SUITE_P(Cases, StrategyParameters, ::testing::ValuesIn(kCounts),
                         [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace mirvo::solver
