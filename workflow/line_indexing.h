// Line indexing through the orientation-search chain: the main window's "Indexing"
// (cmdIndexLines_Click) finds the orientation of the displayed pattern from its marked lines,
// for the lattice and Laue group entered, and draws the simulation in that orientation.
//
// The step, in the program folder (made the current folder):
//  1. the unit cone axis of each marked line (workflow/line_cone_axes.h); nearly straight
//     conics are left out with a warning, and fewer than two axes end the step before any child;
//  2. "symmetry.prp", "reflects.fvk" and "Falvon2_fv2.res" are deleted, so that no result of an
//     earlier run can be taken for this one;
//  3. "BASIS.FVK" and "symmetry.dat" are written; Pendrax1 and Brisolt_2 run, each to its end;
//  4. "Falvon2.fv2" is written from their files and the axes; Falvon2 runs;
//  5. "Falvon2_fv2.res" gives the orientation in one of its symmetry-equivalent descriptions;
//     of these, the one nearest the orientation in use is kept (workflow/orientation_equivalents.h),
//     then optionally checked against the saved patterns with get_xtilt_based_orient (which
//     picks the description its saved pattern predicts); it becomes EulerAngles, and the
//     simulation is drawn.
// Every child starts through the module shell (absolute path in the program folder, no shell,
// standard input closed, time limit); its exit status and its output file are checked. A child
// that cannot start, fails, or leaves no readable output ends the step with a message, and
// nothing is changed.
//
// Orientation frame: the angles read are Bunge angles of the matrix G that takes microscope
// components to crystal components (v_crystal = G·v_microscope), as everywhere in the program;
// the cone axes are written in the fitting frame (the microscope frame inverted), which the
// search matches as ±g.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/run_outputs.h"
#include "model/warnings.h"
#include "core/canvas.h"
#include "workflow/line_cone_axes.h"
#include "workflow/orientation_chain_files.h"
#include "model/control_panel.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::workflow {

// What line indexing calls on the windows and subsystems around it; the defaults do nothing.
class LineIndexingNeighbours {
 public:
  virtual ~LineIndexingNeighbours() = default;
  // Whether the main window's check box chkOrientConsistency is checked.
  virtual bool OrientConsistencyChecked() const { return false; }
  // The simulation display: DrawSimulation(Overlay) and SetTuningControls(TuningOn).
  virtual void DrawSimulation(bool /*Overlay*/) {}
  virtual void SetTuningControls(bool /*TuningOn*/) {}
};

// get_xtilt_based_orient of the orientation-consistency library: nine doubles by reference,
// saved φ1, Φ, φ2, saved tilt, new φ1, Φ, φ2 (in/out), current tilt, misfit (out); degrees.
using XTiltOrientFunction = void (*)(double*, double*, double*, double*, double*, double*, double*, double*, double*);

// The texts of the step's messages (title kWarningTitle).
inline constexpr const char* kNoSolutionMessage = "            No solution!         ";
inline constexpr const char* kInconsistentMessage = "Orientation and tilt are not consistent with saved data!";
inline constexpr const char* kStraightConicMessage = "One of the conics is a nearly stright line!";
inline constexpr const char* kTooFewLinesMessage =
    "Indexing needs at least two marked lines whose points lie on a curved conic. Mark more lines and try again.";
// A largest misfit above this (degrees) gives the consistency warning.
inline constexpr double kConsistencyLimit = 5;

class LineIndexing {
 public:
  LineIndexing(ProgramState& State, core::Canvas* Canvas, PlatformServices& Services, ModuleShell& Shell,
               ControlPanel& Controls, LineIndexingNeighbours& Neighbours);

  void SetCanvas(core::Canvas* canvas) { canvas_ = canvas; }
  void SetNeighbours(LineIndexingNeighbours& neighbours) { neighbours_ = &neighbours; }
  // The consistency function (get_xtilt_based_orient of the linked library by default).
  void SetXTiltOrient(XTiltOrientFunction function) { xtilt_ = function; }

  // The whole step ("Indexing").
  void cmdIndexLines_Click();

  // Public operations of the main window: write the job files in the program folder. They throw
  // ChainFileError when a file cannot be written or (Second) the outside programs' files are
  // missing or damaged. Second shows the warning of each nearly straight conic it leaves out.
  void CreateFilesForFalvon2First();
  void CreateFilesForFalvon2Second();

 private:
  // The axes of the marked lines, with a warning for each line left out.
  LineConeAxes MarkedLineAxes();
  // Writes "Falvon2.fv2"; the symmetry operations it read from "symmetry.prp".
  std::vector<core::Mat3> WriteJob(const LineConeAxes& axes);
  // Runs one program of the chain and checks its end and its output file, which must be the
  // chain's (Chain began before the old outputs were deleted); the reason when it failed, empty
  // otherwise.
  std::string RunStep(const std::string& program, const std::vector<std::string>& arguments, const char* output,
                      RunOutputs& Chain);
  // Steps 2 to 5 up to the reading of the result, with the operations of "symmetry.prp"; the
  // reason when one failed, empty otherwise.
  std::string RunChain(const LineConeAxes& axes, OrientationSearchResult& result, std::vector<core::Mat3>& operations);
  // The orientation adjusted through the saved patterns (step 8 of the step).
  core::Vec3 CheckConsistency(const core::Vec3& found);
  // The step's own boxes (no solution, orientations inconsistent with the saved patterns, a
  // nearly straight conic): OK, no icon, no sound.
  void Tell(const std::string& text);
  // The refusals and failures beyond them: sound 4, the exclamation icon, OK.
  void Warn(const std::string& text);
  void Stopped(const std::string& why);
  std::filesystem::path Folder() const;

  ProgramState& state_;
  core::Canvas* canvas_;
  PlatformServices& services_;
  ModuleShell& shell_;
  ControlPanel& controls_;
  LineIndexingNeighbours* neighbours_;
  XTiltOrientFunction xtilt_;
};

}  // namespace mirvo::workflow
