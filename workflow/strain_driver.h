// The strain-determination driver behind the main window's "Strain" button: the fit dialog of
// the chosen mode, the solver data file, the StrainSolver call, the one-dimensional scans and
// the return to the dialog, the results window, and the write-back of what "Update" accepted
// (the strained lattice and the fitted pattern centres, camera lengths and orientation
// corrections, checked whole by the results window before anything is written).
//
// The windows and the solver are injected (StrainRunWindows, StrainSolverBinding), and so is the
// writer of the data file, so the whole loop runs in tests without a display. Every message goes
// through the platform services. Frames: an orientation matrix G = EulerToMatrix(phi1, Phi, phi2)
// takes microscope components to crystal components; the fitted correction R multiplies it
// from the right (G' = G R), as the solver's objective functions do.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/run_outputs.h"
#include "model/warnings.h"
#include "workflow/fit_dialog_model.h"
#include "workflow/result_analysis_model.h"
#include "workflow/solver_library.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace mirvo::workflow {

// Followed by RunOutputs::Refusal's sentence.
inline constexpr char kScansNotShownMessage[] = "The one-dimensional scans cannot be shown: ";
inline constexpr char kNoSavedPatternMessage[] =
    "There is no saved pattern. Mark and index the lines of a pattern and press \"Save data\" before the strain "
    "determination.";
inline constexpr char kNoIndexedLineMessage[] =
    "No saved pattern has an indexed line. Index the marked lines and save the data of the pattern before the strain "
    "determination.";
inline constexpr char kSolverFailedMessage[] = "The strain determination failed.";

// The windows the driver shows, each modally.
class StrainRunWindows {
 public:
  virtual ~StrainRunWindows() = default;
  // Form2 or frmFittingPlaneStress; they leave FitAccepted, OneDScanState, the fit settings and
  // the two fitted flags in the program state.
  virtual void ShowFitDialog(FitDialogKind Kind) = 0;
  // frmOneDScans over "Sensitivity.res" of the program folder.
  virtual void ShowOneDScans() = 0;
  // frmResultAnalysis; it leaves UpdateRequested and returns the update its "Update" accepted
  // (ResultAnalysisModel::AcceptedUpdate), nothing when it was closed. Its "1D scans" shows
  // "Sensitivity.res" only while it is the output of SolverRun, the call whose results it shows:
  // another copy of the program in the same folder may have rewritten it while the window was
  // open.
  virtual std::optional<FitUpdate> ShowResultAnalysis(const RunOutputs& SolverRun) = 0;
};

// What the driver asks of the pattern window: after an update has been written, it shows the
// new lattice and the displayed pattern's new geometry at once (the simulation, or the marked
// lines with their fitted cones). The default does nothing.
class StrainDriverNeighbours {
 public:
  virtual ~StrainDriverNeighbours() = default;
  virtual void ShowUpdatedGeometry() {}
};

// Writes the solver data file (the project-file format) at Path; throws std::exception on a
// failure.
using DataFileWriter = std::function<void(const std::string& Path)>;

// Turns a pattern's Euler angles (degrees, in place) by the fitted rotation parameters of the
// strategy: G' = G R with R = MatExp3([c]x) for strategy 4 (linearised line equation, whose
// parameters stand for I + [c]x) and R = RodriguesToMatrix(-c) for every other strategy (the
// exact path's ((1 - |c|^2) I + 2 c c^T - 2 [c]x) / (1 + |c|^2), and the intersection
// strategies' estimates, which follow it). Small corrections agree between the two forms with
// c(4) = -2 c(3): both turn G by the same rotation.
void ApplyOrientationCorrection(int Strategy, double& phi1, double& Phi, double& phi2, double C1, double C2, double C3);

// Whether a saved pattern has a line with Miller indices other than 0 0 0.
bool HasIndexedLine(const ProgramState& State);

class StrainDriver {
 public:
  // The program folder comes from the shell (with its trailing "/"); the data file is written
  // there and the solver is called with it as the current folder.
  StrainDriver(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, StrainRunWindows& Windows,
               StrainSolverBinding& Solver, DataFileWriter WriteDataFile);

  // "Strain": the last selected of the options "CCS", "PSts", "MCS"; "PSts" runs
  // DeterminePlaneStress, any other DetermineStrain.
  void cmdStrainDetermination_Click(const std::array<bool, 3>& OptionSelected);
  void DetermineStrain();
  void DeterminePlaneStress();
  void SetNeighbours(StrainDriverNeighbours& Neighbours) { neighbours_ = &Neighbours; }

 private:
  void Run(FitDialogKind Kind);
  void Warn(const std::string& Text);

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;
  StrainRunWindows& windows_;
  StrainSolverBinding& solver_;
  DataFileWriter writeDataFile_;
  StrainDriverNeighbours noNeighbours_;
  StrainDriverNeighbours* neighbours_ = &noNeighbours_;
};

}  // namespace mirvo::workflow
