// The strain-determination driver with an injected solver and scripted windows (the real dialog
// and results models answer in place of the user), and the orientation correction per strategy.
#include "workflow/strain_driver.h"

#include "model/module_shell.h"
#include "model/platform_services_double.h"
#include "model/program_state.h"
#include "common/current_folder.h"
#include "core/crystal_math.h"
#include "tests/support/test_folder.h"
#include "workflow/result_analysis_model.h"
#include "workspace/project_file.h"
#include "workspace/workspace_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <stdexcept>
#include <tuple>

namespace mirvo::workflow {
namespace {

constexpr double kDeg = core::Pi / 180;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The angle of the rotation between two orientation matrices, radians (from the sine and the
// cosine, so that small angles keep their precision).
double Misorientation(const core::Mat3& A, const core::Mat3& B) {
  const core::Mat3 D = core::MatMul(core::Transposed(A), B);
  const double c = (D[0][0] + D[1][1] + D[2][2] - 1) / 2;
  const double s = 0.5 * std::hypot(D[2][1] - D[1][2], D[0][2] - D[2][0], D[1][0] - D[0][1]);
  return std::atan2(s, c);
}

core::Mat3 Orientation(double phi1, double Phi, double phi2) {
  return core::EulerToMatrix(phi1 * kDeg, Phi * kDeg, phi2 * kDeg);
}

// R(n, w) = cos w I + (1 - cos w) n n^T + sin w [n]x, written out for the z axis.
core::Mat3 AboutZ(double w) {
  return core::Mat3{{{std::cos(w), -std::sin(w), 0}, {std::sin(w), std::cos(w), 0}, {0, 0, 1}}};
}

TEST(OrientationCorrection, LinearisedStrategyTurnsByTheVectorItself) {
  const double t = 0.03;
  double a = 30, b = 40, c = 50;
  ApplyOrientationCorrection(4, a, b, c, 0, 0, t);
  const core::Mat3 expected = core::MatMul(Orientation(30, 40, 50), AboutZ(t));
  EXPECT_LT(Misorientation(Orientation(a, b, c), expected), 1e-12);
}

TEST(OrientationCorrection, OtherStrategiesTurnByTwiceTheArcTangentAboutTheNegativeVector) {
  const double t = 0.03;
  for (int strategy : {0, 1, 2, 3, 5}) {
    double a = 30, b = 40, c = 50;
    ApplyOrientationCorrection(strategy, a, b, c, 0, 0, t);
    const core::Mat3 expected = core::MatMul(Orientation(30, 40, 50), AboutZ(-2 * std::atan(t)));
    EXPECT_LT(Misorientation(Orientation(a, b, c), expected), 1e-12) << strategy;
  }
}

TEST(OrientationCorrection, NoCorrectionGivesTheAnglesBack) {
  for (int strategy = 0; strategy <= 5; ++strategy) {
    double a = 123.4, b = 56.7, c = 289.1;
    ApplyOrientationCorrection(strategy, a, b, c, 0, 0, 0);
    EXPECT_NEAR(a, 123.4, 1e-9) << strategy;
    EXPECT_NEAR(b, 56.7, 1e-9) << strategy;
    EXPECT_NEAR(c, 289.1, 1e-9) << strategy;
  }
  // Phi = 0: the two turns about z are one, and it comes back as phi1.
  double a = 30, b = 0, c = 0;
  ApplyOrientationCorrection(3, a, b, c, 0, 0, 0);
  EXPECT_NEAR(a, 30, 1e-9);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
}

// The solver's parameters of one small true rotation: q on the exact path (strategies 3, 5 and the
// intersection estimates), -2 q on the linearised path. All give the same corrected orientation.
TEST(OrientationCorrection, EveryStrategyWritesBackTheSameSmallRotation) {
  const double q[3] = {1.2e-3, -0.7e-3, 2.1e-3};
  double ref[3] = {80, 50, 110};
  ApplyOrientationCorrection(3, ref[0], ref[1], ref[2], q[0], q[1], q[2]);
  const core::Mat3 expected = Orientation(ref[0], ref[1], ref[2]);
  EXPECT_GT(Misorientation(expected, Orientation(80, 50, 110)), 4e-3);  // it did turn
  for (int strategy : {0, 4, 5}) {
    const double k = strategy == 4 ? -2 : 1;
    double a = 80, b = 50, c = 110;
    ApplyOrientationCorrection(strategy, a, b, c, k * q[0], k * q[1], k * q[2]);
    // The linearised path turns by 2 |q| where the exact one turns by 2 atan |q|: (2/3) |q|^3 apart.
    const double apart = strategy == 4 ? 2.0 / 3.0 * std::pow(std::hypot(q[0], q[1], q[2]), 3) : 0.0;
    EXPECT_NEAR(Misorientation(Orientation(a, b, c), expected), apart, 1e-11) << strategy;
  }
}

TEST(TransformationPacking, TheRowIndexRunsFastest) {
  Matrix6 tm{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) tm[i][j] = 10 * (i + 1) + (j + 1);
  const std::array<double, 36> packed = PackTransformationMatrix(tm);
  EXPECT_EQ(packed[1], 21);  // TM(2, 1)
  EXPECT_EQ(packed[6], 12);  // TM(1, 2)
  EXPECT_EQ(packed[35], 66);
  // The solver's reading, e_i = sum_j TRANSF(i + 6 (j - 1)) v_j, is TM v.
  const double v[6] = {1, -2, 3, 0.5, 7, -1};
  for (int i = 0; i < 6; ++i) {
    double solver = 0, rows = 0;
    for (int j = 0; j < 6; ++j) {
      solver += packed[i + 6 * j] * v[j];
      rows += tm[i][j] * v[j];
    }
    EXPECT_EQ(solver, rows) << i;
  }
}

// The solver as a function of the six arrays.
class FakeSolver : public StrainSolverBinding {
 public:
  explicit FakeSolver(std::vector<std::string>& log) : log_(log) {}
  bool Load(std::string& Message) override {
    ++loads;
    if (!loadable) Message = "The solver library cannot be loaded.";
    return loadable;
  }
  SolverOutcome Call(SolverArguments& A) override {
    calls.push_back(A);
    dataFileAtCall.push_back(std::filesystem::exists("MirvoCalc.dat"));
    log_.push_back("solve:" + std::to_string(static_cast<int>(A.CTRL[4])));
    // A call that scans writes the scans into the current folder, as the library does, unless
    // told to write none or to leave them with a time before the call.
    const int state = static_cast<int>(A.CTRL[4]);
    const Scans written = scans.count(state) ? scans[state] : Scans::Fresh;
    if (state != 0 && written != Scans::None) test::WriteFile("Sensitivity.res", "scans\r\n");
    if (state != 0 && written == Scans::Old)
      std::filesystem::last_write_time("Sensitivity.res",
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    if (A.CTRL[4] == 1) return {};  // scans only: the arrays stay
    if (fit) return fit(A);
    A.VALUES.fill(0);
    A.ERRORS.fill(0);
    return {};
  }
  enum class Scans { Fresh, None, Old };
  bool loadable = true;
  std::map<int, Scans> scans;  // by the scan state of the call
  int loads = 0;
  std::function<SolverOutcome(SolverArguments&)> fit;
  std::vector<SolverArguments> calls;
  std::vector<bool> dataFileAtCall;

 private:
  std::vector<std::string>& log_;
};

class ScriptedWindows : public StrainRunWindows {
 public:
  ScriptedWindows(ProgramState& state, PlatformServices& services, std::vector<std::string>& log)
      : state_(state), services_(services), log_(log) {}
  void ShowFitDialog(FitDialogKind kind) override {
    log_.push_back(kind == FitDialogKind::Strain ? "dialog" : "stress dialog");
    FitDialogModel model(kind, state_, services_);
    model.Form_Load();
    if (dialogs.empty()) return;  // closed by the title bar
    auto answer = dialogs.front();
    dialogs.pop_front();
    answer(model);
  }
  void ShowOneDScans() override { log_.push_back("scans"); }
  std::optional<FitUpdate> ShowResultAnalysis(const RunOutputs&) override {
    log_.push_back("results");
    ResultAnalysisModel model(state_, services_);
    model.Form_Load();
    shownStrain = {model.Tensor()[0], model.Tensor()[1], model.Tensor()[2]};
    if (results) results(model);
    return model.AcceptedUpdate();
  }
  std::deque<std::function<void(FitDialogModel&)>> dialogs;
  std::function<void(ResultAnalysisModel&)> results;
  std::vector<std::string> shownStrain;

 private:
  ProgramState& state_;
  PlatformServices& services_;
  std::vector<std::string>& log_;
};

const auto kOk = [](FitDialogModel& m) { m.cmdOK_Click(); };
const auto kOneD = [](FitDialogModel& m) { m.cmdOneDScans_Click(); };
const auto kCancel = [](FitDialogModel& m) { m.cmdCancel_Click(); };

class Driver : public test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    SetDefaults(state);
    state.PatternList = {Folder().string(), "one.bmp", "two.bmp", "three.bmp"};
    // Saved in the order: pattern 3, then pattern 1.
    AddPattern(3, "three.bmp", {0.1, 0.2}, 20, {10, 20, 30}, true);
    AddPattern(1, "one.bmp", {-0.3, 0.4}, 25, {100, 50, 60}, true);
    shell = std::make_unique<ModuleShell>(services, Folder().string() + "/");
    driver = std::make_unique<StrainDriver>(state, services, *shell, windows, solver, [this](const std::string& path) {
      if (writeFails) throw std::runtime_error("disk full");
      WriteProjectFile(path, ProjectOf(state));
      if (folderGoneAfterWrite) std::filesystem::remove_all(Folder());
    });
  }
  void AddPattern(int number, const std::string& name, std::array<double, 2> pc, double cl, std::array<double, 3> euler,
                  bool indexed) {
    AddSavedPattern(state.SavedPatterns, name, static_cast<std::int16_t>(number), 1.54, cl, pc[0], pc[1], euler[0],
                    euler[1], euler[2], 0, 0, 1, 1024, 1024, 2);
    SavedLine a, b;
    a.Hkl = indexed ? std::array<std::int32_t, 3>{1, 1, 1} : std::array<std::int32_t, 3>{0, 0, 0};
    a.Points = {{0.1, 0.2}, {0.3, 0.5}, {0.6, 0.9}};
    b.Points = {{-0.1, 0.2}, {-0.3, 0.5}, {-0.6, 0.9}};
    state.SavedLineData.Lines(number) = {a, b};
  }
  // "Update" answered Yes in the results window.
  void AcceptResults() {
    windows.results = [this](ResultAnalysisModel& m) {
      services.messageAnswers.push_back(MessageAnswer::Yes);
      ASSERT_TRUE(m.cmdUpdate_Click());
    };
  }

  ProgramState state;
  RecordingPlatformServices services;
  std::unique_ptr<ModuleShell> shell;
  std::vector<std::string> log;
  FakeSolver solver{log};
  ScriptedWindows windows{state, services, log};
  std::unique_ptr<StrainDriver> driver;
  bool writeFails = false;
  bool folderGoneAfterWrite = false;  // the program folder vanishes once the data file is written
};

TEST_F(Driver, CancelWritesNoFileAndCallsNoSolver) {
  const auto before = state.SavedPatterns;
  windows.dialogs = {kCancel};
  driver->DetermineStrain();
  EXPECT_EQ(log, (std::vector<std::string>{"dialog"}));
  EXPECT_EQ(state.FitPatternCount, 2);
  EXPECT_EQ(solver.loads, 0);
  EXPECT_FALSE(std::filesystem::exists("MirvoCalc.dat"));
  EXPECT_EQ(state.SavedPatterns, before);
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(Driver, ScansThenOkCallsTwiceWithTheScanStateAndShowsTheDialogBetween) {
  windows.dialogs = {kOneD, kOk};
  driver->DetermineStrain();
  EXPECT_EQ(log, (std::vector<std::string>{"dialog", "solve:1", "scans", "dialog", "solve:2", "results"}));
  ASSERT_EQ(solver.calls.size(), 2u);
  EXPECT_EQ(solver.calls[0].CTRL[4], 1);
  EXPECT_EQ(solver.calls[1].CTRL[4], 2);
  EXPECT_EQ(state.OneDScanState, 2);
  for (const SolverArguments& a : solver.calls) {
    EXPECT_EQ(a.CTRL[0], 1);
    EXPECT_EQ(a.CTRL[1], 3);  // the start strategy
    for (int i = 5; i < 10; ++i) EXPECT_EQ(a.CTRL[i], 0);
  }
}

// Scans the call did not write are not shown: none at all (an earlier run's file is deleted
// before the call), or a file older than the call.
struct ScanCase {
  const char* name;
  std::map<int, FakeSolver::Scans> scans;
  std::vector<std::string> log;
  int stateAfter;  // 2: the results window offers the scans; 0: it does not
  const char* message;
};

class DriverScans : public Driver, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(DriverScans, NotWrittenByTheCallAreRefusedWithAMessage) {
  const ScanCase& c = GetParam();
  test::WriteFile("Sensitivity.res", "an earlier run's scans\r\n");
  solver.scans = c.scans;
  windows.dialogs = {kOneD, kOk};
  driver->DetermineStrain();
  EXPECT_EQ(log, c.log);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find(c.message), std::string::npos) << services.messages[0].text;
  EXPECT_EQ(state.OneDScanState, c.stateAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, DriverScans,
                         ::testing::Values(ScanCase{"ScansOnlyWritesNone",
                                                    {{1, FakeSolver::Scans::None}},
                                                    {"dialog", "solve:1"},
                                                    1,
                                                    "the solver library wrote no \"Sensitivity.res\""},
                                           ScanCase{"ScansOnlyLeavesAnOldFile",
                                                    {{1, FakeSolver::Scans::Old}},
                                                    {"dialog", "solve:1"},
                                                    1,
                                                    "\"Sensitivity.res\" is older than this run of the solver library"},
                                           ScanCase{
                                               "FitThenScansLeavesAnOldFile",
                                               {{2, FakeSolver::Scans::Old}},
                                               {"dialog", "solve:1", "scans", "dialog", "solve:2", "results"},
                                               0,
                                               "\"Sensitivity.res\" is older than this run of the solver library"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReportCase {
  const char* name;
  int level;
  bool dataFileStays;
};

class DriverReport : public Driver, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(DriverReport, TheDataFileStaysBesideAReportOnly) {
  state.ReportLevel = GetParam().level;
  windows.dialogs = {kOk};
  driver->DetermineStrain();
  ASSERT_EQ(solver.calls.size(), 1u);
  EXPECT_TRUE(solver.dataFileAtCall[0]);
  EXPECT_EQ(solver.calls[0].CTRL[2], GetParam().level);
  EXPECT_EQ(std::filesystem::exists("MirvoCalc.dat"), GetParam().dataFileStays);
}

INSTANTIATE_TEST_SUITE_P(Levels, DriverReport,
                         ::testing::Values(ReportCase{"NoReport", 0, false}, ReportCase{"LevelThree", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Driver, TheSavedDataReachTheSolverInTheDataFile) {
  windows.dialogs = {kOk};
  state.ReportLevel = 1;
  driver->DetermineStrain();
  const ProjectReadResult read = ReadProjectFile("MirvoCalc.dat");
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(read.Data.SavedPatterns.size(), 2u);
  EXPECT_EQ(read.Data.SavedPatterns[0].CpFileName, "three.bmp");
}

TEST_F(Driver, PlaneStressTakesTheStressesTheSolverReturnedInTheControlArray) {
  const std::array<double, 6> stress = {1.5e-3, -2e-4, 0, 0, 0, 7e-4};
  solver.fit = [&](SolverArguments& a) {
    a.VALUES.fill(0);
    a.ERRORS.fill(0);
    a.VALUES[0] = 4e-4;
    std::copy(stress.begin(), stress.end(), a.CTRL.begin());
    return SolverOutcome{};
  };
  windows.dialogs = {kOk};
  driver->cmdStrainDetermination_Click({false, true, false});
  EXPECT_EQ(log, (std::vector<std::string>{"stress dialog", "solve:0", "results"}));
  ASSERT_EQ(solver.calls.size(), 1u);
  const SolverArguments& sent = solver.calls[0];
  EXPECT_EQ(sent.CTRL[0], 2);
  EXPECT_EQ(sent.CTRL[3], 3 + 0);  // 33, 23, 13 fixed, the pattern parameters free
  EXPECT_EQ(std::vector<int>(sent.FIXED.begin(), sent.FIXED.begin() + 3), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(state.FitMode, 2);
  EXPECT_EQ(state.StressOverC11, stress);
  EXPECT_EQ(state.FittedParameters[0], 4e-4);
}

TEST_F(Driver, AnAsymmetricTransformationArrivesColumnAfterColumn) {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) state.TransformationMatrix[i][j] = (i == j) + 0.01 * (6 * i + j);
  windows.dialogs = {kOk};
  driver->DetermineStrain();
  ASSERT_EQ(solver.calls.size(), 1u);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(solver.calls[0].TRANSF[i + 6 * j], state.TransformationMatrix[i][j]);
}

struct OptionCase {
  const char* name;
  std::array<bool, 3> selected;
  int mode;
};

class DriverOptions : public Driver, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(DriverOptions, TheLastSelectedOptionChoosesTheMode) {
  windows.dialogs = {kOk};
  driver->cmdStrainDetermination_Click(GetParam().selected);
  ASSERT_EQ(solver.calls.size(), 1u);
  EXPECT_EQ(solver.calls[0].CTRL[0], GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Options, DriverOptions,
                         ::testing::Values(OptionCase{"Ccs", {true, false, false}, 1},
                                           OptionCase{"PlaneStress", {false, true, false}, 2},
                                           OptionCase{"MicroscopeCountsAsCcs", {false, false, true}, 1},
                                           OptionCase{"LastOfTwoWins", {true, true, false}, 2},
                                           OptionCase{"LastOfTwoWinsAgain", {false, true, true}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StatusCase {
  const char* name;
  int status;
  bool resultsShown;
};

class DriverStatus : public Driver, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(DriverStatus, AFailedCallShowsItsMessageAndNoResults) {
  state.FittedParameters.fill(0.5);  // an earlier run's results
  state.FitMode = 2;
  const auto before = state.SavedPatterns;
  solver.fit = [&](SolverArguments& a) {
    if (GetParam().status == kSolverFailed) {
      a.CTRL[0] = 99;  // whatever a failed call leaves must not pass for a result
    } else {
      a.VALUES.fill(1e-4);
      a.ERRORS.fill(0);
    }
    return SolverOutcome{GetParam().status, "MIGRAD did not converge."};
  };
  windows.dialogs = {kOk};
  AcceptResults();
  driver->DetermineStrain();
  ASSERT_EQ(services.messages.size() >= 1, true);
  EXPECT_EQ(services.messages[0].text, "MIGRAD did not converge.");
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  const bool shown = std::find(log.begin(), log.end(), "results") != log.end();
  EXPECT_EQ(shown, GetParam().resultsShown);
  if (GetParam().resultsShown) {
    EXPECT_EQ(state.FittedParameters[0], 1e-4);
    EXPECT_EQ(state.FitMode, 1);
  } else {
    EXPECT_EQ(state.FittedParameters[0], 0.5);
    EXPECT_EQ(state.FitMode, 2);
    EXPECT_EQ(state.SavedPatterns, before);
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, DriverStatus,
                         ::testing::Values(StatusCase{"Failed", kSolverFailed, false},
                                           StatusCase{"Warning", kSolverWarning, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two patterns (N = 2): position 1 takes its rotation from FP(13..15), position 2 from FP(16..18).
// Identity-like start orientations turn about z only, so the written angles show the index.
TEST_F(Driver, TheWriteBackReachesEveryPatternAndOnlyTheDisplayedPatternsSettings) {
  state.SavedPatterns[0].CpEulerAngle1 = 10;
  state.SavedPatterns[0].CpEulerAngle2 = 0;
  state.SavedPatterns[0].CpEulerAngle3 = 0;
  state.SavedPatterns[1].CpEulerAngle1 = 20;
  state.SavedPatterns[1].CpEulerAngle2 = 0;
  state.SavedPatterns[1].CpEulerAngle3 = 0;
  state.CurrentPatternIndex = 1;  // shown: the record at position 2
  state.Wavelength = 2.0;
  solver.fit = [](SolverArguments& a) {
    a.VALUES.fill(0);
    a.ERRORS.fill(0);
    a.VALUES[6] = 0.01;  // FP(7), FP(8): centre of position 1, in units of its camera length
    a.VALUES[7] = -0.02;
    a.VALUES[8] = 0.001;    // FP(9): its camera length
    a.VALUES[11] = -0.002;  // FP(12): camera length of position 2
    a.VALUES[14] = 0.01;    // FP(15): rotation of position 1 about z
    a.VALUES[17] = 0.02;    // FP(18): rotation of position 2 about z
    return SolverOutcome{};
  };
  windows.dialogs = {kOk};
  AcceptResults();
  driver->DetermineStrain();
  const CurrentPattern& p1 = state.SavedPatterns[0];
  const CurrentPattern& p2 = state.SavedPatterns[1];
  EXPECT_NEAR(p1.CpPatternCenter1, 0.1 + 20 * 0.01, 1e-12);  // the camera length before its update
  EXPECT_NEAR(p1.CpPatternCenter2, 0.2 - 20 * 0.02, 1e-12);
  EXPECT_NEAR(p1.CpCameraLength, 20 * 1.001, 1e-12);
  EXPECT_NEAR(p2.CpPatternCenter1, -0.3, 1e-12);
  EXPECT_NEAR(p2.CpCameraLength, 25 * 0.998, 1e-12);
  // Rodrigues vector -c = (0, 0, -t): a turn by 2 atan t about -z, which adds to phi1.
  EXPECT_NEAR(p1.CpEulerAngle1, 10 + 2 * std::atan(0.01) / kDeg, 1e-9);
  EXPECT_NEAR(p2.CpEulerAngle1, 20 + 2 * std::atan(0.02) / kDeg, 1e-9);
  EXPECT_NEAR(p2.CpEulerAngle2, 0, 1e-9);
  // The displayed pattern's settings follow position 2 only.
  EXPECT_EQ(state.Wavelength, p2.CpWavelength);
  EXPECT_EQ(state.CameraLength, p2.CpCameraLength);
  EXPECT_EQ(state.PatternCenter, (std::array<double, 2>{p2.CpPatternCenter1, p2.CpPatternCenter2}));
  EXPECT_EQ(state.EulerAngles, (std::array<double, 3>{p2.CpEulerAngle1, p2.CpEulerAngle2, p2.CpEulerAngle3}));
}

TEST_F(Driver, AnUnsavedDisplayedPatternKeepsItsSettingsAndUnfittedCentresStay) {
  state.CurrentPatternIndex = 2;  // shown, never saved
  state.CameraLength = 33;
  state.EulerAngles = {1, 2, 3};
  solver.fit = [](SolverArguments& a) {
    a.VALUES.fill(0);
    a.ERRORS.fill(0);
    a.VALUES[6] = 0.5;  // a centre shift that was not fitted must not be applied
    a.VALUES[12] = 0.01;
    return SolverOutcome{};
  };
  windows.dialogs = {[](FitDialogModel& m) {
    m.chkFitParamaters_Click(kPatternCentreBox, false);
    m.chkFitParamaters_Click(kCameraLengthBox, false);
    m.cmdOK_Click();
  }};
  AcceptResults();
  driver->DetermineStrain();
  EXPECT_FALSE(state.PatternCentersFitted);
  EXPECT_EQ(state.SavedPatterns[0].CpPatternCenter1, 0.1);
  EXPECT_EQ(state.SavedPatterns[0].CpCameraLength, 20);
  EXPECT_NE(state.SavedPatterns[0].CpEulerAngle1, 10);  // turned by its rotation all the same
  EXPECT_EQ(state.CameraLength, 33);
  EXPECT_EQ(state.EulerAngles, (std::array<double, 3>{1, 2, 3}));
}

// The write-back writes what the results window's Update accepted and nothing else: with a
// rotation that is not a number the window offers no Update, and a request without an accepted
// update (UpdateRequested set by hand) writes nothing.
TEST_F(Driver, TheWriteBackWritesOnlyAnUpdateTheResultsWindowAccepted) {
  const auto before = state.SavedPatterns;
  const Matrix3 lattice = state.LatticeBasis;
  solver.fit = [](SolverArguments& a) {
    a.VALUES.fill(0);
    a.ERRORS.fill(0);
    a.VALUES[16] = kNaN;  // FP(17): position 2
    return SolverOutcome{};
  };
  windows.dialogs = {kOk};
  windows.results = [this](ResultAnalysisModel& m) {
    EXPECT_FALSE(m.UpdateEnabled());
    EXPECT_FALSE(m.cmdUpdate_Click());
    EXPECT_FALSE(m.AcceptedUpdate().has_value());
    state.UpdateRequested = true;
  };
  driver->DetermineStrain();
  EXPECT_EQ(state.SavedPatterns, before);
  EXPECT_EQ(state.LatticeBasis, lattice);
  EXPECT_TRUE(services.messages.empty());
}

// "Update" in one step: an update that cannot be written whole is refused by the results window
// with its reason in one sentence, and nothing changes: the lattice, the saved patterns, the
// displayed pattern's settings and the fit results' centres and camera lengths.
struct RefusedUpdateCase {
  const char* name;
  int slot;  // the fitted value set (0-based) besides a strain e11 of 1e-3, all others 0
  double value;
  std::string message;
};

class DriverRefusedUpdate : public Driver, public ::testing::WithParamInterface<RefusedUpdateCase> {};

TEST_P(DriverRefusedUpdate, ChangesNothingAndSaysWhy) {
  const RefusedUpdateCase& c = GetParam();
  state.CurrentPatternIndex = 1;  // shown: the record at position 2
  state.CameraLength = 25;
  state.PatternCenter = {-0.3, 0.4};
  state.EulerAngles = {100, 50, 60};
  const auto patterns = state.SavedPatterns;
  const Matrix3 lattice = state.LatticeBasis, reciprocal = state.ReciprocalBasis;
  const auto settings = std::make_tuple(state.Wavelength, state.CameraLength, state.PatternCenter, state.EulerAngles);
  solver.fit = [&c](SolverArguments& a) {
    a.VALUES.fill(0);
    a.ERRORS.fill(0);
    a.VALUES[0] = 1e-3;
    a.VALUES[c.slot] = c.value;
    return SolverOutcome{};
  };
  windows.dialogs = {kOk};
  windows.results = [this](ResultAnalysisModel& m) {
    EXPECT_TRUE(m.UpdateEnabled());
    services.messageAnswers.push_back(MessageAnswer::Yes);
    EXPECT_FALSE(m.cmdUpdate_Click());
    EXPECT_FALSE(state.UpdateRequested);
    EXPECT_FALSE(m.AcceptedUpdate().has_value());
  };
  driver->DetermineStrain();
  EXPECT_EQ(state.LatticeBasis, lattice);
  EXPECT_EQ(state.ReciprocalBasis, reciprocal);
  EXPECT_EQ(state.SavedPatterns, patterns);
  EXPECT_EQ(std::make_tuple(state.Wavelength, state.CameraLength, state.PatternCenter, state.EulerAngles), settings);
  EXPECT_EQ(state.ResultCameraLengths[0], 20);  // as the driver took them from the patterns
  EXPECT_EQ(state.ResultCameraLengths[1], 25);
  EXPECT_EQ(state.ResultPatternCenters[0], (std::array<double, 2>{0.1, 0.2}));
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[0].text, kUpdateQuestion);
  EXPECT_EQ(services.messages[1].text, c.message);
  EXPECT_EQ(services.messages[1].title, "MirvoCalc warning!");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRefusedUpdate,
    ::testing::Values(
        // FP(12): position 2's camera length 25 becomes (1 - 2) 25.
        RefusedUpdateCase{"CameraLengthNotPositive", 11, -2.0,
                          "Nothing was updated: the camera length of pattern 2 would be -25, and a camera length must "
                          "be greater than 0."},
        // FP(1) = -1: the first basis vector 3.62 (1 + e11, 0, 0) vanishes.
        RefusedUpdateCase{"StrainedLatticeSingular", 0, -1.0,
                          "Nothing was updated: the strained lattice is singular (its basis vectors lie in one "
                          "plane)."},
        // FP(1) = 4e307: the first basis vector becomes 1.4e308 long, a double, but the volume
        // 1.9e309 is none; the lattice is not singular.
        RefusedUpdateCase{"StrainedLatticeVolumeBeyondDoubles", 0, 4e307,
                          "Nothing was updated: the strained lattice is not singular, but its volume (the "
                          "determinant) cannot be computed within the range of double-precision numbers."}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::function<void(ProgramState&)> change;
  std::string message;
};

class DriverRefusal : public Driver, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DriverRefusal, NothingToFitIsRefusedBeforeTheDialog) {
  GetParam().change(state);
  windows.dialogs = {kOk};
  driver->DetermineStrain();
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(std::filesystem::exists("MirvoCalc.dat"));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, GetParam().message);
  EXPECT_EQ(services.beeps, 1);
}

INSTANTIATE_TEST_SUITE_P(Projects, DriverRefusal,
                         ::testing::Values(RefusalCase{"NoSavedPattern",
                                                       [](ProgramState& s) { s.SavedPatterns.clear(); },
                                                       kNoSavedPatternMessage},
                                           RefusalCase{"NoIndexedLine",
                                                       [](ProgramState& s) {
                                                         for (int p : {1, 3})
                                                           for (SavedLine& l : s.SavedLineData.Lines(p))
                                                             l.Hkl = {0, 0, 0};
                                                       },
                                                       kNoIndexedLineMessage}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Driver, ASolverThatCannotBeLoadedChangesNothing) {
  solver.loadable = false;
  const ProgramState before = state;
  windows.dialogs = {kOk};
  driver->DetermineStrain();
  EXPECT_TRUE(solver.calls.empty());
  EXPECT_FALSE(std::filesystem::exists("MirvoCalc.dat"));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].text, "The solver library cannot be loaded.");
  EXPECT_EQ(state.SavedPatterns, before.SavedPatterns);
  EXPECT_EQ(state.FittedParameters, before.FittedParameters);
}

TEST_F(Driver, ADataFileThatCannotBeWrittenStopsTheRun) {
  writeFails = true;
  windows.dialogs = {kOk};
  driver->DetermineStrain();
  EXPECT_TRUE(solver.calls.empty());
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("disk full"), std::string::npos);
  EXPECT_EQ(services.waitCursorDepth, 0);
}

// The solver reads its files from the current folder: a program folder that cannot be entered
// stops the run before the solver is called.
TEST_F(Driver, AProgramFolderThatCannotBeEnteredStopsTheRunBeforeTheSolver) {
  folderGoneAfterWrite = true;
  windows.dialogs = {kOk};
  EXPECT_THROW(driver->DetermineStrain(), CurrentFolderError);
  EXPECT_TRUE(solver.calls.empty());
  EXPECT_EQ(services.waitCursorDepth, 0);
}

}  // namespace
}  // namespace mirvo::workflow
