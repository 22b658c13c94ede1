// End-to-end recovery of a known strain, orientation correction, pattern centre and camera
// length from forward-model data files, through the whole run of the solver with the real
// minimiser, for every strategy and for plane stress.
#include "common/linalg.h"
#include "minuit/minuit.h"
#include "solver/line_objective.h"
#include "solver/run_flow.h"
#include "solver/strain_solver.h"
#include "tests/solver/forward_model.h"
#include "tests/solver/rotation_oracle.h"
#include "tests/solver/solver_call.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mirvo::solver {
namespace {

using test::Dataset;
using test::MakeDataset;
using test::PatternTruth;
using test::SolverCall;

// Forwards every call to the real minimiser; optionally replaces MIGRAD's tolerance, so a test
// can ask for more than the driver's stopping rule gives.
class TighteningMinimiser final : public minuit::Minimiser {
 public:
  explicit TighteningMinimiser(double tolerance) : tolerance_(tolerance) {}
  void Initialise(std::ostream* out) override { inner_.Initialise(out); }
  void SetObjective(minuit::Objective f) override { inner_.SetObjective(std::move(f)); }
  minuit::Status DefineParameter(int n, std::string_view name, double start, double step, double lo,
                                 double hi) override {
    return inner_.DefineParameter(n, name, start, step, lo, hi);
  }
  minuit::Status Execute(std::string_view command, const std::vector<double>& args) override {
    std::vector<double> a = args;
    if (tolerance_ > 0 && command == "MIGRAD" && a.size() >= 2) a[1] = tolerance_;
    return inner_.Execute(command, a);
  }
  minuit::ParameterReadback Parameter(int n) const override { return inner_.Parameter(n); }
  minuit::Status LastStatus() const override { return inner_.LastStatus(); }
  long Calls() const override { return inner_.Calls(); }
  long TotalCalls() const override { return inner_.TotalCalls(); }
  minuit::MinimumInfo Minimum() const override { return inner_.Minimum(); }

 private:
  double tolerance_;
  minuit::Minuit inner_;
};

const std::array<double, 6> kStrain = {8e-4, -5e-4, 3e-4, 2e-4, -4e-4, 6e-4};

std::vector<PatternTruth> Patterns(int n, bool rotations, bool cl_offsets) {
  std::vector<PatternTruth> all(3);
  all[0].euler_deg = {10, 35, 20};
  all[1].euler_deg = {80, 50, 110};
  all[2].euler_deg = {200, 25, 300};
  all[1].wavelength = 1.7890;
  all[1].pc_true = {-0.6, 0.2};
  all[2].cl_true = 28.0;
  for (int p = 0; p < 3; ++p) {
    all[p].delta = {1.5e-3 * (p + 1), -1e-3 * (p + 1)};
    all[p].c = cl_offsets ? 1e-3 * (p + 1) : 0.0;
    if (rotations) all[p].q0 = {3e-3, -2e-3, 1e-3 * (p + 1)};
  }
  all.resize(n);
  for (PatternTruth& P : all) {
    P.lines = 24;
    P.cl_true *= 0.6;
  }
  return all;
}

struct RecoveryCase {
  const char* name;
  int strategy;
  int patterns;
  double tolerance;  // 0: the driver's own MIGRAD tolerance
  double bound;      // accepted distance from the truth, every fitted parameter
};

RunStatus Call(SolverCall& call, minuit::Minimiser& m, SolverWork& work) {
  return RunStrainSolver(work, m, call.CTRL.data(), call.FIXED.data(), call.BOUNDS.data(), call.TRANSF.data(),
                         call.VALUES.data(), call.ERRORS.data());
}

class Recovery : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<RecoveryCase> {};

TEST_P(Recovery, LineStrategiesFindTheTruth) {
  const RecoveryCase& c = GetParam();
  Dataset d = MakeDataset(Patterns(c.patterns, true, true), kStrain);
  test::WriteDataset(d);
  const auto truth = test::TrueParameters(d, kStrain);
  SolverCall call(1, c.strategy, 0, 0);
  TighteningMinimiser m(c.tolerance);
  auto work = std::make_unique<SolverWork>();
  const RunStatus st = Call(call, m, *work);
  ASSERT_EQ(st.code, kStrainSolverOk) << st.message;
  const int n = 6 * c.patterns + 6;
  for (int i = 0; i < n; ++i) EXPECT_NEAR(call.VALUES[i], truth[i], c.bound) << "parameter " << i + 1;
  for (int i = n; i < 66; ++i) EXPECT_EQ(call.VALUES[i], 0.0);
  // The truth is an exact zero of the objective.
  EXPECT_LT(FCN_LINES(*work, truth.data()), 1e-14);  // rounding only
}

INSTANTIATE_TEST_SUITE_P(Cases, Recovery,
                         ::testing::Values(RecoveryCase{"Exact1", 3, 1, 0, 5e-6}, RecoveryCase{"Exact2", 3, 2, 0, 5e-6},
                                           RecoveryCase{"Exact3", 3, 3, 0, 5e-6},
                                           RecoveryCase{"Exact3Tight", 3, 3, 1e-9, 1e-8},
                                           RecoveryCase{"Axis2", 5, 2, 0, 5e-6},
                                           RecoveryCase{"Axis3Tight", 5, 3, 1e-9, 1e-8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Solves A x = b by Gaussian elimination with partial pivoting (test oracle, independent of the
// solver's LINPACK routines).
std::vector<double> Solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int k = 0; k < n; ++k) {
    int piv = k;
    for (int i = k + 1; i < n; ++i)
      if (std::fabs(A[i][k]) > std::fabs(A[piv][k])) piv = i;
    std::swap(A[k], A[piv]);
    std::swap(b[k], b[piv]);
    for (int i = k + 1; i < n; ++i) {
      const double f = A[i][k] / A[k][k];
      for (int j = k; j < n; ++j) A[i][j] -= f * A[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int i = n - 1; i >= 0; --i) {
    double s = b[i];
    for (int j = i + 1; j < n; ++j) s -= A[i][j] * x[j];
    x[i] = s / A[i][i];
  }
  return x;
}

// Strategy 4's residuals are linear in the parameters, so its objective is a quadratic whose
// minimum follows from its gradient and Hessian at any point (central differences are exact for
// a quadratic up to rounding).
std::array<double, 66> QuadraticMinimum(const SolverWork& w, int n) {
  const double h = 1e-3;
  std::array<double, 66> x0{};
  const auto f = [&](int i, double di, int j, double dj) {
    std::array<double, 66> x = x0;
    if (i >= 0) x[i] += di;
    if (j >= 0) x[j] += dj;
    return FCN_LINES(w, x.data());
  };
  std::vector<std::vector<double>> H(n, std::vector<double>(n));
  std::vector<double> g(n);
  for (int i = 0; i < n; ++i) {
    g[i] = (f(i, h, -1, 0) - f(i, -h, -1, 0)) / (2 * h);
    for (int j = 0; j < n; ++j)
      H[i][j] = (f(i, h, j, h) - f(i, h, j, -h) - f(i, -h, j, h) + f(i, -h, j, -h)) / (4 * h * h);
  }
  for (double& v : g) v = -v;
  const std::vector<double> x = Solve(H, g);
  std::array<double, 66> out{};
  for (int i = 0; i < n; ++i) out[i] = x[i];
  return out;
}

using SolverFolder = mirvo::test::TempFolderTest;

TEST_F(SolverFolder, LinearisedStrategyReachesTheMinimumOfItsObjective) {
  const int N = 3;
  Dataset d = MakeDataset(Patterns(N, true, true), kStrain);
  test::WriteDataset(d);
  SolverCall call(1, 4, 0, 0);
  minuit::Minuit m;
  auto work = std::make_unique<SolverWork>();
  const RunStatus st = Call(call, m, *work);
  ASSERT_EQ(st.code, kStrainSolverOk) << st.message;
  const int n = 6 * N + 6;
  const auto minimum = QuadraticMinimum(*work, n);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(call.VALUES[i], minimum[i], 5e-6) << "parameter " << i + 1;
  // To first order that minimum is the truth, with rotation parameters -2 q0 (the linearised
  // path turns by I + [q]x, the exact path by I - 2 [q]x to first order); the corrections of up
  // to 4.5e-3 leave second-order differences of a few 1e-5.
  auto first_order = test::TrueParameters(d, kStrain);
  for (int i = 3 * N + 6; i < n; ++i) first_order[i] *= -2;
  for (int i = 0; i < n; ++i) EXPECT_NEAR(minimum[i], first_order[i], 2.5e-4) << "parameter " << i + 1;
}

// A whole fit, with the scans after it, gives the same values, errors, objective calls and
// scan file, bit for bit, whether the line objective runs on one thread or on several.
class ThreadedFit : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(ThreadedFit, SameResultsOnOneThreadAndOnSeveral) {
  const int N = 3;
  test::WriteDataset(MakeDataset(Patterns(N, true, true), kStrain));
  struct Result {
    std::array<double, 66> values, errors;
    long calls;
    std::string scans;
  };
  std::vector<Result> results;
  for (int threads : {1, 3}) {
    SolverCall call(1, GetParam(), 0, 2);
    minuit::Minuit m;
    auto work = std::make_unique<SolverWork>();
    work->OBJECTIVE_THREADS = threads;
    const RunStatus st = Call(call, m, *work);
    ASSERT_EQ(st.code, kStrainSolverOk) << st.message;
    results.push_back({call.VALUES, call.ERRORS, m.TotalCalls(), mirvo::test::ReadFile("Sensitivity.res")});
  }
  for (int i = 0; i < 66; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(results[0].values[i]), std::bit_cast<std::uint64_t>(results[1].values[i]))
        << "value " << i + 1;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(results[0].errors[i]), std::bit_cast<std::uint64_t>(results[1].errors[i]))
        << "error " << i + 1;
  }
  EXPECT_NE(results[0].values[0], 0.0);
  EXPECT_EQ(results[0].calls, results[1].calls);
  EXPECT_FALSE(results[0].scans.empty());
  EXPECT_EQ(results[0].scans, results[1].scans);
}

INSTANTIATE_TEST_SUITE_P(Strategies, ThreadedFit, ::testing::Values(3, 4, 5),
                         [](const auto& info) { return "Strategy" + std::to_string(info.param); });

struct IntersectionCase {
  const char* name;
  int strategy;
  bool cl_offsets;  // strategy 0 fits the camera length; 1 and 2 cannot see it
};

class IntersectionRecovery : public mirvo::test::TempFolderTest,
                             public ::testing::WithParamInterface<IntersectionCase> {};

TEST_P(IntersectionRecovery, FindsTheTruth) {
  const IntersectionCase& c = GetParam();
  const int N = 3;
  // No rotation: the intersection strategies have no rotation parameters.
  Dataset d = MakeDataset(Patterns(N, false, c.cl_offsets), kStrain);
  test::WriteDataset(d);
  const auto truth = test::TrueParameters(d, kStrain);
  std::initializer_list<int> cl_fixed = {9, 12, 15};
  SolverCall call = c.cl_offsets ? SolverCall(0 + 1, c.strategy, 0, 0) : SolverCall(1, c.strategy, 0, 0, cl_fixed);
  minuit::Minuit m;
  auto work = std::make_unique<SolverWork>();
  const RunStatus st = Call(call, m, *work);
  ASSERT_EQ(st.code, kStrainSolverOk) << st.message;
  for (int i = 0; i < 3 * N + 6; ++i) EXPECT_NEAR(call.VALUES[i], truth[i], 2e-6) << "parameter " << i + 1;
  // Rotation estimates of data without rotation are zero.
  for (int i = 3 * N + 6; i < 6 * N + 6; ++i) EXPECT_NEAR(call.VALUES[i], 0.0, 1e-6);
  for (int i = 6 * N + 6; i < 66; ++i) EXPECT_EQ(call.VALUES[i], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntersectionRecovery,
                         ::testing::Values(IntersectionCase{"Distances", 0, true},
                                           IntersectionCase{"LargestRatio", 1, false},
                                           IntersectionCase{"AverageRatio", 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using test::ActiveRotation;

// Plane stress against Hooke's law written independently: isotropic stiffness C11 250,
// C12 150, C44 50 (over C11: Young's modulus 0.55, Poisson's ratio 0.375), the stress over C11
// given in each pattern's specimen frame, whose third axis is the normal of the tilts.
TEST_F(SolverFolder, PlaneStressFollowsHookesLaw) {
  const int N = 3;
  const std::array<double, 6> stress = {2e-3, -1e-3, 0, 0, 0, 5e-4};
  const double E = 0.55, nu = 0.375;
  const double tilts[3][2] = {{0, 0}, {10, 5}, {-8, 12}};
  std::vector<PatternTruth> patterns = Patterns(N, true, true);
  const auto frame = [&](const Mat3& M, int p) {
    const double tx = tilts[p][0] * la::kDegree, ty = tilts[p][1] * la::kDegree;
    return la::MatMul(M, la::MatMul(ActiveRotation({0, 1, 0}, -ty), ActiveRotation({1, 0, 0}, -tx)));
  };
  for (int p = 0; p < N; ++p) {
    const double tx = tilts[p][0] * la::kDegree, ty = tilts[p][1] * la::kDegree;
    patterns[p].normal = {-std::cos(tx) * std::sin(ty), std::sin(tx), std::cos(tx) * std::cos(ty)};
  }
  Mat3 eps_specimen = SymFromSix(stress.data());
  const double tr = stress[0] + stress[1] + stress[2];
  for (auto& row : eps_specimen)
    for (double& v : row) v *= (1 + nu) / E;
  for (int i = 1; i <= 3; ++i) eps_specimen[i - 1][i - 1] -= nu * tr / E;
  Dataset d = MakeDataset(patterns, {});
  d.strain = [&](const Mat3& M, const Vec3& n) {
    int p = 0;
    while (p < N && d.patterns[p].normal != n) ++p;
    const Mat3 T = frame(M, p);
    return la::MatMul(T, la::MatMul(eps_specimen, la::Transposed(T)));
  };
  test::WriteDataset(d);
  SolverCall call(2, 3, 0, 0, {3, 4, 5});
  minuit::Minuit m;
  auto work = std::make_unique<SolverWork>();
  const RunStatus st = Call(call, m, *work);
  ASSERT_EQ(st.code, kStrainSolverOk) << st.message;
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(call.CTRL[i], stress[i], 5e-6) << "stress " << i + 1;
  for (int i = 6; i < 10; ++i) EXPECT_EQ(call.CTRL[i], test::kSentinel);
  // VALUES(1..6): the crystal strain averaged over the patterns, with their file orientations.
  Mat3 avg{};
  for (int p = 0; p < N; ++p) {
    const Mat3 T = frame(work->pat[p].ORIENT, p);
    const Mat3 e = la::MatMul(T, la::MatMul(eps_specimen, la::Transposed(T)));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) avg[i][j] += e[i][j] / N;
  }
  const double expected[6] = {avg[0][0], avg[1][1], avg[2][2], avg[1][2], avg[0][2], avg[0][1]};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(call.VALUES[i], expected[i], 2e-5) << "strain " << i + 1;
  const auto truth = test::TrueParameters(d, stress);
  for (int i = 6; i < 6 * N + 6; ++i) EXPECT_NEAR(call.VALUES[i], truth[i], 5e-6) << i + 1;
}

// The six parameters in the other frames: SolveMode 0 fits the strain in the detector frame of
// pattern 1, SolveMode 1 the components that TRANSF (column after column) turns into the
// crystal strain.
TEST_F(SolverFolder, TensorParametersFollowTheirFrame) {
  const int N = 2;
  Dataset d = MakeDataset(Patterns(N, true, true), kStrain);
  test::WriteDataset(d);
  Mat3 G{};
  EULER_TO_MATRIX(d.patterns[0].euler_deg[0] * la::kDegree, d.patterns[0].euler_deg[1] * la::kDegree,
                  d.patterns[0].euler_deg[2] * la::kDegree, G);
  const Mat3 det = la::MatMul(la::Transposed(G), la::MatMul(SymFromSix(kStrain.data()), G));
  const double mode0[6] = {det[0][0], det[1][1], det[2][2], det[1][2], det[0][2], det[0][1]};
  {
    SolverCall call(0, 3, 0, 0);
    minuit::Minuit m;
    auto work = std::make_unique<SolverWork>();
    ASSERT_EQ(Call(call, m, *work).code, kStrainSolverOk);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(call.VALUES[i], mode0[i], 5e-6) << i + 1;
  }
  {
    // e = T v with T(i, j) at TRANSF[i + 6 j]: a non-symmetric T (a transposed reading fails).
    double T[6][6] = {};
    for (int i = 0; i < 6; ++i) T[i][i] = 1.0;
    T[0][1] = 0.5;   // e11 = v1 + 0.5 v2
    T[3][5] = -1.0;  // e23 = v4 - v6
    SolverCall call(1, 3, 0, 0);
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) call.TRANSF[i + 6 * j] = T[i][j];
    minuit::Minuit m;
    auto work = std::make_unique<SolverWork>();
    ASSERT_EQ(Call(call, m, *work).code, kStrainSolverOk);
    double v[6] = {};
    for (int i = 0; i < 6; ++i) v[i] = kStrain[i];
    v[1] = kStrain[1];
    v[5] = kStrain[5];
    v[0] = kStrain[0] - 0.5 * v[1];
    v[3] = kStrain[3] + v[5];
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(call.VALUES[i], v[i], 5e-6) << i + 1;
  }
}

// Data turned in the detector plane about the pattern centre by R(q0), q0 = (0, 0, q3): the
// intersection fit sees the same distances, and the estimate gives the rotation back, also
// after the scans have moved the measured intersections.
class RotationEstimate : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(RotationEstimate, GivesTheInPlaneRotationBack) {
  const int N = 2;
  std::vector<PatternTruth> patterns = Patterns(N, false, true);
  patterns[0].q0 = {0, 0, 1e-3};
  patterns[1].q0 = {0, 0, -2e-3};
  Dataset d = MakeDataset(patterns, kStrain);
  test::WriteDataset(d);
  SolverCall call(1, 0, 0, GetParam());
  minuit::Minuit m;
  auto work = std::make_unique<SolverWork>();
  const RunStatus st = Call(call, m, *work);
  ASSERT_EQ(st.code, kStrainSolverOk) << st.message;
  const auto truth = test::TrueParameters(d, kStrain);
  for (int i = 0; i < 6 * N + 6; ++i) EXPECT_NEAR(call.VALUES[i], truth[i], 2e-6) << i + 1;
}

INSTANTIATE_TEST_SUITE_P(FitOnlyAndFitThenScans, RotationEstimate, ::testing::Values(0, 2), [](const auto& info) {
  return info.param == 0 ? std::string("FitOnly") : std::string("FitThenScans");
});

}  // namespace
}  // namespace mirvo::solver
