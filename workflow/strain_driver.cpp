/*
 * Runs a strain determination from the fit dialog to the write-back of the fitted values. Run
 * loops: it checks the saved patterns, shows the dialog, writes the data file, calls the solver
 * and judges its status. A call that only scanned shows its scans and returns to the dialog; a
 * call with results leaves the loop, and its arrays go into the program state before the results
 * window opens. OneDScanState steers this loop and is shared with the dialog.
 */
#include "workflow/strain_driver.h"

#include "common/current_folder.h"
#include "common/exchange_files.h"
#include "core/crystal_math.h"
#include "model/run_outputs.h"

#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

namespace mirvo::workflow {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kSolveModeStrain = 1;
constexpr int kSolveModePlaneStress = 2;

}  // namespace

// The angles are converted to radians for the matrix work and back to degrees at the end. For
// example, C3 = 0.01 with strategy 4 and C3 = -0.005 with another strategy both turn G by about
// 0.01 rad, or 0.57 degrees, about the third axis.
void ApplyOrientationCorrection(int Strategy, double& phi1, double& Phi, double& phi2, double C1, double C2,
                                double C3) {
  const double toRadians = core::Pi / 180;
  const core::Mat3 G = core::EulerToMatrix(phi1 * toRadians, Phi * toRadians, phi2 * toRadians);
  core::Mat3 R{};
  if (Strategy == 4) {
    const core::Mat3 A{{{0, -C3, C2}, {C3, 0, -C1}, {-C2, C1, 0}}};
    core::MatExp3(A, R);
  } else {
    core::RodriguesToMatrix({-C1, -C2, -C3}, R);
  }
  const core::Mat3 turned = core::MatMul(G, R);
  double a = 0, b = 0, c = 0;
  core::MatrixToEuler(turned, a, b, c);
  phi1 = a / toRadians;
  Phi = b / toRadians;
  phi2 = c / toRadians;
}

bool HasIndexedLine(const ProgramState& State) {
  for (const CurrentPattern& pattern : State.SavedPatterns) {
    const int p = pattern.CpPatternNumber;
    // A pattern number outside 1 to kMaxSavedPatterns has no line list to look up, so the pattern
    // counts as not indexed.
    if (p < 1 || p > kMaxSavedPatterns) continue;
    for (const SavedLine& line : State.SavedLineData.Lines(p))
      if (line.Hkl != std::array<std::int32_t, 3>{0, 0, 0}) return true;
  }
  return false;
}

StrainDriver::StrainDriver(ProgramState& State, PlatformServices& Services, ModuleShell& Shell,
                           StrainRunWindows& Windows, StrainSolverBinding& Solver, DataFileWriter WriteDataFile)
    : state_(State),
      services_(Services),
      shell_(Shell),
      windows_(Windows),
      solver_(Solver),
      writeDataFile_(std::move(WriteDataFile)) {}

void StrainDriver::Warn(const std::string& Text) {
  ShowWarning(services_, WarningSound::Sound4(shell_, state_.BeepOn), Text, kWarningTitle, MessageButtons::Ok,
              MessageIcon::Exclamation);
}

void StrainDriver::cmdStrainDetermination_Click(const std::array<bool, 3>& OptionSelected) {
  // With nothing selected, chosen stays 0 and the strain fit runs; {true, true, false} ends at 1,
  // the plane-stress fit.
  int chosen = 0;
  for (int i = 0; i < 3; ++i)
    if (OptionSelected[i]) chosen = i;
  if (chosen == 1)
    DeterminePlaneStress();
  else
    DetermineStrain();
}

void StrainDriver::DetermineStrain() { Run(FitDialogKind::Strain); }

void StrainDriver::DeterminePlaneStress() { Run(FitDialogKind::PlaneStress); }

void StrainDriver::Run(FitDialogKind Kind) {
  const int mode = Kind == FitDialogKind::Strain ? kSolveModeStrain : kSolveModePlaneStress;
  const std::string folder = shell_.ProgramFolder();
  const std::string dataFile = folder + kSolverDataFile;
  // Set once before the loop, not in each pass, because the 2 set after a scan must survive into
  // the next pass.
  state_.OneDScanState = 0;
  SolverArguments args{};  // CTRL all zero for the whole run
  RunOutputs lastRun;      // the call whose results are shown
  for (;;) {
    state_.FitPatternCount = static_cast<std::int16_t>(state_.SavedPatterns.size());
    // Refused before anything is written: the solver has nothing to fit.
    if (state_.SavedPatterns.empty()) {
      Warn(kNoSavedPatternMessage);
      return;
    }
    if (!HasIndexedLine(state_)) {
      Warn(kNoIndexedLineMessage);
      return;
    }

    windows_.ShowFitDialog(Kind);
    if (!state_.FitAccepted) return;

    std::string message;
    // Loading comes before the data file is written, so a missing library leaves no file behind.
    if (!solver_.Load(message)) {
      Warn(message);
      return;
    }

    SolverOutcome outcome;
    std::string writeError;
    // The state the call is made with (a plane-stress call returns stresses in its CTRL).
    const int scanState = state_.OneDScanState;
    RunOutputs solverRun;
    {
      // The wait scope ends with this block, before any of the messages and windows below appear.
      WaitCursorScope wait(services_);
      try {
        writeDataFile_(dataFile);
      } catch (const std::exception& e) {
        writeError = e.what();
      }
      if (writeError.empty()) {
        const FitSettingsRef settings = FitSettingsOf(Kind, state_);
        args.CTRL[0] = mode;
        args.CTRL[1] = settings.Strategy;
        args.CTRL[2] = state_.ReportLevel;
        args.CTRL[3] = settings.FixedCount;
        args.CTRL[4] = state_.OneDScanState;
        args.FIXED = settings.FixedParameters;
        args.BOUNDS = settings.Bounds;
        args.TRANSF = PackTransformationMatrix(state_.TransformationMatrix);
        // A result the solver did not write must not pass for one.
        args.VALUES.fill(kNaN);
        args.ERRORS.fill(kNaN);
        // The solver opens its files in the current folder.
        MakeFolderCurrent(folder);
        std::error_code ignored;
        // An old scan file is removed first, so that it cannot be taken for the output of this
        // call. The error code keeps remove from throwing; a missing file is no error.
        if (scanState != 0) std::filesystem::remove(folder + kSensitivityFile, ignored);
        outcome = solver_.Call(args);
        // solverRun was created before the call and is ended right after it, so it brackets the
        // time in which this call's files were written.
        solverRun.Ended();
        lastRun = solverRun;
        // Report level 0 leaves no data file in the program folder; other levels keep it.
        if (state_.ReportLevel == 0) std::filesystem::remove(dataFile, ignored);
      }
    }
    if (!writeError.empty()) {
      std::error_code ignored;
      // A failed write may leave part of a file, which is removed before the message.
      std::filesystem::remove(dataFile, ignored);
      Warn(std::string("The solver data file '") + kSolverDataFile + "' could not be written: " + writeError);
      return;
    }
    if (state_.BeepOn) shell_.PlaySoundNo(8);

    // Any code other than 0 and 1 counts as a failure, and the run ends before results reach the
    // program state. A warning goes on, since its results are valid output.
    if (outcome.status != kSolverOk && outcome.status != kSolverWarning) {
      Warn(outcome.message.empty() ? std::string(kSolverFailedMessage) : outcome.message);
      return;
    }
    if (outcome.status == kSolverWarning) Warn(outcome.message);
    if (scanState != 0) {
      const std::string refusal = solverRun.Refusal(folder + kSensitivityFile, "the solver library");
      if (!refusal.empty()) {
        Warn(kScansNotShownMessage + refusal);
        // State 1 asked for scans alone, so without them nothing is left to show. In state 2 the
        // fit results remain, and only the scans are dropped.
        if (scanState == 1) return;
        state_.OneDScanState = 0;  // the results window offers no scans that this call did not write
      }
    }

    if (state_.OneDScanState == 1) {
      // The solver only scanned: show the scans, then the dialog again.
      windows_.ShowOneDScans();
      // Only 1 repeats the loop. If the dialog leaves the 2 in place, the next call gets it in
      // CTRL[4] and goes on to the results.
      state_.OneDScanState = 2;
      continue;
    }
    break;
  }

  const int n = static_cast<int>(state_.SavedPatterns.size());
  for (int k = 0; k < n; ++k) {
    // k is the position in SavedPatterns, not the pattern's own number.
    const CurrentPattern& pattern = state_.SavedPatterns[k];
    state_.ResultPatternCenters[k] = {pattern.CpPatternCenter1, pattern.CpPatternCenter2};
    state_.ResultCameraLengths[k] = pattern.CpCameraLength;
  }
  state_.FittedParameters = args.VALUES;
  state_.ParameterErrors = args.ERRORS;
  state_.FitMode = mode;
  // In this mode the solver returns six stresses over the first six CTRL entries, its inputs
  // included, so they are read after the last call.
  if (mode == kSolveModePlaneStress)
    for (int i = 0; i < 6; ++i) state_.StressOverC11[i] = args.CTRL[i];

  // Cleared first so that a request from an earlier run cannot pass for this one; the commit needs
  // both the flag and a returned update.
  state_.UpdateRequested = false;
  const std::optional<FitUpdate> update = windows_.ShowResultAnalysis(lastRun);
  if (!state_.UpdateRequested || !update) return;
  if (!CommitFitUpdate(state_, *update)) {
    Warn(UpdateRefusal(StrainedLatticeRefusal(update->LatticeBasis)));
    return;
  }
  // Reached only after a successful commit, so the pattern window redraws from the new values.
  neighbours_->ShowUpdatedGeometry();
}

}  // namespace mirvo::workflow
