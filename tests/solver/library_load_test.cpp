// The solver library as the main program uses it: loaded by file name from the program folder,
// its two C exports resolved and called.
#include "solver/strain_solver.h"

#include "common/fortran_format.h"

#include "tests/solver/forward_model.h"
#include "tests/solver/loaded_solver.h"
#include "tests/solver/solver_call.h"
#include "tests/support/test_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>

namespace mirvo::solver {
namespace {

class LoadedLibrary : public test::LoadedSolverTest {
 protected:
  int Solve(test::SolverCall& c, std::string& message) {
    solve_(c.CTRL.data(), c.FIXED.data(), c.BOUNDS.data(), c.TRANSF.data(), c.VALUES.data(),
           c.ERRORS.data());
    char text[512];
    const int code = status_(text, sizeof text);
    message = text;
    EXPECT_EQ(status_(nullptr, 0), code);
    return code;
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
    {"TransformNotANumber", 1, 3, nullptr, true, "The strain transform TRANSF holds a value that is not a finite number."},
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

// Only the direction of a specimen normal counts: (0, 1.5, 1) in plane-stress mode gives the
// stresses and strains of its unit vector.
TEST_F(LoadedLibrary, ASpecimenNormalIsTakenAsItsUnitVector) {
  const test::Dataset d = TwoPatternData();
  const std::string text = (test::WriteDataset(d), mirvo::test::ReadFile("MirvoCalc.dat"));
  const double h = std::hypot(1.5, 1.0);
  std::array<test::SolverCall, 2> calls{test::SolverCall(2, 3, 0, 0, {3, 4, 5}), test::SolverCall(2, 3, 0, 0, {3, 4, 5})};
  const std::string normals[2] = {"              0.0   1.5   1.0",
                                  "              0.0   " + fio::FormatES(1.5 / h, 25, 17) + "   " +
                                      fio::FormatES(1.0 / h, 25, 17)};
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
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(calls[0].CTRL[i], calls[1].CTRL[i], 1e-10 + 1e-6 * std::fabs(calls[1].CTRL[i]));
  // The stress is that of a tilted specimen: not the one of the untilted normal.
  mirvo::test::WriteFile("MirvoCalc.dat", WithRecordAfter(text, "Normal  : ", 1, "              0.0   0.0   1.0"));
  test::SolverCall flat(2, 3, 0, 0, {3, 4, 5});
  std::string message;
  ASSERT_EQ(Solve(flat, message), kStrainSolverOk) << message;
  EXPECT_GT(std::fabs(flat.CTRL[0] - calls[1].CTRL[0]) + std::fabs(flat.CTRL[1] - calls[1].CTRL[1]), 1e-7);
}

}  // namespace
}  // namespace mirvo::solver
