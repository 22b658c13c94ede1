// The profile-matching mode of the main window: the tool frame frmGetProfiles (saving, loading
// and unloading reference profiles, "M", the step size, shifts, rotation and "Fit"), the loaded
// state, the upkeep of the working profile file when points are deleted, and the
// point-refinement popup picProfile driven by the canvas's right button and the wheel.
//
// This is the controller the composition root builds for profile matching. It is free of Qt: it
// works on the program state, shows messages through the platform services, sets controls
// through the control panel (model/control_names.h), draws the popup on a canvas
// of its own and the sampling square on the pattern canvas, and reaches the pattern workspace,
// the simulation and its own windows through the two small interfaces below.
//
// Conventions: canvas pixels (x right, y down); line and point numbers 1-based; Button is 1 left,
// 2 right, 4 middle. Files: the working file "FileWithProfiles.txt" and the scratch file
// "tmpProfils.txt" in the program folder; saved files next to the pattern.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/warnings.h"
#include "core/canvas.h"
#include "profiles/profile_fit.h"
#include "profiles/profile_popup.h"
#include "model/control_panel.h"

#include <string>

namespace mirvo::profiles {

// What profile matching uses of the pattern workspace and the simulation.
class ProfileWorkspace {
 public:
  virtual ~ProfileWorkspace() = default;
  // The editor's full redraw of the marked lines (and a repaint).
  virtual void CanvasRedrawAll() = 0;
  // The editor's deletion of point SelectedPoint of line SelectedLine, or of the whole line.
  virtual void DeleteMarkedPoint(bool WholeLine) = 0;
  // The simulation's marking of points along the simulated cones (MarkDensityExtra set before).
  virtual void MarkPointsFromSimulation() = 0;
  // The pattern canvas, on which the popup draws the normal and the sampling square.
  virtual core::Canvas& PatternCanvas() = 0;
  // The pattern canvas was drawn on outside a redraw: show it.
  virtual void PatternCanvasChanged() = 0;
};

// What profile matching needs of its own windows beyond enabling, showing and captions.
class ProfileWindows {
 public:
  virtual ~ProfileWindows() = default;
  // Shows (and enables) or hides (and disables) frmGetProfiles, checks or unchecks the menu item
  // and sets the main window's height to 9165 or 6810 twips.
  virtual void ShowProfileFrame(bool Shown) = 0;
  virtual bool ProfileFrameShown() const = 0;
  // optProfileFit (0) selected: grid search; otherwise function minimisation.
  virtual bool GridSearchSelected() const = 0;
  // chkProfileShowCC checked.
  virtual bool ShowCorrelationChecked() const = 0;
  // The popup's own canvas (205 x 205, background RGB(245, 245, 245)).
  virtual core::Canvas& PopupCanvas() = 0;
  // Puts the popup's top-left corner at a canvas position.
  virtual void PlacePopup(int Left, int Top) = 0;
  // The popup canvas was drawn on: show it.
  virtual void PopupChanged() = 0;
};

inline constexpr char kProfileMessageTitle[] = "MirvoCalc message!";
// The title of the question before "Save" replaces the profiles file of the displayed pattern.
inline constexpr char kSaveProfilesTitle[] = "Save profiles";
inline constexpr char kNoReferenceMessage[] =
    "The loaded profile file holds no reference profile for this point. Load the profiles again.";

// The controls SetProfilesLoaded switches with the loaded state.
inline constexpr Control kLoadedTools[8] = {Control::cmdProfileUpDown_0,    Control::cmdProfileUpDown_1,
                                            Control::cmdProfileLeftRight_0, Control::cmdProfileLeftRight_1,
                                            Control::cmdProfileZRotation,   Control::chkProfileShowCC,
                                            Control::optProfileFit_0,       Control::optProfileFit_1};

class ProfileMatching {
 public:
  ProfileMatching(ProgramState& State, PlatformServices& Services, ModuleShell& Shell, ControlPanel& Controls,
                  ProfileWorkspace& Workspace, ProfileWindows& Windows);

  // ----- The mode and the files -----
  void mnuRelativeStrain_Click();
  void cmdGetProfilesMarkers_Click();
  void cmdGetProfilesSave_Click();
  void cmdGetProfilesLoad_Click();
  void SetProfilesLoaded(bool Enabled);
  // After DeleteMarkedPoint has deleted point SelectedPoint of line SelectedLine (or the whole
  // line) while profiles are loaded. A working file that cannot be brought in line unloads the
  // profiles with a message.
  void RewriteProfilesFile(bool WholeLine);

  // ----- The popup -----
  // Right press on a marked point; the editor sets the drag start and zeroes the shifts after.
  void OpenProfilePopup(float X, float Y);
  // Mouse move with the right button held (MoveVsScroll) or a wheel notch (false, 0, 0).
  void picProfGetAdjustingNew(bool MoveVsScroll, float X, float Y);
  // Right release with the popup shown (the editor hides it first and redraws after).
  void MovePointAlongNormal();

  // ----- Shifting and fitting -----
  void cmdProfileStepSize_MouseDown(int Button);
  void cmdProfileLeftRight_MouseDown(int Index, int Button);
  void cmdProfileUpDown_MouseDown(int Index, int Button);
  void cmdProfileZRotation_MouseDown(int Button);
  void cmdProfileFit_MouseDown(int Button);
  // Each returns true when it ran to its end (no point outside the picture, the working file in
  // step with the marked lines); a run that did not changes no point.
  bool FitProfiles();
  bool ErasePoorPoints();
  bool ShowAverageCorrelation();

  // The step size shown on cmdProfileStepSize (0 ... 10).
  int StepSize() const;
  // The working file and the scratch file in the program folder.
  std::string WorkFilePath() const;
  std::string ScratchFilePath() const;

 private:
  void Sound(int n);
  // A box titled kWarningTitle with an OK button and no icon; the file errors have sound 4 before it.
  void Warn(const std::string& Text, bool WithSound4 = false);
  MarkedLinesF Lines() const;
  void ApplyLines(const MarkedLinesF& Lines);
  PixelView Pixels() const;
  DetectorGeometry Geometry() const;
  // The working file read for a run; nothing, with the reason in Failure, when it cannot be used.
  std::optional<ProfilesFileContent> ReadWorkFile(std::string& Failure);
  // The message of a run that did not complete (after the wait cursor has gone); true when it did.
  // A working file that cannot be used or does not match the marked lines unloads the profiles.
  bool Report(const std::string& ReadFailure, RunStatus Status);
  void DeleteWorkFile();

  ProgramState& state_;
  PlatformServices& services_;
  ModuleShell& shell_;
  ControlPanel& controls_;
  ProfileWorkspace& workspace_;
  ProfileWindows& windows_;
};

}  // namespace mirvo::profiles
