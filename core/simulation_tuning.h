// Simulation display and tuning of the main window: "Simulate pattern" (on and off with the left
// button, a temporary overlay while the right button is held), the tuning frame frmTune (arrows,
// beam rotation, camera length, step size, "M" and the hidden trial-strain buttons) and the
// label under it. Free of Qt: the controls are reached through the control panel, the
// picture through the canvas, the marked lines through TuningNeighbours.
//
// Mouse arguments follow the editor's: Button 1 left, 2 right, 4 middle; Shift, X and Y are not
// used. Controls of arrays carry their index: "cmdTuneLeftRight_0", "cmdTuneEpsilon_5".
// Angles are degrees; camera length, pixel size and pattern centre the detector length unit.
// Strains and stresses are plain tensor components (stress over C11), shear not doubled.
#pragma once

#include "core/canvas.h"
#include "core/kossel_conics.h"
#include "model/control_panel.h"
#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/warnings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace mirvo::core {

// What the tuning calls on the line-marking editor and the profile tools; the defaults do
// nothing, so the controller runs on its own in tests. The composition root implements it.
class TuningNeighbours {
 public:
  virtual ~TuningNeighbours() = default;
  virtual void CanvasRedrawAll() {}
  virtual void EraseAllLineDisks() {}
  // Marks points along the trace of Cone (the reciprocal-lattice vector of a reflection in the
  // simulation frame, 1/Å; scale = Wavelength) with the state's MarkDensityExtra and appends them
  // as a new marked line; false when the trace gives no line.
  virtual bool MarkLineAlongCone(const Vec3& /*Cone*/) { return false; }
  // Profile matching's SetProfilesLoaded(false): the profiles-loaded state is cleared.
  virtual void ClearProfilesLoaded() {}
};

inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;

inline constexpr const char* kMarkSimLinesQuestion =
    " Are you sure you want to mark points based on simulated lines?   ";
inline const std::string kCcsModeText = std::string(28, ' ') + "CCS";
inline const std::string kPStsModeText = std::string(27, ' ') + "PSts";

// The seven tuning buttons that SetTuningControls switches with the frame.
inline constexpr Control kTuningButtons[7] = {
    Control::cmdTuneCL,       Control::cmdTuneLeftRight_0, Control::cmdTuneLeftRight_1, Control::cmdTuneUpDown_0,
    Control::cmdTuneUpDown_1, Control::cmdTuneStepSize,    Control::cmdTuneZRotation};

// The step factor after one press of the step button (left: f^1.5, k + 1; any other button:
// f^(2/3 in single precision), k − 1), clamped to 1.00001 (k = −20) and 1.5 (k = 6).
void StepTuneFactor(int Button, double& TuneStepFactor, std::int16_t& TuneStepExponent);

// MarkDensityExtra of the step button's caption c: (c − 1) + (2c − 42 when c > 21).
int MarkDensityFromCaption(int Caption);

// Crystal-frame strain of a plane stress given in the specimen frame (components over C11, a
// symmetric tensor): the stress is turned into the crystal frame with G_s (EulerAngles and both
// tilts of SpecimenNormal, as the solver does), then the crystal compliance is applied, and the
// doubled shear strains are halved. Throws MathError for a normal without tilts.
Mat3 PlaneStressPreviewStrain(const Mat3& StressOverC11, const Mat6& StiffnessTensor, const Mat6& ComplianceTensor,
                              const Vec3& EulerAngles, const Vec3& SpecimenNormal);

class SimulationTuning {
 public:
  // Draws the simulated cones of the settings (DrawSimulatedCones by default).
  using ConeDrawer = std::function<void(Canvas&, const SimulationSettings&, const std::filesystem::path&)>;
  // Turns the Euler angles about a screen axis (XYRotat by default).
  using ScreenRotator = std::function<void(double& phi1, double& Phi, double& phi2, double Angle, int Axis)>;

  SimulationTuning(ProgramState& State, Canvas& Canvas, PlatformServices& Services, ModuleShell& Shell,
                   ControlPanel& Controls, TuningNeighbours& Neighbours);

  void SetCanvas(Canvas& canvas) { canvas_ = &canvas; }
  void SetNeighbours(TuningNeighbours& neighbours) { neighbours_ = &neighbours; }
  void SetConeDrawer(ConeDrawer drawer) { drawer_ = std::move(drawer); }
  void SetScreenRotator(ScreenRotator rotator) { rotator_ = std::move(rotator); }
  // The user's decimal sign for the label's numbers.
  void SetDecimalSign(char sign) { decimal_ = sign; }

  // Public operations of the main window.
  // Draws the simulation in ColorSimulated (clearing the canvas first unless Overlay), then sets
  // both colours to ColorDetected and the line width to 1. A reflection list that cannot be read
  // shows its message; false then.
  bool DrawSimulation(bool Overlay);
  void DisablePatternSimulation();
  void SetTuningControls(bool TuningOn);
  // Amount ±0.5; Axis 1 the screen's vertical, 0 its horizontal axis.
  void RotateSimulation(float Amount, int Axis);
  // Erases the marked lines, switches the simulation off and marks points along the simulated
  // cones of the current settings (at most 32 lines).
  void MarkPointsFromSimulation();

  // Event handlers.
  void cmdPatternSimulation_MouseDown(int Button, int Shift, float X, float Y);
  void cmdPatternSimulation_MouseUp(int Button, int Shift, float X, float Y);
  void cmdTuneStepSize_MouseDown(int Button, int Shift, float X, float Y);
  void cmdTuneLeftRight_MouseDown(int Index, int Button, int Shift, float X, float Y);
  void cmdTuneUpDown_MouseDown(int Index, int Button, int Shift, float X, float Y);
  void cmdTuneZRotation_MouseDown(int Button, int Shift, float X, float Y);
  void cmdTuneCL_MouseDown(int Button, int Shift, float X, float Y);
  void cmdTuneEpsilon_MouseDown(int Index, int Button, int Shift, float X, float Y);
  void cmdTuneEpsilon_MouseUp(int Index, int Button, int Shift, float X, float Y);
  void cmdMarkSimLines_Click();
  void frmTune_DblClick();
  void optStrainDetType_Click(int Index);

  // The simulation is on exactly while the tuning frame is enabled.
  bool SimulationOn() const { return simulationOn_; }
  bool StrainButtonsShown() const { return strainButtonsShown_; }
  // The last selected option of optStrainDetType (0 "CCS" at start).
  int SelectedStrainOption() const { return selectedOption_; }

 private:
  SimulationSettings Settings() const;
  void ArrowPressed(int Amount2, int Axis, const char* opening);  // Amount2 = ±1 (half steps)
  void ShowLabel(const std::string& caption);
  void HideLabel();
  void Warn(const std::string& text);
  std::filesystem::path ProgramFolder() const;

  ProgramState& state_;
  Canvas* canvas_;
  PlatformServices& services_;
  ModuleShell& shell_;
  ControlPanel& controls_;
  TuningNeighbours* neighbours_;
  ConeDrawer drawer_;
  ScreenRotator rotator_;
  char decimal_ = '.';
  bool simulationOn_ = false;
  bool strainButtonsShown_ = false;
  int selectedOption_ = 0;
  // ShowDeviations as it was before a right-button overlay cleared it.
  bool deviationsToRestore_ = false;
};

}  // namespace mirvo::core
