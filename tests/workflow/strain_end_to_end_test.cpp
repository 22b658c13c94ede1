// The strain determination from end to end with the real solver library: a project of three
// saved patterns whose marked points lie on the cones of a known strain (or plane stress), with
// known small misorientations, pattern-centre and camera-length offsets, run through the driver
// with the fit dialog's and the results window's own rules, and "Update" answered Yes. Afterwards
// every pattern must carry its true orientation, centre and camera length, the lattice must be
// the strained one, and the results window must have shown the true strain.
//
// This is where a sign or frame error between the solver's rotation parameters and the
// write-back shows: each strategy has its own convention for them.
#include "workflow/strain_driver.h"

#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "core/crystal_math.h"
#include "tests/solver/forward_model.h"
#include "tests/solver/rotation_oracle.h"
#include "tests/support/test_folder.h"
#include "workflow/result_analysis_model.h"
#include "workflow/workflow_text.h"
#include "workspace/project_file.h"
#include "workspace/workspace_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace mirvo::workflow {
namespace {

namespace st = mirvo::solver::test;

constexpr double kDeg = core::Pi / 180;

double Misorientation(const core::Mat3& A, const core::Mat3& B) {
  const core::Mat3 D = core::MatMul(core::Transposed(A), B);
  const double c = (D[0][0] + D[1][1] + D[2][2] - 1) / 2;
  const double s = 0.5 * std::hypot(D[2][1] - D[1][2], D[0][2] - D[2][0], D[1][0] - D[0][1]);
  return std::atan2(s, c);
}

core::Mat3 Symmetric(const std::array<double, 6>& e) {
  return core::Mat3{{{e[0], e[5], e[4]}, {e[5], e[1], e[3]}, {e[4], e[3], e[2]}}};
}

// What the project holds and what the dialog leaves free.
enum class Truth {
  Full,          // strain (or stress), misorientations, centre and camera-length offsets; all free
  NoRotation,    // the same without misorientations
  RotationOnly,  // misorientations alone; only e(11) free, within its smallest bound (2e-5)
};

struct Case {
  const char* name;
  FitDialogKind kind;
  int strategy;
  Truth truth;
  bool transform;           // fit through a non-symmetric transformation matrix
  double latticeTolerance;  // Angstrom
};

class StrainEndToEnd : public test::TempFolderTest, public ::testing::WithParamInterface<Case> {
 protected:
  // The truths of three patterns. In plane stress every pattern's specimen frame (from its
  // tilts) meets the crystal in one and the same way, so that the crystal strain is one.
  void MakeProject() {
    const Case& c = GetParam();
    std::vector<st::PatternTruth> patterns(3);
    const double eulers[3][3] = {{10, 35, 20}, {80, 50, 110}, {200, 25, 300}};
    const solver::Vec3 q0[3] = {{1.0e-3, -0.8e-3, 1.5e-3}, {-1.2e-3, 0.6e-3, 0.9e-3}, {0.7e-3, 1.1e-3, -1.3e-3}};
    const double deltas[3][2] = {{4e-3, -3e-3}, {-2.5e-3, 3.5e-3}, {3e-3, 2e-3}};
    const double cls[3] = {2e-3, -1.5e-3, 1e-3};
    const double tilts[3][2] = {{0, 0}, {10, 5}, {-8, 12}};
    const core::Mat3 T = core::EulerToMatrix(45 * kDeg, 50 * kDeg, 65 * kDeg);  // specimen -> crystal
    for (int p = 0; p < 3; ++p) {
      st::PatternTruth& P = patterns[p];
      P.lines = 20;
      P.cl_true = 18;
      if (c.truth != Truth::NoRotation) P.q0 = q0[p];
      if (c.truth != Truth::RotationOnly) {
        P.delta = {deltas[p][0], deltas[p][1]};
        P.c = cls[p];
      }
      if (c.kind == FitDialogKind::PlaneStress) {
        const double tx = tilts[p][0] * kDeg, ty = tilts[p][1] * kDeg;
        P.normal = {-std::cos(tx) * std::sin(ty), std::sin(tx), std::cos(tx) * std::cos(ty)};
        // Specimen -> microscope S = R(y, -ty) R(x, -tx); the true orientation M = T S^T, and the
        // file holds G = M R(q0)^T.
        const core::Mat3 S = core::MatMul(st::ActiveRotation({0, 1, 0}, -ty), st::ActiveRotation({1, 0, 0}, -tx));
        const core::Mat3 M = core::MatMul(T, core::Transposed(S));
        const core::Mat3 G = core::MatMul(M, core::Transposed(st::ExactRotationOf(q0[p])));
        double a = 0, b = 0, g = 0;
        core::MatrixToEuler(G, a, b, g);
        P.euler_deg = {a / kDeg, b / kDeg, g / kDeg};
      } else {
        P.euler_deg = {eulers[p][0], eulers[p][1], eulers[p][2]};
      }
    }
    if (c.kind == FitDialogKind::PlaneStress) {
      // Hooke's law of the forward model's isotropic stiffness (C11 250, C12 150, C44 50; over
      // C11: Young's modulus 0.55, Poisson's ratio 0.375) in the specimen frame.
      const double E = 0.55, nu = 0.375;
      const core::Mat3 sigma = Symmetric(stress_);
      core::Mat3 eps{};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          eps[i][j] = ((1 + nu) * sigma[i][j] - (i == j ? nu * (sigma[0][0] + sigma[1][1] + sigma[2][2]) : 0)) / E;
      trueStrain_ = core::MatMul(T, core::MatMul(eps, core::Transposed(T)));
    } else if (c.truth != Truth::RotationOnly) {
      trueStrain_ = Symmetric(strain_);
    }
    st::Dataset d = st::MakeDataset(patterns, {});
    const solver::Mat3 crystal = trueStrain_;
    d.strain = [crystal](const solver::Mat3&, const solver::Vec3&) { return crystal; };
    d.folder = Folder().string();
    st::WriteDataset(d, "synthetic.mcpr");
    truth_ = d;

    const ProjectReadResult read = ReadProjectFile("synthetic.mcpr");
    ASSERT_TRUE(read.Ok) << (read.Messages.empty() ? std::string() : read.Messages[0].Text);
    ApplyProject(state_, read.Data);
    trueLattice_ = core::MatMul(state_.LatticeBasis, [&] {
      core::Mat3 D = trueStrain_;
      for (int i = 0; i < 3; ++i) D[i][i] += 1;
      return D;
    }());
  }

  void SetUp() override {
    TempFolderTest::SetUp();
    SetDefaults(state_);
    state_.ReportLevel = 0;
  }

  ProgramState state_;
  RecordingPlatformServices services_;
  st::Dataset truth_;
  core::Mat3 trueStrain_{};
  core::Mat3 trueLattice_{};
  // Chosen away from rounding ties of the results window's texts (x 10000).
  const std::array<double, 6> strain_ = {1.23e-3, -8.2e-4, 5.7e-4, 2.2e-4, -3.8e-4, 4.1e-4};
  const std::array<double, 6> stress_ = {2e-3, -1e-3, 0, 0, 0, 5e-4};
};

class Windows : public StrainRunWindows {
 public:
  Windows(ProgramState& state, RecordingPlatformServices& services, int strategy, bool holdGeometry)
      : state_(state), services_(services), strategy_(strategy), holdGeometry_(holdGeometry) {}
  void ShowFitDialog(FitDialogKind kind) override {
    FitDialogModel model(kind, state_, services_);
    model.Form_Load();
    if (strategy_ < kFitStrategyOptions) model.optFitStrategy_Click(strategy_);
    if (holdGeometry_) {
      for (int box = 1; box < kFitBoxCount; ++box) model.chkFitParamaters_Click(box, false);
      model.txtBounds_Change(0, "0");
    }
    model.cmdOK_Click();
  }
  void ShowOneDScans() override { ADD_FAILURE() << "no scans were asked for"; }
  std::optional<FitUpdate> ShowResultAnalysis(const RunOutputs&) override {
    ResultAnalysisModel model(state_, services_);
    model.Form_Load();
    strainTexts = model.Tensor();
    model.ShowResults(3);
    stressTexts = model.Tensor();
    updateEnabled = model.UpdateEnabled();
    services_.messageAnswers.push_back(MessageAnswer::Yes);
    updated = model.cmdUpdate_Click();
    return model.AcceptedUpdate();
  }
  std::array<std::string, kTensorLabels> strainTexts, stressTexts;
  bool updateEnabled = false;
  bool updated = false;

 private:
  ProgramState& state_;
  RecordingPlatformServices& services_;
  int strategy_;
  bool holdGeometry_;
};

TEST_P(StrainEndToEnd, UpdateWritesBackTheTruth) {
  const Case& c = GetParam();
  MakeProject();
  if (HasFailure()) return;
  if (c.strategy >= kFitStrategyOptions) state_.StrainFitStrategy = c.strategy;  // no option offers it
  if (c.transform) {
    state_.TransformationMatrix[0][1] = 0.5;  // e11 = v1 + 0.5 v2
    state_.TransformationMatrix[3][5] = -1;   // e23 = v4 - v6
  }
  state_.CurrentPatternIndex = 2;
  const std::vector<CurrentPattern> before = state_.SavedPatterns;

  ModuleShell shell(services_, Folder().string() + "/");
  SolverLibrary library(test::ProgramDir().string() + "/");
  Windows windows(state_, services_, c.strategy, c.truth == Truth::RotationOnly);
  StrainDriver driver(state_, services_, shell, windows, library,
                      [this](const std::string& path) { WriteProjectFile(path, ProjectOf(state_)); });
  driver.cmdStrainDetermination_Click({c.kind == FitDialogKind::Strain, c.kind == FitDialogKind::PlaneStress, false});

  ASSERT_TRUE(windows.updated) << (services_.messages.empty() ? "" : services_.messages[0].text);
  EXPECT_TRUE(windows.updateEnabled);
  // Held within its smallest bound, e(11) ends at it (the misorientation passes in part for a
  // strain): the driver shows the solver's warning before the results. Otherwise the update
  // question is the only message.
  const std::size_t warnings = c.truth == Truth::RotationOnly ? 1 : 0;
  ASSERT_EQ(services_.messages.size(), warnings + 1) << services_.messages[0].text;
  if (warnings) {
    EXPECT_EQ(services_.messages[0].text.rfind("Parameters at their limits: 1 (eps11);", 0), 0u);
  }
  EXPECT_EQ(library.Opens(), 1);
  EXPECT_FALSE(std::filesystem::exists(Folder() / "MirvoCalc.dat"));  // report level 0

  // The results window showed the true crystal strain, rounded.
  const std::array<double, 6> six = {trueStrain_[0][0], trueStrain_[1][1], trueStrain_[2][2],
                                     trueStrain_[1][2], trueStrain_[0][2], trueStrain_[0][1]};
  for (int i = 0; i < 6; ++i) {
    ASSERT_GT(std::fabs(std::fmod(std::fabs(six[i] * 1e4), 1.0) - 0.5), 0.15) << "a truth near a rounding tie";
    EXPECT_EQ(windows.strainTexts[i], IntegerText(six[i] * 1e4)) << "strain " << i + 1;
  }
  if (c.kind == FitDialogKind::PlaneStress) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(windows.stressTexts[i], IntegerText(stress_[i] * 1e4)) << "stress " << i + 1;
  }

  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(state_.LatticeBasis[i][j], trueLattice_[i][j], c.latticeTolerance) << i << j;

  ASSERT_EQ(state_.SavedPatterns.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    const CurrentPattern& got = state_.SavedPatterns[p];
    const st::PatternTruth& P = truth_.patterns[p];
    const core::Mat3 trueOrientation =
        core::MatMul(core::EulerToMatrix(P.euler_deg[0] * kDeg, P.euler_deg[1] * kDeg, P.euler_deg[2] * kDeg),
                     st::ExactRotationOf(P.q0));
    const core::Mat3 written =
        core::EulerToMatrix(got.CpEulerAngle1 * kDeg, got.CpEulerAngle2 * kDeg, got.CpEulerAngle3 * kDeg);
    const core::Mat3 file = core::EulerToMatrix(before[p].CpEulerAngle1 * kDeg, before[p].CpEulerAngle2 * kDeg,
                                                before[p].CpEulerAngle3 * kDeg);
    if (c.truth != Truth::NoRotation) {
      EXPECT_GT(Misorientation(file, trueOrientation) / kDeg, 0.1) << "pattern " << p + 1 << " starts off the truth";
    }
    EXPECT_LT(Misorientation(written, trueOrientation) / kDeg, 0.01) << "pattern " << p + 1;
    EXPECT_NEAR(got.CpPatternCenter1, P.pc_true[0], 1e-3) << "pattern " << p + 1;
    EXPECT_NEAR(got.CpPatternCenter2, P.pc_true[1], 1e-3) << "pattern " << p + 1;
    EXPECT_NEAR(got.CpCameraLength, P.cl_true, 1e-3) << "pattern " << p + 1;
  }
  // Pattern number 2 is the displayed one.
  const CurrentPattern& shown = state_.SavedPatterns[1];
  EXPECT_EQ(state_.CameraLength, shown.CpCameraLength);
  EXPECT_EQ(state_.EulerAngles, (std::array<double, 3>{shown.CpEulerAngle1, shown.CpEulerAngle2, shown.CpEulerAngle3}));
}

INSTANTIATE_TEST_SUITE_P(
    Strategies, StrainEndToEnd,
    // The intersection strategies fit no rotation: a misorientation would pass for a centre shift
    // and a strain. Their rotation estimates after the fit are checked with everything held at the
    // truth, their strain, centres and camera lengths without misorientations. The linearised
    // line equation is first order in the strain, hence its wider lattice tolerance.
    ::testing::Values(Case{"IntersectionDistances", FitDialogKind::Strain, 0, Truth::NoRotation, false, 1e-4},
                      Case{"IntersectionDistancesRotationEstimates", FitDialogKind::Strain, 0, Truth::RotationOnly,
                           false, 1e-4},
                      Case{"ExactLineEquation", FitDialogKind::Strain, 3, Truth::Full, false, 1e-4},
                      Case{"ExactLineEquationThroughATransform", FitDialogKind::Strain, 3, Truth::Full, true, 1e-4},
                      Case{"LinearisedLineEquation", FitDialogKind::Strain, 4, Truth::Full, false, 2.5e-4},
                      Case{"ConeAxes", FitDialogKind::Strain, 5, Truth::Full, false, 1e-4},
                      Case{"PlaneStress", FitDialogKind::PlaneStress, 3, Truth::Full, false, 1e-4}),
    [](const auto& info) { return std::string(info.param.name); });

// A plane-stress stiffness that cannot be inverted: the solver fails with its status, and the
// driver shows the message and no results (neither stresses nor an earlier run's values).
class SolverFailure : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    SetDefaults(state_);
  }
  ProgramState state_;
  RecordingPlatformServices services_;
};

TEST_F(SolverFailure, ASingularPlaneStressStiffnessShowsNoResults) {
  std::vector<st::PatternTruth> patterns(2);
  patterns[1].euler_deg = {80, 50, 110};
  for (auto& p : patterns) p.lines = 12;
  st::WriteDataset(st::MakeDataset(patterns, {}), "synthetic.mcpr");
  const ProjectReadResult read = ReadProjectFile("synthetic.mcpr");
  ASSERT_TRUE(read.Ok);
  ApplyProject(state_, read.Data);
  for (auto& row : state_.StiffnessTensor) row.fill(250);  // rank one
  state_.FittedParameters.fill(0.25);                      // an earlier run's results
  state_.StressOverC11.fill(0.5);
  state_.FitMode = 1;
  const std::vector<CurrentPattern> before = state_.SavedPatterns;

  ModuleShell shell(services_, Folder().string() + "/");
  SolverLibrary library(test::ProgramDir().string() + "/");
  Windows windows(state_, services_, 3, false);
  StrainDriver driver(state_, services_, shell, windows, library,
                      [this](const std::string& path) { WriteProjectFile(path, ProjectOf(state_)); });
  driver.DeterminePlaneStress();
  EXPECT_FALSE(windows.updated);
  EXPECT_TRUE(windows.strainTexts[0].empty());  // the results window never opened
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].title, "MirvoCalc warning!");
  EXPECT_FALSE(services_.messages[0].text.empty());
  EXPECT_EQ(state_.StressOverC11, (std::array<double, 6>{0.5, 0.5, 0.5, 0.5, 0.5, 0.5}));
  EXPECT_EQ(state_.FittedParameters[0], 0.25);
  EXPECT_EQ(state_.FitMode, 1);
  EXPECT_EQ(state_.SavedPatterns, before);
}

class SolverLibraryFile : public test::TempFolderTest {};

TEST_F(SolverLibraryFile, IsOpenedOnceFromTheProgramFolderAndKeptLoaded) {
  SolverLibrary library(test::ProgramDir().string() + "/");
  std::string message;
  EXPECT_TRUE(library.Load(message)) << message;
  EXPECT_TRUE(library.Load(message));
  EXPECT_EQ(library.Opens(), 1);
  // A call without a data file: the library's own failure, with its message.
  SolverArguments args{};
  args.CTRL[0] = 1;
  args.CTRL[1] = 3;
  const SolverOutcome outcome = library.Call(args);
  EXPECT_EQ(outcome.status, kSolverFailed);
  EXPECT_NE(outcome.message.find("MirvoCalc.dat"), std::string::npos) << outcome.message;
}

TEST_F(SolverLibraryFile, AMissingLibraryOrAMissingExportGivesAMessage) {
  SolverLibrary missing(Folder().string() + "/");
  std::string message;
  EXPECT_FALSE(missing.Load(message));
  EXPECT_NE(message.find("libMirvoCalc.so"), std::string::npos) << message;
  SolverArguments args{};
  args.VALUES.fill(7);
  EXPECT_EQ(missing.Call(args).status, kSolverFailed);
  EXPECT_EQ(args.VALUES[0], 7);

  // A library of that name without the entries.
  std::filesystem::copy_file("/lib/x86_64-linux-gnu/libm.so.6", Folder() / "libMirvoCalc.so");
  SolverLibrary wrong(Folder().string() + "/");
  EXPECT_FALSE(wrong.Load(message));
  EXPECT_NE(message.find("does not export StrainSolver"), std::string::npos) << message;
  EXPECT_FALSE(wrong.Loaded());
}

}  // namespace
}  // namespace mirvo::workflow
