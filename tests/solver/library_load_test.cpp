// The solver library as the main program uses it: loaded by file name from the program folder,
// its two C exports resolved and called.
#include "solver/strain_solver.h"

#include "common/fortran_format.h"

#include "tests/solver/forward_model.h"
#include "tests/solver/loaded_solver.h"
#include "tests/solver/solver_call.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::solver {
namespace {

// Arrays of the caller as they were before the call, in every element (bits, not values).
void ExpectArraysUntouched(const test::SolverCall& before, const test::SolverCall& after) {
  EXPECT_EQ(std::memcmp(after.CTRL.data(), before.CTRL.data(), sizeof after.CTRL), 0);
  EXPECT_EQ(std::memcmp(after.VALUES.data(), before.VALUES.data(), sizeof after.VALUES), 0);
  EXPECT_EQ(std::memcmp(after.ERRORS.data(), before.ERRORS.data(), sizeof after.ERRORS), 0);
}

class LoadedLibrary : public test::LoadedSolverTest {
 protected:
  int Solve(test::SolverCall& c, std::string& message) {
    solve_(c.CTRL.data(), c.FIXED.data(), c.BOUNDS.data(), c.TRANSF.data(), c.VALUES.data(), c.ERRORS.data());
    char text[512];
    const int code = status_(text, sizeof text);
    message = text;
    EXPECT_EQ(status_(nullptr, 0), code);
    return code;
  }
  // The call fails with Expected as its message, leaves the caller's arrays as they were and no
  // scan file, and ends the report with the message.
  void ExpectFailure(test::SolverCall& call, const std::string& Expected) {
    const test::SolverCall before = call;
    std::string message;
    EXPECT_EQ(Solve(call, message), kStrainSolverFailed) << message;
    EXPECT_EQ(message, Expected);
    ExpectArraysUntouched(before, call);
    EXPECT_FALSE(std::filesystem::exists("Sensitivity.res"));
    EXPECT_TRUE(mirvo::test::ReadFile("MirvoCalc.rep").ends_with(" " + message + "\r\n"));
  }
};

TEST_F(LoadedLibrary, ExportsOnlyTheTwoEntries) {
  // The solver's own routines stay hidden inside the library.
  EXPECT_EQ(dlsym(handle_, "_ZN5mirvo6solver9FCN_LINESERKNS0_10SolverWorkEPKd"), nullptr);
}

TEST_F(LoadedLibrary, FitsAndReportsFailuresWithoutEndingTheProcess) {
  std::vector<test::PatternTruth> patterns(2);
  patterns[1].euler_deg = {80, 50, 110};
  for (auto& p : patterns) {
    p.lines = 20;
    p.cl_true = 18;
    p.q0 = {1e-3, -1e-3, 2e-3};
  }
  const std::array<double, 6> strain = {5e-4, -3e-4, 2e-4, 1e-4, -2e-4, 3e-4};
  const test::Dataset d = test::MakeDataset(patterns, strain);
  test::WriteDataset(d);
  const auto truth = test::TrueParameters(d, strain);

  std::string message;
  test::SolverCall fit(1, 3, 1, 0);
  ASSERT_EQ(Solve(fit, message), kStrainSolverOk) << message;
  EXPECT_TRUE(message.empty());
  for (int i = 0; i < 18; ++i) EXPECT_NEAR(fit.VALUES[i], truth[i], 1e-5) << i + 1;
  EXPECT_TRUE(std::filesystem::exists("MirvoCalc.rep"));

  // A missing data file: a failure status with a message, the arrays untouched.
  std::filesystem::remove("MirvoCalc.dat");
  test::SolverCall missing(1, 3, 0, 0);
  EXPECT_EQ(Solve(missing, message), kStrainSolverFailed);
  EXPECT_NE(message.find("MirvoCalc.dat"), std::string::npos) << message;
  for (double v : missing.VALUES) EXPECT_EQ(v, test::kSentinel);

  // A message longer than the caller's buffer is cut, and always terminated.
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(status_(small, sizeof small), kStrainSolverFailed);
  EXPECT_EQ(std::strlen(small), 7u);

  // The library stays usable.
  test::WriteDataset(d);
  test::SolverCall again(1, 5, 0, 0);
  EXPECT_EQ(Solve(again, message), kStrainSolverOk) << message;
}

// The data file of two patterns, its record after the n-th (1-based) record equal to caption
// replaced by `record`.
std::string WithRecordAfter(std::string text, const std::string& caption, int n, const std::string& record) {
  std::size_t at = 0;
  for (int i = 0; i < n; ++i) {
    at = text.find("\r\n" + caption + "\r\n", at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "no record " << caption;
      return text;
    }
    at += caption.size() + 4;
  }
  text.replace(at, text.find("\r\n", at) - at, record);
  return text;
}

// Every line group of pattern p (1-based) indexed as the first one: the model cones of any two of
// its lines then share their axis and meet nowhere else, while the marked lines still cross.
std::string EveryLineIndexedAsTheFirst(const std::string& text, int p) {
  std::vector<std::string> r;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    r.push_back(text.substr(at, end - at));
  r.push_back(text.substr(at));
  std::size_t head = 0;
  for (int k = 0; k < p; ++k)
    head = std::find(r.begin() + static_cast<long>(head) + (k > 0), r.end(), "Number of lines : ") - r.begin();
  if (head >= r.size()) {
    ADD_FAILURE() << "no pattern " << p;
    return text;
  }
  const int lines = std::stoi(r[head + 1]);
  std::size_t group = head + 3;  // the first group's indices; its point count follows
  const std::string first = r[group];
  for (int l = 0; l < lines; ++l) {
    r[group] = first;
    group += 2 + static_cast<std::size_t>(std::stoi(r[group + 1]));
  }
  std::string joined = r[0];
  for (std::size_t i = 1; i < r.size(); ++i) joined += "\r\n" + r[i];
  return joined;
}

test::Dataset TwoPatternData() {
  std::vector<test::PatternTruth> patterns(2);
  patterns[1].euler_deg = {80, 50, 110};
  for (auto& p : patterns) {
    p.lines = 20;
    p.cl_true = 18;
  }
  return test::MakeDataset(patterns, {5e-4, -3e-4, 2e-4, 1e-4, -2e-4, 3e-4});
}

// Data and arguments that no fit can use. Each call fails with a status of its own and a
// message naming the cause, and leaves all three arrays of the caller as they were.
struct HostileCase {
  const char* name;
  int mode, strategy;
  std::function<std::string(std::string)> edit;  // the data file's text
  bool nan_transform;
  const char* message;  // part of the message
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::string BasisEntry1e200(std::string t) {
  return WithRecordAfter(t, "Lattice parameters : ", 1,
                         "              1.000000000000000E200   0.00000000000000E00   0.00000000000000E00");
}

const HostileCase kHostile[] = {
    {"ZeroSpecimenNormal", 2, 3,
     [](std::string t) { return WithRecordAfter(t, "Normal  : ", 2, "              0.0   0.0   0.0"); }, false,
     "the specimen normal of pattern 2 is zero or not a finite vector"},
    {"LatticeEntry1e200Strategy3", 1, 3, BasisEntry1e200, false, "the metric of the lattice basis overflows"},
    {"LatticeEntry1e200Strategy4", 1, 4, BasisEntry1e200, false, "the metric of the lattice basis overflows"},
    {"TransformNotANumber", 1, 3, nullptr, true,
     "The strain transform TRANSF holds a value that is not a finite number."},
    {"TransformNotANumberPlaneStress", 2, 3, nullptr, true,
     "The strain transform TRANSF holds a value that is not a finite number."},
    {"CutInsideTheLastNumber", 1, 3, [](std::string t) { return t.substr(0, t.size() - 3); }, false,
     "the file ends inside a record: it may be truncated."},
    // No trial point has a finite objective: the minimiser ends "converged" at its start values.
    {"WavelengthZero", 1, 3, [](std::string t) { return WithRecordAfter(t, "Wavelength : ", 1, "              0.0"); },
     false, "Nothing was fitted: the objective cannot be computed at the fitted point"},
};

class HostileData : public LoadedLibrary, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileData, FailWithTheirCauseAndReturnNothing) {
  const HostileCase& c = GetParam();
  test::WriteDataset(TwoPatternData());
  if (c.edit) mirvo::test::WriteFile("MirvoCalc.dat", c.edit(mirvo::test::ReadFile("MirvoCalc.dat")));
  test::SolverCall call(c.mode, c.strategy, 1, 0);
  if (c.nan_transform) call.TRANSF.fill(std::nan(""));
  const test::SolverCall before = call;
  std::string message;
  EXPECT_EQ(Solve(call, message), kStrainSolverFailed) << message;
  EXPECT_NE(message.find(c.message), std::string::npos) << message;
  EXPECT_EQ(std::memcmp(call.CTRL.data(), before.CTRL.data(), sizeof call.CTRL), 0);
  for (double v : call.VALUES) EXPECT_EQ(v, test::kSentinel);
  for (double v : call.ERRORS) EXPECT_EQ(v, test::kSentinel);
  // The report ends with the message.
  EXPECT_TRUE(mirvo::test::ReadFile("MirvoCalc.rep").ends_with(" " + message + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileData, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Fits that fit nothing: the objective does not depend on the free parameters, or none is
// free. Each fails with the cause in its message and leaves the caller's arrays as they were;
// the report ends with the message.
struct NothingFittedCase {
  const char* name;
  int mode, strategy;
  std::vector<int> fixed;
  int lines2;  // indexed lines of pattern 2
  std::function<std::string(std::string)> edit;
  const char* message;
  int sens = 0;  // scans after the fit with 2: the failure leaves none
};

void PrintTo(const NothingFittedCase& c, std::ostream* os) { *os << c.name; }

std::vector<int> Numbers(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

const NothingFittedCase kNothingFitted[] = {
    // The marked lines of pattern 2 cross, but all are indexed as one reflection: the model gives
    // no crossing for any of their intersections.
    {"NoModelCrossingInPattern2",
     1,
     0,
     {},
     20,
     [](std::string t) { return EveryLineIndexedAsTheFirst(t, 2); },
     "Nothing was fitted: no line intersection of pattern 2 has a model crossing for this crystal; check the "
     "lattice, the wavelength and the indices of the lines."},
    // At 50 Angstrom no line of the crystal (a = 3.6 Angstrom) has a Kossel cone: every line of
    // pattern 2 is left out, and the message says so beside the parameters it leaves free.
    {"LinesBeyondTheBraggLimitInPattern2",
     1,
     0,
     {},
     20,
     [](std::string t) { return WithRecordAfter(t, "Wavelength : ", 2, "              50.0"); },
     "Nothing was fitted: the objective does not change with parameters 10 (PC1 2), 11 (PC2 2), 12 (CL 2); fix "
     "them, or mark and index lines that depend on them. Lines left out of the fit: lines 1, 2, 3, 4, 5, 6, 7, 8, "
     "9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 of pattern 2 (their reflections have no cone at the "
     "wavelength of the pattern (lambda |g| / 2 > 1): check their indices and the wavelength)."},
    {"LinesBeyondTheBraggLimitInPattern2Lines",
     1,
     3,
     {},
     20,
     [](std::string t) { return WithRecordAfter(t, "Wavelength : ", 2, "              50.0"); },
     "Nothing was fitted: the objective does not change with parameters 10 (PC1_ 2), 11 (PC2_ 2), 12 (CL_ 2), 16 "
     "(Rot1_ 2), 17 (Rot2_ 2), 18 (Rot3_ 2); fix them, or mark and index lines that depend on them. Lines left out "
     "of the fit: lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 of pattern 2 (their "
     "reflections have no cone at the wavelength of the pattern (lambda |g| / 2 > 1): check their indices and the "
     "wavelength)."},
    // One line in pattern 2: no intersection, so nothing depends on its centre and camera length.
    {"PatternWithoutIntersection",
     1,
     0,
     {},
     1,
     nullptr,
     "Nothing was fitted: the objective does not change with parameters 10 (PC1 2), 11 (PC2 2), 12 (CL 2); fix "
     "them, or mark and index lines that depend on them."},
    // Strategies 1 and 2 never read the camera-length parameters: only the centre is named.
    {"PatternWithoutIntersectionDistanceRatios",
     1,
     2,
     {},
     1,
     nullptr,
     "Nothing was fitted: the objective does not change with parameters 10 (PC1 2), 11 (PC2 2); fix them, or mark and "
     "index lines that depend on them."},
    {"PatternWithoutLines",
     1,
     3,
     {},
     0,
     nullptr,
     "Nothing was fitted: the objective does not change with parameters 10 (PC1_ 2), 11 (PC2_ 2), 12 (CL_ 2), 16 "
     "(Rot1_ 2), 17 (Rot2_ 2), 18 (Rot3_ 2); fix them, or mark and index lines that depend on them."},
    {"PatternWithoutLinesThenScans",
     1,
     3,
     {},
     0,
     nullptr,
     "Nothing was fitted: the objective does not change with parameters 10 (PC1_ 2), 11 (PC2_ 2), 12 (CL_ 2), 16 "
     "(Rot1_ 2), 17 (Rot2_ 2), 18 (Rot3_ 2); fix them, or mark and index lines that depend on them.",
     2},
    {"EveryParameterFixedIntersections", 1, 0, Numbers(1, 12), 20, nullptr,
     "Nothing was fitted: every parameter of the fit is fixed; free at least one."},
    {"EveryParameterFixedLines", 1, 4, Numbers(1, 18), 20, nullptr,
     "Nothing was fitted: every parameter of the fit is fixed; free at least one."},
};

class NothingFitted : public LoadedLibrary, public ::testing::WithParamInterface<NothingFittedCase> {};

TEST_P(NothingFitted, FailsWithItsCauseAndReturnsNothing) {
  const NothingFittedCase& c = GetParam();
  test::Dataset d = TwoPatternData();
  d.patterns[1].lines = c.lines2;
  test::WriteDataset(d);
  if (c.edit) mirvo::test::WriteFile("MirvoCalc.dat", c.edit(mirvo::test::ReadFile("MirvoCalc.dat")));
  test::SolverCall call(c.mode, c.strategy, 1, c.sens, {});
  call.CTRL[3] = static_cast<double>(c.fixed.size());
  std::copy(c.fixed.begin(), c.fixed.end(), call.FIXED.begin());
  ExpectFailure(call, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, NothingFitted, ::testing::ValuesIn(kNothingFitted),
                         [](const auto& info) { return std::string(info.param.name); });

// Fits that end on a bound: the results come back with a warning that names the free parameters
// whose values lie at a limit of the minimiser; the report ends with it.
struct AtLimitCase {
  const char* name;
  int mode, strategy;
  std::vector<int> fixed;
  int bound_at, bound;     // BOUNDS(bound_at) := bound, the others 200 (0: none)
  double scale;            // the lattice written to the data file, as a multiple of the one the lines have
  std::vector<int> named;  // tensor parameters the message must name (none: no warning at all)
};

void PrintTo(const AtLimitCase& c, std::ostream* os) { *os << c.name; }

const AtLimitCase kAtLimit[] = {
    // e11 is 5e-4: a bound of 2 (2.2e-4) holds it at the bound.
    {"TightBoundIntersectionDistances", 1, 0, {}, 1, 2, 1.0, {1}},
    {"TightBoundExactLineEquation", 1, 3, {}, 1, 2, 1.0, {1}},
    // The fitted stress over C11 in 22 is -1.7e-4, beyond a bound of 0 (2e-5).
    {"TightBoundPlaneStress", 2, 3, {3, 4, 5}, 2, 0, 1.0, {2}},
    // A lattice 3 % too large asks for -3 % of strain along every axis, beyond the bounds of 2 %.
    {"WrongLatticeExactLineEquation", 1, 3, {}, 0, 0, 1.03, {1, 2, 3}},
    {"WrongLatticeLinearisedLineEquation", 1, 4, {}, 0, 0, 1.03, {1, 2, 3}},
    // Controls: nothing at a bound, no warning; the camera-length parameters that strategy 1
    // never reads are not named.
    {"WithinTheBoundsIntersectionDistances", 1, 0, {}, 0, 0, 1.0, {}},
    {"WithinTheBoundsDistanceRatios", 1, 1, {}, 0, 0, 1.0, {}},
    {"WithinTheBoundsExactLineEquation", 1, 3, {}, 0, 0, 1.0, {}},
};

class AtLimit : public LoadedLibrary, public ::testing::WithParamInterface<AtLimitCase> {};

TEST_P(AtLimit, WarnsAndNamesTheParametersAtTheirLimits) {
  const AtLimitCase& c = GetParam();
  const test::Dataset d = TwoPatternData();
  test::WriteDataset(d);
  if (c.scale != 1.0) {
    // The three records of the basis, rows a, b, c.
    std::string text = mirvo::test::ReadFile("MirvoCalc.dat");
    std::size_t at = text.find("\r\nLattice parameters : \r\n");
    ASSERT_NE(at, std::string::npos);
    at += 25;
    for (int r = 0; r < 3; ++r) {
      std::string row = "             ";
      for (int k = 0; k < 3; ++k) row += " " + fio::FormatES(d.basis[r][k] * c.scale, 25, 17);
      const std::size_t end = text.find("\r\n", at);
      text.replace(at, end - at, row);
      at += row.size() + 2;
    }
    mirvo::test::WriteFile("MirvoCalc.dat", text);
  }
  test::SolverCall call(c.mode, c.strategy, 1, 0, {});
  call.CTRL[3] = static_cast<double>(c.fixed.size());
  std::copy(c.fixed.begin(), c.fixed.end(), call.FIXED.begin());
  if (c.bound_at > 0) call.BOUNDS[c.bound_at - 1] = c.bound;
  std::string message;
  const int status = Solve(call, message);
  if (c.named.empty()) {
    EXPECT_EQ(status, kStrainSolverOk) << message;
    EXPECT_EQ(message, "");
    return;
  }
  EXPECT_EQ(status, kStrainSolverWarning) << message;
  const std::string head = "Parameters at their limits: ";
  ASSERT_EQ(message.rfind(head, 0), 0u) << message;
  const std::string tail =
      "; their values are limits, not fitted values: widen their bounds or check the crystal "
      "and the geometry.";
  EXPECT_TRUE(message.ends_with(tail)) << message;
  // A tensor parameter whose value is its bound is always named (for the line strategies the
  // second pass ends at the bound from a first pass at 3/4 of it). The intersection strategies'
  // limits are the bounds, so there a named parameter is one at its bound; the line strategies'
  // last limits may lie inside the bounds.
  const std::string prefix = c.mode == 2 ? "sig" : "eps";
  const std::string tensor[6] = {"11", "22", "33", "23", "13", "12"};
  for (int i = 1; i <= 6; ++i) {
    if (std::find(c.fixed.begin(), c.fixed.end(), i) != c.fixed.end()) continue;
    const std::string item = std::to_string(i) + " (" + prefix + tensor[i - 1] + ")";
    const bool named = message.find(item) != std::string::npos;
    if (std::find(c.named.begin(), c.named.end(), i) != c.named.end()) {
      EXPECT_TRUE(named) << item;
    }
    const double bound = call.BOUNDS[i - 1] * 1e-4 + 2e-5;
    // In plane stress the tensor slots hold the strain; the stresses are in CTRL.
    const double value = c.mode == 2 ? call.CTRL[i - 1] : call.VALUES[i - 1];
    const bool atBound = std::fabs(std::fabs(value) - bound) <= 1e-4 * bound;
    if (atBound) {
      EXPECT_TRUE(named) << item << " = " << value;
    }
    if (c.strategy <= 2) {
      EXPECT_EQ(named, atBound) << item << " = " << value;
    }
  }
  // The results are returned and the report ends with the warning.
  for (int i = 0; i < 66; ++i) ASSERT_TRUE(std::isfinite(call.VALUES[i]) && call.VALUES[i] != test::kSentinel) << i + 1;
  EXPECT_TRUE(mirvo::test::ReadFile("MirvoCalc.rep").ends_with(" " + message + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, AtLimit, ::testing::ValuesIn(kAtLimit),
                         [](const auto& info) { return std::string(info.param.name); });

// Arguments the library cannot honour, refused before anything is fitted: the message names the
// argument and its entry, the arrays stay as they were. A fixed parameter must be one of the
// fit's own (two patterns: 12 for the intersection strategies, 18 for the line strategies).
struct RefusedCase {
  const char* name;
  int strategy;
  int bound_at, bound;     // BOUNDS(bound_at) := bound (0: none)
  std::vector<int> fixed;  // the first NFIX entries of FIXED
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const RefusedCase kRefused[] = {
    {"BoundMinusOneExactLineEquation", 3, 1, -1, {}, "The bound BOUNDS(1) is -1; bounds must be 0 or more."},
    {"BoundMinus200LinearisedLineEquation", 4, 7, -200, {}, "The bound BOUNDS(7) is -200; bounds must be 0 or more."},
    {"BoundIntMinExactLineEquation",
     3,
     36,
     INT_MIN,
     {},
     "The bound BOUNDS(36) is -2147483648; bounds must be 0 or more."},
    {"BoundMinusOneIntersectionDistances", 0, 2, -1, {}, "The bound BOUNDS(2) is -1; bounds must be 0 or more."},
    {"FixedZero",
     3,
     0,
     0,
     {7, 0},
     "The fixed parameter FIXED(2) is 0; fixed parameters must be parameter numbers 1 to 66."},
    {"FixedMinusOne",
     4,
     0,
     0,
     {-1},
     "The fixed parameter FIXED(1) is -1; fixed parameters must be parameter numbers 1 to 66."},
    {"Fixed67",
     3,
     0,
     0,
     {1, 2, 67},
     "The fixed parameter FIXED(3) is 67; fixed parameters must be parameter numbers 1 to 66."},
    {"FixedMillion",
     4,
     0,
     0,
     {1000000},
     "The fixed parameter FIXED(1) is 1000000; fixed parameters must be parameter numbers 1 to 66."},
    {"FixedIntMin",
     0,
     0,
     0,
     {3, INT_MIN},
     "The fixed parameter FIXED(2) is -2147483648; fixed parameters must be parameter numbers 1 to 66."},
    {"Fixed13IntersectionDistances",
     0,
     0,
     0,
     {12, 13},
     "The fixed parameter FIXED(2) is 13; fixed parameters must be parameter numbers 1 to 12, the parameters of this "
     "fit of 2 patterns."},
    {"Fixed19ExactLineEquation",
     3,
     0,
     0,
     {18, 19},
     "The fixed parameter FIXED(2) is 19; fixed parameters must be parameter numbers 1 to 18, the parameters of this "
     "fit of 2 patterns."},
    {"Fixed50LinearisedLineEquation",
     4,
     0,
     0,
     {50},
     "The fixed parameter FIXED(1) is 50; fixed parameters must be parameter numbers 1 to 18, the parameters of this "
     "fit of 2 patterns."},
};

class RefusedArguments : public LoadedLibrary, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArguments, FailNamingTheArgumentAndReturnNothing) {
  const RefusedCase& c = GetParam();
  test::WriteDataset(TwoPatternData());
  test::SolverCall call(1, c.strategy, 1, 0, {});
  if (c.bound_at > 0) call.BOUNDS[c.bound_at - 1] = c.bound;
  call.CTRL[3] = static_cast<double>(c.fixed.size());
  std::copy(c.fixed.begin(), c.fixed.end(), call.FIXED.begin());
  ExpectFailure(call, c.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedArguments, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Strain transforms (SolveMode 1) that do not determine the free tensor parameters: columns
// that are linearly dependent (or zero) are refused before anything is fitted or scanned, and a
// transform so large that any strain it gives overflows the objective (which then jumps at the
// smallest step from the start) fits nothing. The same dependence with all but one of the
// parameters concerned fixed, and independent columns of any scale, are fits like any other.
struct TransformCase {
  const char* name;
  int strategy, sens;
  std::vector<int> fixed;
  std::function<void(std::array<double, 36>&)> edit;  // of TRANSF, column after column
  int status;
  const char* message;  // the whole message (empty on success)
};

void PrintTo(const TransformCase& c, std::ostream* os) { *os << c.name; }

// TRANSF(i, j) (1-based) := v.
void SetEntry(std::array<double, 36>& t, int i, int j, double v) { t[(i - 1) + 6 * (j - 1)] = v; }
void SecondColumnAsFirst(std::array<double, 36>& t) {
  SetEntry(t, 1, 2, 1.0);
  SetEntry(t, 2, 2, 0.0);
}

const char* const kFirstTwoDependent =
    "The strain transform TRANSF does not determine parameters 1 (eps11), 2 (eps22): their columns are linearly "
    "dependent; fix some of them or change the transformation matrix.";
const char* const kZeroTransform =
    "The strain transform TRANSF does not determine parameters 1 (eps11), 2 (eps22), 3 (eps33), 4 (eps23), 5 "
    "(eps13), 6 (eps12): their columns are linearly dependent; fix some of them or change the transformation matrix.";
const char* const kJumps =
    "Nothing was fitted: the minimiser found no error for parameters 1 (eps11), 2 (eps22), 3 (eps33), 4 (eps23), 5 "
    "(eps13), 6 (eps12): the objective jumps at the smallest step along them; check the transformation matrix and "
    "the crystal.";

const TransformCase kTransforms[] = {
    {"SecondColumnAsFirstExactLineEquation", 3, 0, {}, SecondColumnAsFirst, kStrainSolverFailed, kFirstTwoDependent},
    {"SecondColumnAsFirstIntersectionDistances",
     0,
     0,
     {},
     SecondColumnAsFirst,
     kStrainSolverFailed,
     kFirstTwoDependent},
    // Three columns of which none is a multiple of another: (1, 0, ...), (0, 1, ...), (2, -3, ...).
    {"ThirdColumnFromTheFirstTwo",
     4,
     0,
     {},
     [](std::array<double, 36>& t) {
       SetEntry(t, 1, 3, 2.0);
       SetEntry(t, 2, 3, -3.0);
       SetEntry(t, 3, 3, 0.0);
     },
     kStrainSolverFailed,
     "The strain transform TRANSF does not determine parameters 1 (eps11), 2 (eps22), 3 (eps33): their columns are "
     "linearly dependent; fix some of them or change the transformation matrix."},
    {"ZeroFourthColumn",
     3,
     0,
     {},
     [](std::array<double, 36>& t) { SetEntry(t, 4, 4, 0.0); },
     kStrainSolverFailed,
     "The strain transform TRANSF does not determine parameter 4 (eps23): its column is zero; fix the parameter or "
     "change the transformation matrix."},
    {"ZeroTransformThenScans",
     3,
     2,
     {},
     [](std::array<double, 36>& t) { t.fill(0.0); },
     kStrainSolverFailed,
     kZeroTransform},
    {"ZeroTransformScansOnly",
     0,
     1,
     {},
     [](std::array<double, 36>& t) { t.fill(0.0); },
     kStrainSolverFailed,
     kZeroTransform},
    {"Identity1e300ExactLineEquation",
     3,
     0,
     {},
     [](std::array<double, 36>& t) {
       for (double& v : t) v *= 1e300;
     },
     kStrainSolverFailed,
     kJumps},
    {"Identity1e300IntersectionDistances",
     0,
     2,
     {},
     [](std::array<double, 36>& t) {
       for (double& v : t) v *= 1e300;
     },
     kStrainSolverFailed,
     kJumps},
    // Controls.
    {"SecondColumnAsFirstSecondFixed", 3, 0, {2}, SecondColumnAsFirst, kStrainSolverOk, ""},
    {"ColumnsScaledApart",
     3,
     0,
     {},
     [](std::array<double, 36>& t) {
       SetEntry(t, 1, 1, 1e3);
       SetEntry(t, 4, 4, 1e6);
     },
     kStrainSolverOk,
     ""},
};

class StrainTransforms : public LoadedLibrary, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(StrainTransforms, ThatDoNotDetermineTheParametersFitNothing) {
  const TransformCase& c = GetParam();
  test::WriteDataset(TwoPatternData());
  test::SolverCall call(1, c.strategy, 1, c.sens, {});
  call.CTRL[3] = static_cast<double>(c.fixed.size());
  std::copy(c.fixed.begin(), c.fixed.end(), call.FIXED.begin());
  c.edit(call.TRANSF);
  if (c.status == kStrainSolverFailed) {
    ExpectFailure(call, c.message);
    return;
  }
  std::string message;
  EXPECT_EQ(Solve(call, message), c.status) << message;
  EXPECT_EQ(message, c.message);
  for (int i = 0; i < 18; ++i) EXPECT_TRUE(std::isfinite(call.VALUES[i]) && call.VALUES[i] != test::kSentinel) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, StrainTransforms, ::testing::ValuesIn(kTransforms),
                         [](const auto& info) { return std::string(info.param.name); });

// Every call first deletes the report and the scans of an earlier call, at every report level:
// after a failed call none of them is left to be read as its own.
struct EarlierOutputCase {
  const char* name;
  int mode, level, sens;
  std::function<void()> edit;  // of the folder before the call (null: none)
  int status;
  bool report, scans;  // the files the call leaves (written by itself)
};

void PrintTo(const EarlierOutputCase& c, std::ostream* os) { *os << c.name; }

const EarlierOutputCase kEarlierOutputs[] = {
    {"NoDataFileAtLevelZero", 1, 0, 0, [] { std::filesystem::remove("MirvoCalc.dat"); }, kStrainSolverFailed, false,
     false},
    {"NoDataFileAtLevelTwo", 1, 2, 2, [] { std::filesystem::remove("MirvoCalc.dat"); }, kStrainSolverFailed, true,
     false},
    {"RefusedModeAtLevelZero", 3, 0, 0, nullptr, kStrainSolverFailed, false, false},
    {"FitAtLevelZero", 1, 0, 0, nullptr, kStrainSolverOk, false, false},
    {"ScansAtLevelZero", 1, 0, 1, nullptr, kStrainSolverOk, false, true},
};

class EarlierOutputs : public LoadedLibrary, public ::testing::WithParamInterface<EarlierOutputCase> {};

TEST_P(EarlierOutputs, AreDeletedWhateverTheCallDoes) {
  const EarlierOutputCase& c = GetParam();
  test::WriteDataset(TwoPatternData());
  mirvo::test::WriteFile("MirvoCalc.rep", "an earlier report\r\n");
  mirvo::test::WriteFile("Sensitivity.res", "earlier scans\r\n");
  if (c.edit) c.edit();
  test::SolverCall call(c.mode, 3, c.level, c.sens);
  std::string message;
  EXPECT_EQ(Solve(call, message), c.status) << message;
  EXPECT_EQ(std::filesystem::exists("MirvoCalc.rep"), c.report);
  EXPECT_EQ(std::filesystem::exists("Sensitivity.res"), c.scans);
  if (c.report) {
    EXPECT_EQ(mirvo::test::ReadFile("MirvoCalc.rep").find("earlier"), std::string::npos);
  }
  if (c.scans) {
    EXPECT_EQ(mirvo::test::ReadFile("Sensitivity.res").find("earlier"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EarlierOutputs, ::testing::ValuesIn(kEarlierOutputs),
                         [](const auto& info) { return std::string(info.param.name); });

// A full disk, as a file size limit of a child process shows it (with SIGXFSZ ignored a write
// beyond it fails): the call fails naming the file, leaves the arrays and no scan file (nor a
// temporary one), and its report keeps the whole records of the full report that fit, less
// those the message needs room for, and ends with the message.
struct FullDiskCase {
  const char* name;
  int strategy, level, sens;
  long long limit;  // bytes any file may hold
  const char* message;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

const FullDiskCase kFullDisk[] = {
    {"ReportAtLevel1", 3, 1, 0, 3000, "A file of the solver could not be written: Cannot write to MirvoCalc.rep."},
    // The objective's trace at level 3 fills the report while the minimiser runs.
    {"ReportWithTheTraceAtLevel3", 0, 3, 0, 100000,
     "A file of the solver could not be written: Cannot write to MirvoCalc.rep."},
    {"ScansAfterTheFitAtLevel0", 3, 0, 2, 4000,
     "A file of the solver could not be written: Cannot write to Sensitivity.res."},
    {"ScansOnlyAtLevel1", 0, 1, 1, 6000, "A file of the solver could not be written: Cannot write to Sensitivity.res."},
};

class FullDisk : public LoadedLibrary, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  struct Outcome {
    int status = -1;
    bool untouched = false;  // the three arrays as they were
    std::string message;
  };

  // The call in a child process whose files may hold at most `bytes`.
  Outcome SolveWithFileSizeLimit(test::SolverCall call, long long bytes) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "no pipe";
      return {};
    }
    const test::SolverCall before = call;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      alarm(120);  // a child that hangs ends, and the parent sees no status
      const mirvo::test::ScopedFileSizeLimit limit(bytes);
      solve_(call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(), call.VALUES.data(),
             call.ERRORS.data());
      char text[512];
      const int code = status_(text, sizeof text);
      const char untouched = std::memcmp(call.CTRL.data(), before.CTRL.data(), sizeof call.CTRL) == 0 &&
                             std::memcmp(call.VALUES.data(), before.VALUES.data(), sizeof call.VALUES) == 0 &&
                             std::memcmp(call.ERRORS.data(), before.ERRORS.data(), sizeof call.ERRORS) == 0;
      bool sent = write(fds[1], &code, sizeof code) == sizeof code && write(fds[1], &untouched, 1) == 1;
      sent = sent && write(fds[1], text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
      _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    std::string bytesRead;
    char block[512];
    for (ssize_t k; (k = read(fds[0], block, sizeof block)) > 0;) bytesRead.append(block, static_cast<std::size_t>(k));
    close(fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    Outcome o;
    if (pid < 0 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0 || bytesRead.size() < sizeof(int) + 1) {
      ADD_FAILURE() << "the child gave no status";
      return o;
    }
    std::memcpy(&o.status, bytesRead.data(), sizeof(int));
    o.untouched = bytesRead[sizeof(int)] != 0;
    o.message = bytesRead.substr(sizeof(int) + 1);
    return o;
  }
};

TEST_P(FullDisk, FailsNamingTheFileAndKeepsTheReportInWholeRecords) {
  const FullDiskCase& c = GetParam();
  test::WriteDataset(TwoPatternData());
  const test::SolverCall call(1, c.strategy, c.level, c.sens);
  const Outcome o = SolveWithFileSizeLimit(call, c.limit);
  EXPECT_EQ(o.status, kStrainSolverFailed);
  EXPECT_EQ(o.message, c.message);
  EXPECT_TRUE(o.untouched);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(".")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected{"MirvoCalc.dat"};
  if (c.level > 0) expected.push_back("MirvoCalc.rep");
  EXPECT_EQ(left, expected);
  if (c.level == 0) return;
  const std::string report = mirvo::test::ReadFile("MirvoCalc.rep");

  // The same call with room for everything, for the report it writes then.
  test::SolverCall again = call;
  std::string message;
  ASSERT_EQ(Solve(again, message), kStrainSolverOk) << message;
  const std::string full = mirvo::test::ReadFile("MirvoCalc.rep");
  const std::string last = " " + o.message + "\r\n";
  ASSERT_TRUE(report.ends_with(last)) << report.substr(report.size() > 300 ? report.size() - 300 : 0);
  const std::string kept = report.substr(0, report.size() - last.size());
  EXPECT_LE(static_cast<long long>(report.size()), c.limit);
  EXPECT_EQ(full.compare(0, kept.size(), kept), 0) << "not the beginning of the full report";
  EXPECT_TRUE(kept.empty() || kept.ends_with("\r\n")) << "cut inside a record";
  // Whatever fitted stayed, when the full report did not fit (its records are under 200 bytes).
  if (static_cast<long long>(full.size()) > c.limit) {
    EXPECT_GT(static_cast<long long>(report.size()), c.limit - 200);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FullDisk, ::testing::ValuesIn(kFullDisk),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the direction of a specimen normal counts: (0, 1.5, 1) in plane-stress mode gives the
// stresses and strains of its unit vector.
TEST_F(LoadedLibrary, ASpecimenNormalIsTakenAsItsUnitVector) {
  const test::Dataset d = TwoPatternData();
  const std::string text = (test::WriteDataset(d), mirvo::test::ReadFile("MirvoCalc.dat"));
  const double h = std::hypot(1.5, 1.0);
  std::array<test::SolverCall, 2> calls{test::SolverCall(2, 3, 0, 0, {3, 4, 5}),
                                        test::SolverCall(2, 3, 0, 0, {3, 4, 5})};
  const std::string normals[2] = {
      "              0.0   1.5   1.0",
      "              0.0   " + fio::FormatES(1.5 / h, 25, 17) + "   " + fio::FormatES(1.0 / h, 25, 17)};
  for (int k = 0; k < 2; ++k) {
    mirvo::test::WriteFile("MirvoCalc.dat", WithRecordAfter(text, "Normal  : ", 1, normals[k]));
    std::string message;
    ASSERT_EQ(Solve(calls[k], message), kStrainSolverOk) << message;
  }
  for (int i = 0; i < 66; ++i) {
    ASSERT_TRUE(std::isfinite(calls[0].VALUES[i]) && std::isfinite(calls[0].ERRORS[i])) << i + 1;
    EXPECT_NEAR(calls[0].VALUES[i], calls[1].VALUES[i], 1e-10 + 1e-6 * std::fabs(calls[1].VALUES[i])) << i + 1;
    // Parabolic errors come from numerical second derivatives, which see the last bits of the
    // normal at a few parts in 1e5.
    EXPECT_NEAR(calls[0].ERRORS[i], calls[1].ERRORS[i], 1e-10 + 1e-4 * std::fabs(calls[1].ERRORS[i])) << i + 1;
  }
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(calls[0].CTRL[i], calls[1].CTRL[i], 1e-10 + 1e-6 * std::fabs(calls[1].CTRL[i]));
  // The stress is that of a tilted specimen: not the one of the untilted normal.
  mirvo::test::WriteFile("MirvoCalc.dat", WithRecordAfter(text, "Normal  : ", 1, "              0.0   0.0   1.0"));
  test::SolverCall flat(2, 3, 0, 0, {3, 4, 5});
  std::string message;
  ASSERT_EQ(Solve(flat, message), kStrainSolverOk) << message;
  EXPECT_GT(std::fabs(flat.CTRL[0] - calls[1].CTRL[0]) + std::fabs(flat.CTRL[1] - calls[1].CTRL[1]), 1e-7);
}

// The fit's parameters by name: a fit of three patterns, each with geometry and rotation
// parameters of its own, returns every one of them in the slot its name gives, and a fixed one
// keeps the value the fit started from (0) in its slot while the others are still found. The
// linearised strategy 4 finds them to first order only, its rotation parameters as -2 q0 (it
// turns by I + [q]x, the exact path by I - 2 [q]x to first order). The intersection strategy
// fits the geometry and estimates the rotations afterwards, which it can for rotations in the
// detector plane (about z) only.
struct NamedSlotCase {
  const char* name;
  int strategy;
  int fixed;  // 0: none
  double tolerance;
  double rotation_factor;
  bool in_plane_rotations = false;
};
const NamedSlotCase kNamedSlots[] = {
    {"IntersectionStrategy0", 0, 0, 1e-5, 1, true},
    {"IntersectionStrategy0CameraLength3Fixed", 0, fit::CameraLength(3), 1e-5, 1, true},
    {"LineStrategy3", 3, 0, 1e-5, 1},
    {"LineStrategy4", 4, 0, 1e-4, -2},
    {"LineStrategy5", 5, 0, 1e-5, 1},
    {"LineStrategy3CameraLength2Fixed", 3, fit::CameraLength(2), 1e-5, 1},
    {"LineStrategy3CentreY3Fixed", 3, fit::CentreY(3), 1e-5, 1},
    {"LineStrategy3Rotation2yFixed", 3, fit::Rotation(3, 2, 2), 1e-5, 1},
    {"LineStrategy4CentreX1Fixed", 4, fit::CentreX(1), 1e-4, -2},
};
class NamedSlots : public LoadedLibrary, public ::testing::WithParamInterface<NamedSlotCase> {};

TEST_P(NamedSlots, HoldTheParametersTheyName) {
  const NamedSlotCase& c = GetParam();
  std::vector<test::PatternTruth> patterns(3);
  patterns[1].euler_deg = {80, 50, 110};
  patterns[2].euler_deg = {140, 25, 60};
  for (int p = 1; p <= 3; ++p) {
    test::PatternTruth& P = patterns[p - 1];
    P.lines = 20;
    P.cl_true = 18;
    P.delta = {1e-3 * p, -2e-3 * p};
    P.c = 1.5e-3 * p - 4e-3;
    P.q0 = {1e-3 * p, -1e-3, 5e-4 * (4 - p)};
    if (c.in_plane_rotations) P.q0[0] = P.q0[1] = 0;
  }
  const std::array<double, 6> strain = {5e-4, -3e-4, 2e-4, 1e-4, -2e-4, 3e-4};
  test::WriteDataset(test::MakeDataset(patterns, strain));
  if (c.fixed != 0) {
    // The fixed parameter's truth is 0, as the fit starts from, so the rest stays determined.
    const fit::ParameterMeaning m = fit::MeaningOf(c.fixed, 3);
    test::PatternTruth& P = patterns[m.pattern - 1];
    if (m.kind == fit::ParameterKind::CentreX) P.delta[0] = 0;
    if (m.kind == fit::ParameterKind::CentreY) P.delta[1] = 0;
    if (m.kind == fit::ParameterKind::CameraLength) P.c = 0;
    if (m.kind == fit::ParameterKind::Rotation) P.q0[m.component - 1] = 0;
    test::WriteDataset(test::MakeDataset(patterns, strain));
  }
  test::SolverCall call =
      c.fixed != 0 ? test::SolverCall(1, c.strategy, 1, 0, {c.fixed}) : test::SolverCall(1, c.strategy, 1, 0);
  std::string message;
  ASSERT_EQ(Solve(call, message), kStrainSolverOk) << message;
  auto value = [&](int n) { return call.VALUES[fit::Slot(n)]; };
  const double tol = c.tolerance;
  for (int n = 1; n <= fit::kTensorParameters; ++n) EXPECT_NEAR(value(n), strain[n - 1], tol) << n;
  for (int p = 1; p <= 3; ++p) {
    const test::PatternTruth& P = patterns[p - 1];
    EXPECT_NEAR(value(fit::CentreX(p)), P.delta[0], tol) << p;
    EXPECT_NEAR(value(fit::CentreY(p)), P.delta[1], tol) << p;
    EXPECT_NEAR(value(fit::CameraLength(p)), P.c, tol) << p;
    for (int k = 1; k <= 3; ++k)
      EXPECT_NEAR(value(fit::Rotation(3, p, k)), c.rotation_factor * P.q0[k - 1], tol) << p << " " << k;
  }
  if (c.fixed != 0) {
    EXPECT_EQ(value(c.fixed), 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NamedSlots, ::testing::ValuesIn(kNamedSlots),
                         [](const ::testing::TestParamInfo<NamedSlotCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace mirvo::solver
