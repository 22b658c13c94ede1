// The solver library as the main program uses it: loaded by file name from the program folder,
// its two C exports resolved and called.
#include "solver/strain_solver.h"

#include "tests/solver/forward_model.h"
#include "tests/solver/solver_call.h"
#include "tests/support/test_folder.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace mirvo::solver {
namespace {

class LoadedLibrary : public mirvo::test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    const std::string path = (mirvo::test::ProgramDir() / "libMirvoCalc.so").string();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    solve_ = reinterpret_cast<StrainSolverFunction>(dlsym(handle_, "StrainSolver"));
    status_ = reinterpret_cast<StrainSolverStatusFunction>(dlsym(handle_, "StrainSolverStatus"));
    ASSERT_NE(solve_, nullptr);
    ASSERT_NE(status_, nullptr);
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
    TempFolderTest::TearDown();
  }
  int Solve(test::SolverCall& c, std::string& message) {
    solve_(c.CTRL.data(), c.FIXED.data(), c.BOUNDS.data(), c.TRANSF.data(), c.VALUES.data(),
           c.ERRORS.data());
    char text[512];
    const int code = status_(text, sizeof text);
    message = text;
    EXPECT_EQ(status_(nullptr, 0), code);
    return code;
  }
  void* handle_ = nullptr;
  StrainSolverFunction solve_ = nullptr;
  StrainSolverStatusFunction status_ = nullptr;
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

}  // namespace
}  // namespace mirvo::solver
