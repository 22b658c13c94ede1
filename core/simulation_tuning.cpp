/*
 * Turns button presses into changes of the program state and redraws the simulated pattern from
 * it. Handlers alter the Euler angles, camera length, step factor or, for one press, the
 * reciprocal basis; DrawSimulation then hands a fresh snapshot from Settings to the cone drawer,
 * so a change must be in the state before the call. SetTuningControls keeps simulationOn_ and the
 * controls in step, and button captions double as state that handlers read back. Marking goes the
 * other way: the marked lines are erased, the simulation is switched off, and each entry of the
 * reflection list is turned into cones for the neighbours to mark.
 */
#include "core/simulation_tuning.h"

#include "common/real_text.h"
#include "core/lattice_calculator.h"
#include "core/orientation_conversion.h"
#include "core/reflection_list.h"

#include <charconv>
#include <cmath>

namespace mirvo::core {

namespace {

// The state keeps angles in degrees, while EulerToMatrix is given radians.
constexpr double kDeg = Pi / 180;

// Restores a value when the scope ends, however it ends.
template <class T>
class RestoreOnExit {
 public:
  // The copy is taken here, so the guard must be created before the target is changed, and the
  // target must outlive it.
  RestoreOnExit(T& target) : target_(target), saved_(target) {}
  ~RestoreOnExit() { target_ = saved_; }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  T& target_;
  T saved_;
};

}  // namespace

// Raising f to a power multiplies its logarithm by 1.5 or about 2/3, so a left and a right press
// nearly cancel while k counts the presses. From f = 1.2, left gives 1.3145, and left again gives
// 1.507, which is clamped to 1.5 with k = 6.
void StepTuneFactor(int Button, double& f, std::int16_t& k) {
  double p = 1.5;
  if (Button == kLeftButton) {
    ++k;
  } else {
    p = static_cast<double>(2.0f / 3.0f);  // 0.666666686534881591796875
    --k;
  }
  f = std::pow(f, p);
  // f must stay above 1, since every power of 1 is 1 and no press could raise it again. Setting k
  // along with f keeps the shown step in agreement with the limit.
  if (f < 1.00001) {
    f = 1.00001;
    k = -20;
  }
  if (f > 1.5) {
    f = 1.5;
    k = 6;
  }
}

// Above 21 each step adds three instead of one: 21 gives 20, 22 gives 21 + 2 = 23, and 27 gives 26
// + 12 = 38.
int MarkDensityFromCaption(int c) { return (c - 1) + (c > 21 ? 2 * c - 42 : 0); }

Mat3 PlaneStressPreviewStrain(const Mat3& StressOverC11, const Mat6& StiffnessTensor, const Mat6& ComplianceTensor,
                              const Vec3& EulerAngles, const Vec3& SpecimenNormal) {
  // σ_c = G_s·σ_s·G_s⁻¹: G_s takes specimen components to crystal components.
  const Mat3 Gs = SpecimenOrientation(EulerAngles, SpecimenNormal);
  const Mat3 sc = MatMul(Gs, MatMul(StressOverC11, MatInverse3(Gs)));
  const std::array<double, 6> s = la::SixFromSymmetric(sc);
  double t[6] = {};
  for (int i = 0; i < 6; ++i) {
    for (int j = 0; j < 6; ++j) t[i] += ComplianceTensor[i][j] * s[j];
    // The stress came in divided by C11, so multiplying by C11 completes the strain. Stiffness and
    // compliance must therefore be in reciprocal units.
    t[i] *= StiffnessTensor[0][0];
  }
  // The last three components are doubled shears: 0.002 here becomes a tensor component of 0.001.
  return StrainFromComponents({t[0], t[1], t[2], t[3] / 2, t[4] / 2, t[5] / 2});
}

SimulationTuning::SimulationTuning(ProgramState& State, Canvas& Canvas, PlatformServices& Services, ModuleShell& Shell,
                                   ControlPanel& Controls, TuningNeighbours& Neighbours)
    : state_(State),
      canvas_(&Canvas),
      services_(Services),
      shell_(Shell),
      controls_(Controls),
      neighbours_(&Neighbours),
      drawer_(DrawSimulatedCones),
      rotator_([](double& a, double& b, double& c, double angle, int axis) {
        // The status is not passed on. By the library's contract a failed conversion leaves the
        // angles unchanged, so such a press just redraws the same pattern.
        std::int32_t status = 0;
        XYRotat(a, b, c, angle, axis, status);
      }) {}

std::filesystem::path SimulationTuning::ProgramFolder() const { return shell_.ProgramFolder(); }

// Copies the state anew for every drawing, which is how a reciprocal basis that is strained only
// for a moment reaches the picture.
SimulationSettings SimulationTuning::Settings() const {
  SimulationSettings s;
  s.geometry.Wavelength = state_.Wavelength;
  s.geometry.CameraLength = state_.CameraLength;
  s.geometry.PixelSize = state_.PixelSize;
  s.geometry.PatternCenter = state_.PatternCenter;
  s.geometry.PatternSize = {state_.PatternSize[0], state_.PatternSize[1]};
  s.EulerAngles = state_.EulerAngles;
  s.ReciprocalBasis = state_.ReciprocalBasis;
  s.NumberOfReflections = state_.NumberOfReflections;
  s.DiskSize = state_.DiskSize;
  return s;
}

void SimulationTuning::Warn(const std::string& text) {
  ShowWarning(services_, WarningSound::Sound4(shell_, state_.BeepOn), text, "", MessageButtons::Ok,
              MessageIcon::Exclamation);
}

bool SimulationTuning::DrawSimulation(bool Overlay) {
  Canvas& canvas = *canvas_;
  if (!Overlay) canvas.Clear();
  canvas.SetDrawColour(state_.ColorSimulated);
  canvas.SetFillColour(state_.ColorSimulated);
  bool drawn = true;
  std::string failure;
  try {
    drawer_(canvas, Settings(), ProgramFolder());
  } catch (const ReflectionListError& e) {
    // Only list errors are handled here; the message waits until the drawing colours have been put
    // back below.
    drawn = false;
    failure = e.what();
  }
  canvas.SetDrawColour(state_.ColorDetected);
  canvas.SetFillColour(state_.ColorDetected);
  canvas.SetLineWidth(1);
  if (!drawn) Warn(failure);
  return drawn;
}

// Leaves the canvas empty: a caller that wants the marked lines back has to redraw them
// afterwards.
void SimulationTuning::DisablePatternSimulation() {
  canvas_->Clear();
  SetTuningControls(false);
}

void SimulationTuning::SetTuningControls(bool TuningOn) {
  simulationOn_ = TuningOn;
  controls_.SetCaption(Control::cmdPatternSimulation, TuningOn ? "Remove diagram" : "Simulate pattern");
  controls_.SetEnabled(Control::frmTune, TuningOn);
  for (Control c : kTuningButtons) controls_.SetEnabled(c, TuningOn);
  if (!TuningOn) controls_.SetVisible(Control::lblCurrentParam, false);
  controls_.SetEnabled(Control::cmdMarkSimLines, TuningOn);
}

void SimulationTuning::ShowLabel(const std::string& caption) {
  controls_.SetCaption(Control::lblCurrentParam, caption);
  controls_.SetVisible(Control::lblCurrentParam, true);
}

void SimulationTuning::HideLabel() {
  controls_.SetCaption(Control::lblCurrentParam, "");
  controls_.SetVisible(Control::lblCurrentParam, false);
}

void SimulationTuning::cmdPatternSimulation_MouseDown(int Button, int, float, float) {
  if (state_.BeepOn) shell_.PlaySoundNo(8);
  // The caption of cmdShowHide is the record of whether the marks are on display: "Hide" means
  // they are.
  const bool marksShown = controls_.Caption(Control::cmdShowHide) == "Hide";
  if (simulationOn_) {
    DisablePatternSimulation();
    if (marksShown) {
      neighbours_->CanvasRedrawAll();
    } else if (state_.CurrentLineCount > 0) {
      // Switching the simulation on disabled this button; with lines present but hidden, it is
      // needed again to show them.
      controls_.SetEnabled(Control::cmdShowHide, true);
    }
    return;
  }
  if (Button == kLeftButton) {
    DrawSimulation(false);
    SetTuningControls(true);
    controls_.SetEnabled(Control::cmdClear, false);
    controls_.SetEnabled(Control::cmdShowHide, false);
  } else if (Button == kRightButton) {
    if (marksShown) {
      controls_.SetCaption(Control::cmdPatternSimulation, "Overlap");
      if (state_.ShowDeviations) {
        // A temporary view: the deviation figures come back on release.
        state_.ShowDeviations = false;
        deviationsToRestore_ = true;
        // The overlay is drawn without clearing, so the deviation figures have to be gone from the
        // canvas before it.
        neighbours_->CanvasRedrawAll();
      }
    } else {
      controls_.SetCaption(Control::cmdPatternSimulation, "Remove diagram");
    }
    DrawSimulation(true);
  }
}

void SimulationTuning::cmdPatternSimulation_MouseUp(int Button, int, float, float) {
  // The release after a left press that switched the simulation on must not wipe the diagram.
  // During an overlay simulationOn_ stays false, so its release passes.
  if (simulationOn_ || Button != kRightButton) return;
  canvas_->Clear();
  controls_.SetCaption(Control::cmdPatternSimulation, "Simulate pattern");
  // Restored before the redraw below, so that the figures are in it.
  if (deviationsToRestore_) {
    state_.ShowDeviations = true;
    deviationsToRestore_ = false;
  }
  if (controls_.Caption(Control::cmdShowHide) == "Hide") {
    neighbours_->CanvasRedrawAll();
  } else if (state_.CurrentLineCount > 0) {
    controls_.SetEnabled(Control::cmdShowHide, true);
  }
}

void SimulationTuning::cmdTuneStepSize_MouseDown(int Button, int, float, float) {
  StepTuneFactor(Button, state_.TuneStepFactor, state_.TuneStepExponent);
  controls_.SetCaption(Control::cmdTuneStepSize, std::to_string(state_.TuneStepExponent + 21));
}

// The turn shrinks as the camera length grows. With PixelSize / CameraLength = 0.001, f = 1.2 and
// Amount = 0.5, the angle is 0.362 · 25 · 0.200001, about 1.81 degrees.
void SimulationTuning::RotateSimulation(float Amount, int Axis) {
  const double angle = std::sqrt(2.0) * 256 * state_.PixelSize / state_.CameraLength * (Amount * 50) *
                       (state_.TuneStepFactor - 0.999999);
  rotator_(state_.EulerAngles[0], state_.EulerAngles[1], state_.EulerAngles[2], angle, Axis);
  DrawSimulation(false);
}

void SimulationTuning::ArrowPressed(int Amount2, int Axis, const char* opening) {
  RotateSimulation(static_cast<float>(Amount2) * 0.5f, Axis);
  Vec3 zone{};
  std::int32_t status = 0;
  // The zone is scaled to a largest magnitude of 1, so the label shows integers up to 999: (1,
  // 1/3, 0) reads 999 333 0. It starts at zero, which is what appears if the conversion leaves its
  // output unchanged.
  ConvEToZ(state_.EulerAngles[0], state_.EulerAngles[1], state_.EulerAngles[2], state_.LatticeBasis, zone, status);
  std::string caption = opening;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) caption += "  ";
    caption += std::to_string(std::lrint(zone[i] * 999));
  }
  ShowLabel(caption + " ]");
  controls_.SetEnabled(Control::cmdCorrect_PC_CL, false);
}

void SimulationTuning::cmdTuneLeftRight_MouseDown(int Index, int Button, int, float, float) {
  // Amount = Index − 0.5 with the left button, the opposite with any other.
  const int amount2 = (Index == 0 ? -1 : 1) * (Button == kLeftButton ? 1 : -1);
  ArrowPressed(amount2, 1, "Z.A.: [ ");
}

void SimulationTuning::cmdTuneUpDown_MouseDown(int Index, int Button, int, float, float) {
  // The sign is opposite to that of the left/right arrows: a positive angle about the horizontal
  // axis moves the pattern up, and one about the vertical axis moves it right.
  const int amount2 = (Index == 0 ? 1 : -1) * (Button == kLeftButton ? 1 : -1);
  ArrowPressed(amount2, 0, "Z.A.: [");
}

void SimulationTuning::cmdTuneZRotation_MouseDown(int Button, int, float, float) {
  // With f = 1.2 one press turns by 10 degrees. Only the first Euler angle changes, which leaves
  // the beam direction as it was, so no zone label is needed.
  const double step = (state_.TuneStepFactor - 1) * 50;
  if (Button == kLeftButton) state_.EulerAngles[0] -= step;
  if (Button == kRightButton) state_.EulerAngles[0] += step;
  DrawSimulation(false);
  controls_.SetEnabled(Control::cmdCorrect_PC_CL, false);
}

void SimulationTuning::cmdTuneCL_MouseDown(int Button, int, float, float) {
  const double h = std::sqrt(2.0) * 256 * state_.PixelSize;
  const double step = std::pow(state_.TuneStepFactor, 0.9);
  // The limits, 100 h above and h / 10 below, are tested before the step, so the last step may
  // pass them by up to a factor of 1.5^0.9, about 1.44.
  if (Button == kLeftButton && h * 100 > state_.CameraLength) state_.CameraLength *= step;
  if (Button == kRightButton && h / 10 < state_.CameraLength) state_.CameraLength /= step;
  DrawSimulation(false);
  ShowLabel("C.L.: " + ShortRealText(state_.CameraLength, decimal_));
  controls_.SetEnabled(Control::cmdCorrect_PC_CL, false);
}

void SimulationTuning::cmdMarkSimLines_Click() {
  if (ShowWarning(services_, WarningSound::None(), kMarkSimLinesQuestion, kWarningTitle, MessageButtons::YesNo,
                  MessageIcon::Question) != MessageAnswer::Yes)
    return;
  int c = state_.TuneStepExponent + 21;
  const std::string caption = controls_.Caption(Control::cmdTuneStepSize);
  int fromCaption = 0;
  const auto r = std::from_chars(caption.data(), caption.data() + caption.size(), fromCaption);
  // The caption counts only if all of it is a number; otherwise the value from the step exponent
  // stands.
  if (r.ec == std::errc() && r.ptr == caption.data() + caption.size()) c = fromCaption;
  state_.MarkDensityExtra = MarkDensityFromCaption(c);
  MarkPointsFromSimulation();
}

void SimulationTuning::MarkPointsFromSimulation() {
  WaitCursorScope wait(services_);
  if (state_.BeepOn) shell_.PlaySoundNo(8);
  // The old lines go first because marking appends until CurrentLineCount reaches kMaxLines.
  neighbours_->EraseAllLineDisks();
  DisablePatternSimulation();
  state_.ProfilesLoaded = false;
  neighbours_->ClearProfilesLoaded();
  const Mat3 M =
      EulerToMatrix(state_.EulerAngles[0] * kDeg, state_.EulerAngles[1] * kDeg, state_.EulerAngles[2] * kDeg);
  std::string failure;
  try {
    ReflectionListReader list = OpenReflectionList(ProgramFolder());
    Hkl hkl{};
    // The count is tested before Next, so nothing more is read once the table is full. A cone that
    // gives no line uses up no place.
    while (state_.CurrentLineCount < kMaxLines && list.Next(hkl)) {
      Vec3 G{};
      MillerToReciprocal(state_.ReciprocalBasis, hkl, G);
      RotateVector(G, M);
      // An entry stands for a Friedel pair, hence two opposite cones. The limit is tested for
      // each: with one place left, only +G is marked.
      for (double sign : {1.0, -1.0}) {
        if (state_.CurrentLineCount >= kMaxLines) break;
        neighbours_->MarkLineAlongCone({sign * G[0], sign * G[1], sign * G[2]});
      }
    }
  } catch (const ReflectionListError& e) {
    failure = e.what();
  }
  // Runs after a list error too, so lines marked before the error are shown and the message comes
  // last.
  neighbours_->CanvasRedrawAll();
  controls_.SetEnabled(Control::cmdIndexLines, true);
  if (!failure.empty()) Warn(failure);
}

void SimulationTuning::frmTune_DblClick() {
  if (!simulationOn_) return;
  strainButtonsShown_ = !strainButtonsShown_;
  for (int i = 0; i < 6; ++i) {
    const Control button = ArrayMember(Control::cmdTuneEpsilon_0, i);
    controls_.SetVisible(button, strainButtonsShown_);
    controls_.SetEnabled(button, strainButtonsShown_);
  }
  if (!strainButtonsShown_) {
    HideLabel();
  } else if (selectedOption_ == 0) {
    ShowLabel(kCcsModeText);
  } else if (selectedOption_ == 1) {
    ShowLabel(kPStsModeText);
  } else {
    // The third option has no text of its own, so the label appears with whatever caption it last
    // had.
    controls_.SetVisible(Control::lblCurrentParam, true);
  }
}

void SimulationTuning::optStrainDetType_Click(int Index) {
  // Remembered even while the strain buttons are hidden, so that frmTune_DblClick can show the
  // matching text later.
  if (Index >= 0 && Index <= 2) selectedOption_ = Index;
  if (!strainButtonsShown_) return;
  if (Index == 0) ShowLabel(kCcsModeText);
  if (Index == 1) ShowLabel(kPStsModeText);
}

void SimulationTuning::cmdTuneEpsilon_MouseDown(int Index, int Button, int, float, float) {
  if (Index < 0 || Index > 5) return;
  const int mode = selectedOption_ == 1 ? 1 : 0;
  // With f = 1.2 the amount is about 0.00689, shown in units of 1e-4 as roughly 68.9.
  double amount = std::pow(state_.TuneStepFactor - 1, 0.652172) * 0.0196883296681248;
  if (Button == kRightButton) {
    amount = -amount;
  } else if (Button != kLeftButton) {
    amount = 0;
  }
  static constexpr const char* kComponents[6] = {"11: ", "22: ", "33: ", "23: ", "13: ", "12: "};
  static constexpr int kEntries[6][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};
  ShowLabel(std::string(mode == 0 ? "e_c_" : "s_s_") + kComponents[Index] + ShortRealText(amount * 10000, decimal_));
  Mat3 E{};
  // Both mirror entries are set to keep the tensor symmetric; for indices 0 to 2 they are the same
  // element.
  E[kEntries[Index][0]][kEntries[Index][1]] = amount;
  E[kEntries[Index][1]][kEntries[Index][0]] = amount;
  // Nothing of the preview may outlive the press: the basis comes back on every path.
  RestoreOnExit<Mat3> restore(state_.ReciprocalBasis);
  try {
    if (mode == 1)
      E = PlaneStressPreviewStrain(E, state_.StiffnessTensor, state_.ComplianceTensor, state_.EulerAngles,
                                   state_.SpecimenNormal);
    Mat3 F = Identity<3>();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) F[i][j] += E[i][j];
    // Stretching the crystal shortens its reciprocal vectors: a strain of 0.01 along 11 scales the
    // first row by 1/1.01, about 0.990.
    state_.ReciprocalBasis = MatMul(MatInverse3(F), state_.ReciprocalBasis);
  } catch (const MathError&) {
    Warn("The trial strain cannot be shown for this specimen normal or stiffness.");
    return;
  }
  // Must run while the restore guard is alive, since the strained basis is gone once the handler
  // returns.
  DrawSimulation(false);
}

void SimulationTuning::cmdTuneEpsilon_MouseUp(int, int, int, float, float) {
  // The basis is already back by now, so this redraw replaces the trial picture with the
  // unstrained one.
  DrawSimulation(false);
  HideLabel();
}

}  // namespace mirvo::core
