/*
 * Keeps what the strain and plane-stress fit dialogs show and store, apart from any window.
 * Form_Load fills the boxes from the program state and has to run first. After that, strategy,
 * bounds and report level go into the state as soon as they are changed, whereas the list of fixed
 * parameters is built from the check boxes only when the dialog is accepted. Handlers return at
 * once when Guarded() and otherwise raise a depth counter while they work, then call Notify so
 * that the view can redraw.
 */
#include "workflow/fit_dialog_model.h"

#include "common/number_syntax.h"
#include "common/number_text.h"
#include "solver/strain_solver.h"

#include <algorithm>
#include <cmath>

namespace mirvo::workflow {

// The result refers into State, so assigning through it, even through a temporary, changes the
// program state. It must not outlive State.
FitSettingsRef StrainFitSettings(ProgramState& State) {
  return {State.StrainFitStrategy, State.StrainFixedCount, State.StrainFixedParameters, State.StrainBounds};
}

FitSettingsRef StressFitSettings(ProgramState& State) {
  return {State.StressFitStrategy, State.StressFixedCount, State.StressFixedParameters, State.StressBounds};
}

FitSettingsRef FitSettingsOf(FitDialogKind Kind, ProgramState& State) {
  return Kind == FitDialogKind::Strain ? StrainFitSettings(State) : StressFitSettings(State);
}

bool IsFixedParameter(const ProgramState& State, FitDialogKind Kind, int Number) {
  const bool strain = Kind == FitDialogKind::Strain;
  const auto& list = strain ? State.StrainFixedParameters : State.StressFixedParameters;
  // Entries behind the count are leftovers and do not matter: with count 2 and the list 3, 5, 4,
  // parameter 4 is free. The clamp keeps the search inside the array whatever count is stored.
  const int count = std::clamp<int>(strain ? State.StrainFixedCount : State.StressFixedCount, 0, kFitListSize);
  return std::find(list.begin(), list.begin() + count, Number) != list.begin() + count;
}

bool TransformIsNotIdentity(const Matrix6& TM) {
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const double d = TM[i][j] - (i == j ? 1.0 : 0.0);
      // Written as a negated <= so that a NaN element also counts as a deviation; a plain > would
      // let it pass as identity.
      if (!(std::fabs(d) <= kTransformTolerance)) return true;
    }
  return false;
}

// The texts are listed in box order: the components 11, 22, 33, 23, 13, 12, then pattern centres
// and camera lengths. The tables are static, so the returned reference stays valid after the call.
const FitDialogTexts& TextsOf(FitDialogKind Kind) {
  static const FitDialogTexts strain{
      "Strain determination CCS",
      {"e(11)", "e(22)", "e(33)", "e(23)", "e(13)", "e(12)", "P. centers", "Camera lengths"},
      {"", "", "", "", "", "", "", "CLs for all patterns (individually)"},
      {"Bounds on e(11) x 10000", "Bounds on e(22) x 10000", "Bounds on e(33) x 10000", "Bounds on e(23) x 10000",
       "Bounds on e(13) x 10000", "Bounds on e(12) x 10000", "", "Bounds on relative camera length x 10000"},
      {"Intersection distances", "Max.", "Aver.", "Exact", "Linearized"},
      {"", "", "", "", ""},
      ">  Kinematic equation of conics : ",
      ">  Intersections of conics : "};
  static const FitDialogTexts stress{
      "Plane stress case",
      {"s(11)", "s(22)", "s(33)", "s(23)", "s(13)", "s(12)", "P.centers", "Camera lengths"},
      {"", "", "", "", "", "", "", "CLs for all patterns (individually)"},
      {"Bounds on s(11) x 10000/C_11", "Bounds on s(22) x 10000/C_11", "", "", "", "Bounds on s(12) x 10000/C_11", "",
       "Bounds on relative camera length x 10000"},
      {"Intersection distances", "Max.", "Aver.", "Exact form", "Linearized"},
      {"", "", "", "Minimization based on exact form of the kinematic equation of the line", ""},
      ">  Kinematic equation of the line",
      ">  Line intersections"};
  return Kind == FitDialogKind::Strain ? strain : stress;
}

// One level of LoadingControls or UpdatingControls for the length of a handler.
class FitDialogModel::Scope {
 public:
  // A depth and not a flag, so that an inner scope ending does not lift the guard of an outer one.
  // Copying is deleted because a copy would lower the depth a second time.
  explicit Scope(int& depth) : depth_(depth) { ++depth_; }
  ~Scope() { --depth_; }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  int& depth_;
};

FitDialogModel::FitDialogModel(FitDialogKind Kind, ProgramState& State, PlatformServices& Services)
    : kind_(Kind), state_(State), services_(Services) {}

namespace {

// The parameter whose bound box i stores and whose being fixed unchecks it: a tensor component,
// or for the pattern-centre and camera-length boxes that parameter of pattern 1.
int BoxParameter(int i) {
  if (i == kPatternCentreBox) return fit::CentreX(1);
  if (i == kCameraLengthBox) return fit::CameraLength(1);
  return i + 1;
}

}  // namespace

// For the pattern-centre box this is the x bound of pattern 1 alone; Accept copies it to y and to
// the other patterns.
std::int32_t& FitDialogModel::StoredBound(int i) const { return Settings().Bounds[fit::Slot(BoxParameter(i))]; }

void FitDialogModel::ShowStored(int i) {
  boxes_[i].boundText = std::to_string(StoredBound(i));
  boxes_[i].boundEnabled = true;
}

// Only the display changes, not the stored bound. Whether the box can still be clicked is left to
// the caller, since plane stress and the ratio strategies disable it as well.
void FitDialogModel::ShowFixed(int i) {
  boxes_[i].checked = false;
  boxes_[i].boundText = "0";
  boxes_[i].boundEnabled = false;
}

void FitDialogModel::Notify() {
  if (Changed) Changed();
}

// The order matters: every box starts checked, the stored list and plane stress then uncheck some,
// and the strategy comes last because SelectStrategy decides by the checks it finds.
void FitDialogModel::Form_Load() {
  Scope guard(loading_);
  state_.FitAccepted = false;
  unloaded_ = false;
  for (int i = 0; i < kFitBoxCount; ++i) {
    boxes_[i].enabled = true;
    boxes_[i].checked = true;
    ShowStored(i);
  }
  // Pattern 1 can stand for all patterns because Accept lists a centre or camera length for all of
  // them or for none.
  for (int i = 0; i < kFitBoxCount; ++i)
    if (IsFixedParameter(state_, kind_, BoxParameter(i))) ShowFixed(i);
  // Plane stress: 33, 23 and 13 are always fixed.
  for (int i = 0; i < 6; ++i)
    if (FixedInPlaneStress(i)) {
      ShowFixed(i);
      boxes_[i].enabled = false;
    }
  {
    Scope updating(updating_);
    const int s = Settings().Strategy;
    // -1 means that no option is selected, which remains so when the stored strategy is outside
    // the options.
    selected_ = -1;
    if (s >= 0 && s < kFitStrategyOptions) SelectStrategy(s);  // a strategy no option offers stays
    // The stored level passes through the same judgement as typed text, so a level of -1 is shown
    // and stored as 0 on loading.
    reportText_ = std::to_string(state_.ReportLevel);
    ApplyReportText();
  }
  if (kind_ == FitDialogKind::Strain) {
    ShowTransformWarning();
  } else {
    transformWarning_.clear();
    frameTitle_ = kStressFrameTitle;
    Notify();
  }
}

void FitDialogModel::chkFitParamaters_Click(int i, bool Checked) {
  if (Guarded() || i < 0 || i >= kFitBoxCount || !boxes_[i].enabled) return;
  Scope guard(updating_);
  boxes_[i].checked = Checked;
  // Evaluated after the click has been applied, so it is false only when the click unchecked the
  // last checked box.
  const bool any = std::any_of(boxes_.begin(), boxes_.end(), [](const FitBox& b) { return b.checked; });
  if (!any) {
    // At least one parameter always stays free.
    boxes_[i].checked = true;
    ShowStored(i);
  } else if (Checked) {
    ShowStored(i);
  } else {
    // The stored bound stays for a later re-check.
    boxes_[i].boundText = "0";
    boxes_[i].boundEnabled = false;
  }
  Notify();
}

// Writes the strategy to the state without a range check and without Notify; both are up to the
// caller.
void FitDialogModel::SelectStrategy(int s) {
  selected_ = s;
  Settings().Strategy = s;
  FitBox& cl = boxes_[kCameraLengthBox];
  if (s == 1 || s == 2) {
    // The ratio strategies cannot see a camera length; something else must stay free.
    const bool anyComponent =
        std::any_of(boxes_.begin(), boxes_.begin() + 6, [](const FitBox& b) { return b.checked; });
    // The camera-length box is about to be unchecked. If it was the only one checked, component 11
    // takes over; plane stress does not fix that one, so this works in both dialogs.
    if (!anyComponent && !boxes_[kPatternCentreBox].checked) {
      boxes_[0].checked = true;
      ShowStored(0);
    }
    ShowFixed(kCameraLengthBox);
    cl.enabled = false;
  } else {
    // Only the ability to click comes back. A box unchecked by a ratio strategy stays unchecked,
    // since its earlier state is not remembered.
    cl.enabled = true;
    if (cl.checked) ShowStored(kCameraLengthBox);
  }
}

void FitDialogModel::optFitStrategy_Click(int s) {
  if (Guarded() || s < 0 || s >= kFitStrategyOptions) return;
  Scope guard(updating_);
  SelectStrategy(s);
  Notify();
}

// Decides without side effects; the caller beeps and stores. An empty value means that nothing may
// be stored, while "-5" gives the text "0", the value 0 and a beep.
BoxVerdict JudgeBound(const std::string& Text) {
  BoxVerdict verdict{Text, false, std::nullopt};
  if (!IsNumberText(Text, NumberSource::Typed)) {
    verdict.beep = true;  // not a number: nothing is stored
    return verdict;
  }
  double v = ValDot(Text);
  if (v < 0) {
    verdict.beep = true;
    verdict.text = "0";
    v = 0;
  } else if (v > kMaxBound) {
    verdict.beep = true;
    verdict.text = std::to_string(kMaxBound);
    v = kMaxBound;
  }
  // 2.5 is stored as 2 and 3.5 as 4, while the text keeps what was typed. The clamping above has
  // to come first, so that the cast stays within range.
  verdict.value = static_cast<std::int32_t>(std::nearbyint(v));  // halves to even
  return verdict;
}

// Unlike JudgeBound this sets a value on every path, and ApplyReportText relies on that when it
// dereferences it without a test.
BoxVerdict JudgeReport(FitDialogKind Kind, const std::string& Text, std::int32_t Level) {
  BoxVerdict verdict{Text, false, std::nullopt};
  if (!IsNumberText(Text, NumberSource::Typed)) {
    verdict.beep = true;
    // Form2 shows the level again; the plane-stress dialog goes on with the leading number.
    if (Kind == FitDialogKind::Strain) verdict.text = std::to_string(Level);
  }
  // Reads verdict.text and not Text, so that in the strain dialog the level put back above is what
  // gets judged.
  double v = ValDot(verdict.text);
  if (v < 0) {
    verdict.beep = true;
    verdict.text = "0";
    v = 0;
  } else if (v > kMaxReportLevel) {
    verdict.beep = true;
    verdict.text = std::to_string(kMaxReportLevel);
    v = kMaxReportLevel;
  }
  verdict.value = static_cast<std::int32_t>(std::nearbyint(v));
  return verdict;
}

void FitDialogModel::txtBounds_Change(int i, const std::string& Text) {
  if (Guarded() || i < 0 || i >= kFitBoxCount) return;
  Scope guard(updating_);
  const BoxVerdict verdict = JudgeBound(Text);
  if (verdict.beep) services_.Beep();
  boxes_[i].boundText = verdict.text;
  if (verdict.value)
    StoredBound(i) = *verdict.value;
  else
    ShowStored(i);  // a text that is no number stores nothing: the bound in force is shown again
  Notify();
}

// Neither guards nor notifies; both callers hold a Scope on updating_ around it.
void FitDialogModel::ApplyReportText() {
  const BoxVerdict verdict = JudgeReport(kind_, reportText_, state_.ReportLevel);
  if (verdict.beep) services_.Beep();
  reportText_ = verdict.text;
  state_.ReportLevel = *verdict.value;
}

void FitDialogModel::txtReport_Change(const std::string& Text) {
  if (Guarded()) return;
  Scope guard(updating_);
  reportText_ = Text;
  ApplyReportText();
  Notify();
}

void FitDialogModel::Accept() {
  FitSettingsRef s = Settings();
  auto& list = s.FixedParameters;
  int count = 0;
  const auto append = [&](int n) {
    // Numbers that no longer fit are dropped, so the count cannot exceed the array.
    if (count < kFitListSize) list[count++] = n;
  };
  // Box k - 1 holds component k. With 33 and the camera lengths unchecked and two patterns, the
  // list becomes 3, CameraLength(1), CameraLength(2) and the count 3. Plane stress adds 3, 4 and 5
  // here because those boxes are always unchecked.
  for (int k = 1; k <= fit::kTensorParameters; ++k)
    if (!boxes_[k - 1].checked) append(k);
  const int n = std::clamp<int>(state_.FitPatternCount, 0, kMaxPatterns);
  const auto bound = [&s](int parameter) -> std::int32_t& { return s.Bounds[fit::Slot(parameter)]; };
  if (boxes_[kPatternCentreBox].checked) {
    // One box serves all patterns, so its bound is spread over x and y of each. When the box is
    // unchecked the bounds keep their values and the parameters go into the list instead.
    for (int p = 1; p <= n; ++p) bound(fit::CentreX(p)) = bound(fit::CentreY(p)) = StoredBound(kPatternCentreBox);
    state_.PatternCentersFitted = true;
  } else {
    for (int p = 1; p <= n; ++p) {
      append(fit::CentreX(p));
      append(fit::CentreY(p));
    }
    state_.PatternCentersFitted = false;
  }
  if (boxes_[kCameraLengthBox].checked) {
    for (int p = 1; p <= n; ++p) bound(fit::CameraLength(p)) = StoredBound(kCameraLengthBox);
    state_.CameraLengthsFitted = true;
  } else {
    for (int p = 1; p <= n; ++p) append(fit::CameraLength(p));
    state_.CameraLengthsFitted = false;
  }
  s.FixedCount = count;
  state_.FitAccepted = true;
  unloaded_ = true;
}

void FitDialogModel::cmdOK_Click() {
  if (Guarded()) return;
  Accept();
}

void FitDialogModel::cmdOneDScans_Click() {
  if (Guarded()) return;
  state_.OneDScanState = 1;
  Accept();
}

// Withdraws acceptance and the scan request only; strategy, bounds and report level were stored
// while editing and stay as they are.
void FitDialogModel::cmdCancel_Click() {
  if (Guarded()) return;
  state_.OneDScanState = 0;
  state_.FitAccepted = false;
  unloaded_ = true;
}

void FitDialogModel::ShowTransformWarning() {
  // The plane-stress dialog gets its fixed title and an empty warning in Form_Load, so there is
  // nothing to decide for it here.
  if (kind_ != FitDialogKind::Strain) return;
  Scope guard(updating_);
  if (TransformIsNotIdentity(state_.TransformationMatrix)) {
    transformWarning_ = kTransformWarningText;
    frameTitle_ = kCombinationFrameTitle;
  } else {
    transformWarning_.clear();
    frameTitle_ = kStrainFrameTitle;
  }
  Notify();
}

}  // namespace mirvo::workflow
