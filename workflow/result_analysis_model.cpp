/*
 * Turns the parameters of a finished fit into the texts of four result views, and into one checked
 * update of the lattice and the pattern geometry. Form_Load has to run first: in strain mode it
 * replaces FP(1..6) by the true strain components, which the views, the stress, the calculator and
 * the update plan then read from the shared program state. PlanFitUpdate computes the new values
 * without changing that state; Form_Load uses it to decide whether Update is offered, and
 * cmdUpdate_Click to obtain the accepted values. CommitFitUpdate does the writing and is a
 * separate step, because cmdUpdate_Click only keeps the plan and sets UpdateRequested.
 */
#include "workflow/result_analysis_model.h"

#include "common/real_text.h"
#include "common/linalg.h"
#include "core/crystal_math.h"
#include "model/warnings.h"
#include "solver/strain_solver.h"
#include "workflow/fit_dialog_model.h"
#include "workflow/strain_driver.h"
#include "workflow/workflow_text.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace mirvo::workflow {

namespace {

// The step is added before a row is placed, so the first centre row sits at 1800 + 350 = 2150, not
// at kRowsTop itself.
constexpr int kRowsTop = 1800;
constexpr int kRowStep = 350;
constexpr int kCameraGap = 200;
constexpr int kHeightBelowRows = 1700;
constexpr int kButtonsAboveBottom = 1100;

bool Finite(double v) { return std::isfinite(v); }

// Parameter n (numbered as solver/strain_solver.h names them) of FittedParameters or
// ParameterErrors.
double At(const std::array<double, kMaxFitParameters>& values, int n) { return values[fit::Slot(n)]; }

}  // namespace

// A running top places the rows, and the window height follows from the last one. Two patterns
// with both kinds fitted give centre rows at 2150 and 2500, camera rows at 3050 and 3400, a height
// of 5100 and buttons at 4000. With nothing fitted the height is 3500.
ResultLabelLayout ArrangeResultLabels(int PatternCount, bool CentresFitted, bool CameraLengthsFitted) {
  ResultLabelLayout layout;
  layout.centreTops.fill(kHiddenRowTop);
  layout.cameraTops.fill(kHiddenRowTop);
  const int n = std::clamp(PatternCount, 0, kMaxSavedPatterns);
  int top = kRowsTop;
  if (CentresFitted)
    for (int p = 0; p < n; ++p) layout.centreTops[p] = (top += kRowStep);
  if (CameraLengthsFitted) {
    // The gap is added even when no centre rows stand above, so the first camera row is then at
    // 1800 + 200 + 350 = 2350.
    top += kCameraGap;
    for (int p = 0; p < n; ++p) layout.cameraTops[p] = (top += kRowStep);
  }
  layout.height = top + kHeightBelowRows;
  layout.buttonsTop = layout.height - kButtonsAboveBottom;
  return layout;
}

Matrix3 StrainMatrix(const std::array<double, kMaxFitParameters>& FP) { return la::SymmetricFromSix(FP.data()); }

// The order of the product matters because the basis vectors are rows. With E(1,1) = 0.001 and the
// rest zero, the row (4, 0, 0) becomes (4.004, 0, 0).
Matrix3 StrainedLatticeOf(const Matrix3& Lattice, const Matrix3& E) {
  Matrix3 D = E;
  for (int i = 0; i < 3; ++i) D[i][i] += 1.0;
  return core::MatMul(Lattice, D);
}

int FitStrategyOf(const ProgramState& State) {
  return State.FitMode == 2 ? State.StressFitStrategy : State.StrainFitStrategy;
}

// Why is put in mid-sentence and the full stop is added here, so a reason starts in lower case and
// carries no final stop.
std::string UpdateRefusal(const std::string& Why) { return "Nothing was updated: " + Why + "."; }

std::string StrainedLatticeRefusal(const Matrix3& Lattice) {
  return "the strained lattice" + NoReciprocalBasisReason(Lattice);
}

// Works on a local copy u and leaves State untouched, so a refusal at any point has nothing to
// undo. Tests for non-finite numbers come before the other refusals, since NotFinite is what makes
// Form_Load withhold Update.
FitUpdatePlan PlanFitUpdate(const ProgramState& State, int Strategy) {
  FitUpdatePlan plan;
  const auto refuse = [&plan](const std::string& why, bool notFinite) {
    plan.Refusal = UpdateRefusal(why);
    plan.NotFinite = notFinite;
    return plan;
  };
  const auto notFinite = [&refuse](const std::string& what) { return refuse(what + " is not a finite number", true); };
  const auto& FP = State.FittedParameters;
  // N counts the patterns of the fit and fixes where the rotation parameters are found; n counts
  // the patterns saved now. The two can differ, and only n > N is refused.
  const int N = std::clamp<int>(State.FitPatternCount, 0, kMaxSavedPatterns);
  const int n = static_cast<int>(State.SavedPatterns.size());
  FitUpdate u;

  // Every value first, each checked to be a finite number.
  for (int i = 1; i <= fit::kTensorParameters; ++i)
    if (!Finite(At(FP, i))) return notFinite("the fitted strain component " + std::to_string(i));
  u.LatticeBasis = StrainedLatticeOf(State.LatticeBasis, StrainMatrix(FP));
  u.ResultPatternCenters = State.ResultPatternCenters;
  u.ResultCameraLengths = State.ResultCameraLengths;
  for (int p = 1; p <= N; ++p) {
    const std::string of = " of pattern " + std::to_string(p);
    // Both the centre shift and the new camera length are relative to this old value. With cl =
    // 100, x = 0.01 and c = 0.05 the centre moves by 1 and the camera length becomes 105; using
    // the new length would move the centre by 1.05.
    const double cl = State.ResultCameraLengths[p - 1];  // before its own update below
    if (State.PatternCentersFitted) {
      const double x = At(FP, fit::CentreX(p)), y = At(FP, fit::CentreY(p));
      if (!Finite(x) || !Finite(y)) return notFinite("the fitted pattern-centre shift" + of);
      u.ResultPatternCenters[p - 1][0] += cl * x;
      u.ResultPatternCenters[p - 1][1] += cl * y;
    }
    if (State.CameraLengthsFitted) {
      const double c = At(FP, fit::CameraLength(p));
      if (!Finite(c)) return notFinite("the fitted camera-length change" + of);
      u.ResultCameraLengths[p - 1] = (1 + c) * cl;
    }
    for (int k = 1; k <= 3; ++k)
      if (!Finite(At(FP, fit::Rotation(N, p, k)))) return notFinite("the fitted rotation" + of);
    // Tested again after the arithmetic, because finite factors can overflow, and because a centre
    // or camera length that was not fitted comes straight from State without an earlier test.
    if (!Finite(u.ResultPatternCenters[p - 1][0]) || !Finite(u.ResultPatternCenters[p - 1][1]))
      return notFinite("the pattern centre" + of);
    if (!Finite(u.ResultCameraLengths[p - 1])) return notFinite("the camera length" + of);
  }
  for (int k = 1; k <= n; ++k) {
    // The fit knew N patterns; one saved after it has no fitted values.
    if (k > N) return refuse("pattern " + std::to_string(k) + " was not part of the fit", false);
    const CurrentPattern& pattern = State.SavedPatterns[k - 1];
    PatternUpdate v;
    v.PatternCenter = u.ResultPatternCenters[k - 1];
    v.CameraLength = u.ResultCameraLengths[k - 1];
    v.EulerAngles = {pattern.CpEulerAngle1, pattern.CpEulerAngle2, pattern.CpEulerAngle3};
    // The three angles go in as the saved orientation and are corrected in place, which is why
    // they are filled just before and tested just after.
    ApplyOrientationCorrection(Strategy, v.EulerAngles[0], v.EulerAngles[1], v.EulerAngles[2],
                               At(FP, fit::Rotation(N, k, 1)), At(FP, fit::Rotation(N, k, 2)),
                               At(FP, fit::Rotation(N, k, 3)));
    if (!Finite(v.EulerAngles[0]) || !Finite(v.EulerAngles[1]) || !Finite(v.EulerAngles[2]))
      return notFinite("the corrected orientation of pattern " + std::to_string(k));
    u.Patterns.push_back(v);
  }

  // Then what finite values can still get wrong; the strained lattice must have the reciprocal
  // basis the commit gives it.
  if (!ReciprocalBasisOf(u.LatticeBasis)) return refuse(StrainedLatticeRefusal(u.LatticeBasis), false);
  // A relative change of -1 or below ends here: c = -1.5 with a camera length of 100 would give
  // -50.
  for (int p = 1; p <= N; ++p)
    if (!(u.ResultCameraLengths[p - 1] > 0))
      return refuse("the camera length of pattern " + std::to_string(p) + " would be " +
                        ShortRealText(u.ResultCameraLengths[p - 1]) + ", and a camera length must be greater than 0",
                    false);
  // Update is filled only at this point, so its having a value means that every check above
  // passed.
  plan.Update = std::move(u);
  return plan;
}

bool CommitFitUpdate(ProgramState& State, const FitUpdate& Update) {
  // The lattice first, with its reciprocal basis: a lattice refused there changes nothing.
  if (!SetLatticeBasis(State, Update.LatticeBasis)) return false;
  State.ResultPatternCenters = Update.ResultPatternCenters;
  State.ResultCameraLengths = Update.ResultCameraLengths;
  // The shorter length keeps the loop inside both lists if the number of saved patterns has
  // changed since the plan was made.
  const std::size_t n = std::min(Update.Patterns.size(), State.SavedPatterns.size());
  for (std::size_t k = 0; k < n; ++k) {
    CurrentPattern& pattern = State.SavedPatterns[k];
    const PatternUpdate& v = Update.Patterns[k];
    pattern.CpPatternCenter1 = v.PatternCenter[0];
    pattern.CpPatternCenter2 = v.PatternCenter[1];
    pattern.CpCameraLength = v.CameraLength;
    pattern.CpEulerAngle1 = v.EulerAngles[0];
    pattern.CpEulerAngle2 = v.EulerAngles[1];
    pattern.CpEulerAngle3 = v.EulerAngles[2];
    // The displayed pattern is found by its stored number, while the updates are matched by
    // position. The fit does not change the wavelength, but it is copied too, so that the live
    // settings all come from the same saved pattern.
    if (pattern.CpPatternNumber == State.CurrentPatternIndex) {
      State.Wavelength = pattern.CpWavelength;
      State.CameraLength = pattern.CpCameraLength;
      State.PatternCenter = {pattern.CpPatternCenter1, pattern.CpPatternCenter2};
      State.EulerAngles = {pattern.CpEulerAngle1, pattern.CpEulerAngle2, pattern.CpEulerAngle3};
    }
  }
  return true;
}

ResultAnalysisModel::ResultAnalysisModel(ProgramState& State, PlatformServices& Services, char DecimalSign)
    : state_(State), services_(Services), decimal_(DecimalSign) {}

// The clamp keeps every row loop within the arrays of kMaxSavedPatterns entries.
int ResultAnalysisModel::N() const { return std::clamp<int>(state_.FitPatternCount, 0, kMaxSavedPatterns); }

// The test follows the multiplication, so a finite value that overflows when scaled also reads
// "Err.". A value of 0.00123 gives "12".
std::string ResultAnalysisModel::Scaled(double Value) const {
  const double v = Value * 10000;
  return Finite(v) ? IntegerText(v) : std::string(kErrText);
}

// Applies the strain to the lattice now in the state. After CommitFitUpdate has stored the
// strained lattice, a call with the same parameters would strain it a second time.
Matrix3 ResultAnalysisModel::StrainedLattice() const {
  return StrainedLatticeOf(state_.LatticeBasis, StrainMatrix(state_.FittedParameters));
}

// Run this once per fit: the transformation overwrites FP(1..6) in place, and a second run would
// transform components that are already true ones.
void ResultAnalysisModel::Form_Load() {
  state_.UpdateRequested = false;
  layout_ = ArrangeResultLabels(N(), state_.PatternCentersFitted, state_.CameraLengthsFitted);
  auto& FP = state_.FittedParameters;
  if (state_.FitMode == 1) {
    // The solver fitted combinations of the components; from here on FP(1..6) are the true ones.
    std::array<double, 6> e{};
    // The sums go to a separate array because each row needs the untransformed FP. Zero
    // coefficients are skipped since 0 times a NaN or an infinity is NaN, which would spoil
    // components that do not depend on the bad parameter.
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j)
        if (state_.TransformationMatrix[i][j] != 0) e[i] = state_.TransformationMatrix[i][j] * FP[j] + e[i];
    std::copy(e.begin(), e.end(), FP.begin());
  }
  ShowResults(0);
  if (state_.FitMode != 2) {
    const Matrix6& C = state_.StiffnessTensor;
    for (int r = 0; r < 6; ++r) {
      double sum = 0;
      // The factor 2 turns tensor shear into the engineering shear a Voigt stiffness expects. With
      // C(4,4) = 80, C(1,1) = 160 and only FP(4) = 0.001, the sum is 0.16 and the stress over C11
      // is 0.001.
      for (int i = 0; i < 6; ++i) sum = C[r][i] * FP[i] * (i < 3 ? 1.0 : 2.0) + sum;
      state_.StressOverC11[r] = sum / C[0][0];
    }
  }
  // A value that is not a number is shown as "Err." and offers no Update; any other refusal is
  // said when Update is pressed.
  const FitUpdatePlan plan = PlanFitUpdate(state_, FitStrategyOf(state_));
  updateEnabled_ = plan.Update.has_value() || !plan.NotFinite;
  accepted_.reset();
}

void ResultAnalysisModel::ShowSymmetric(const std::array<double, 6>& Values, double Factor) {
  for (int i = 0; i < 6; ++i) {
    const double v = Values[i] * Factor;
    tensor_[i] = Finite(v) ? IntegerText(v) : std::string(kErrText);
  }
  // View 2 fills all nine labels, so the three a symmetric tensor does not use must be emptied.
  for (int i = 6; i < kTensorLabels; ++i) tensor_[i].clear();
}

// Previews the values PlanFitUpdate would store, by the same formulas and with the camera length
// before its change, but writes only the row texts.
void ResultAnalysisModel::ShowGeometryRows() {
  const auto& FP = state_.FittedParameters;
  for (int p = 1; p <= N(); ++p) {
    const double cl = state_.ResultCameraLengths[p - 1];
    const std::string n = std::to_string(p);
    if (state_.PatternCentersFitted) {
      const double x = cl * At(FP, fit::CentreX(p)) + state_.ResultPatternCenters[p - 1][0];
      const double y = cl * At(FP, fit::CentreY(p)) + state_.ResultPatternCenters[p - 1][1];
      centreRows_[p - 1] = "PC " + n + ":  " + ShortRealText(x, decimal_) + ", " + ShortRealText(y, decimal_);
    }
    if (state_.CameraLengthsFitted)
      cameraRows_[p - 1] = "CL " + n + " :   " + ShortRealText((1 + At(FP, fit::CameraLength(p))) * cl, decimal_);
  }
}

void ResultAnalysisModel::ShowResults(int View) {
  // An unknown or disabled view leaves the present one fully in place, as nothing has been changed
  // yet.
  if (View < 0 || View >= kResultViews || !viewEnabled_[View]) return;
  view_ = View;
  const auto& FP = state_.FittedParameters;
  const auto& PE = state_.ParameterErrors;
  const bool stress = state_.FitMode == 2;
  const int n = N();
  centreRows_.fill({});
  cameraRows_.fill({});
  calcVisible_ = false;
  scansVisible_ = false;
  stressVisible_ = false;
  std::array<double, 6> six{};
  switch (View) {
    case 0: {
      title_ = "Strain tensor (CCS) x10000:";
      // The other views are enabled first and disabled again below if a value shown here is not
      // finite, so each showing of view 0 decides afresh. Rotations are not shown and do not count
      // here; PlanFitUpdate tests them for Update.
      for (int v = 1; v < kResultViews; ++v) viewEnabled_[v] = true;
      std::copy(FP.begin(), FP.begin() + 6, six.begin());
      ShowSymmetric(six, 10000);
      bool valid = std::all_of(six.begin(), six.end(), Finite);
      for (int p = 1; p <= n; ++p) {
        const std::string number = std::to_string(p);
        if (state_.PatternCentersFitted) {
          const double x = At(FP, fit::CentreX(p)), y = At(FP, fit::CentreY(p));
          // One bad coordinate makes both read "Err.".
          const bool ok = Finite(x * 10000) && Finite(y * 10000);
          valid = valid && ok;
          centreRows_[p - 1] = "Shift of PC/CL " + number + " x10000: " +
                               (ok ? Scaled(x) + ", " + Scaled(y) : kErrText + std::string(", ") + kErrText);
        }
        if (state_.CameraLengthsFitted) {
          const std::string text = Scaled(At(FP, fit::CameraLength(p)));
          valid = valid && text != kErrText;
          cameraRows_[p - 1] = "Relative CL " + number + " x10000:   " + text;
        }
      }
      if (!valid)
        for (int v = 1; v < kResultViews; ++v) viewEnabled_[v] = false;
      calcVisible_ = true;
      scansVisible_ = state_.OneDScanState == 2;
      break;
    }
    case 1: {
      // ParameterErrors are not transformed in Form_Load as FP(1..6) are, so with a transformation
      // other than the identity they belong to the fitted combinations, and the title says so.
      const FitDialogKind kind = stress ? FitDialogKind::PlaneStress : FitDialogKind::Strain;
      if (stress)
        title_ = "Error of s(ij) x10000 / C_11 :";
      else if (TransformIsNotIdentity(state_.TransformationMatrix))
        title_ = "Error of the fitted combinations (TM) x10000:";  // not errors of the true components
      else
        title_ = "Error of e(ij) x10000:";
      for (int i = 0; i < 6; ++i)
        tensor_[i] = IsFixedParameter(state_, kind, i + 1) ? std::string(kFixedText) : Scaled(PE[i]);
      for (int i = 6; i < kTensorLabels; ++i) tensor_[i].clear();
      for (int p = 1; p <= n; ++p) {
        const std::string number = std::to_string(p);
        if (state_.PatternCentersFitted)
          centreRows_[p - 1] = "Error of PC/CL " + number + " x10000: " + Scaled(At(PE, fit::CentreX(p))) + ", " +
                               Scaled(At(PE, fit::CentreY(p)));
        if (state_.CameraLengthsFitted)
          cameraRows_[p - 1] = "Error of rel. CL " + number + " x10000:   " + Scaled(At(PE, fit::CameraLength(p)));
      }
      break;
    }
    case 2: {
      title_ = "Lattice parameters:";
      const Matrix3 L = StrainedLattice();
      // Rounds to four decimals before formatting, so 3.56724 is shown as 3.5672. The lattice is
      // not symmetric in general, hence all nine labels: L[1][0] goes to label 8, L[0][1] to label
      // 5.
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
          tensor_[kTensorLabelAt[r][c]] = ShortRealText(std::nearbyint(L[r][c] * 10000) / 10000, decimal_);
      ShowGeometryRows();
      break;
    }
    case 3: {
      title_ = stress ? "Stress tensor (SCS) x10000 / C_11 :" : "Stress tensor (CCS) x10000 / C_11 :";
      ShowSymmetric(state_.StressOverC11, 10000);
      ShowGeometryRows();
      stressVisible_ = true;
      stressInUnitsOfC_ = false;
      break;
    }
  }
}

void ResultAnalysisModel::cmdStressMPa_Click() {
  if (view_ != 3) return;
  // The first press multiplies the stored ratios by C11, so 0.001 with C11 = 160000 reads "160";
  // the geometry rows stay as they are. The next press redraws view 3, which also resets the flag.
  if (!stressInUnitsOfC_) {
    title_ = state_.FitMode == 2 ? "Stress tensor (SCS) [in units of C] :" : "Stress tensor (CCS) [in units of C] :";
    ShowSymmetric(state_.StressOverC11, state_.StiffnessTensor[0][0]);
    stressInUnitsOfC_ = true;
  } else {
    ShowResults(3);
  }
}

void ResultAnalysisModel::cmdCalculator_Click() {
  // The lattice is handed over unstrained, with the strain beside it.
  state_.CalcLattice = state_.LatticeBasis;
  state_.CalcStrain = StrainMatrix(state_.FittedParameters);
}

bool ResultAnalysisModel::cmdUpdate_Click() {
  if (!updateEnabled_) return false;
  if (AskUser(services_, kUpdateQuestion, kUpdateTitle, MessageButtons::YesNo, MessageIcon::Question) !=
      MessageAnswer::Yes)
    return false;
  // Planned anew at the press, so the accepted values follow from the state as it is now and not
  // as it was on loading.
  FitUpdatePlan plan = PlanFitUpdate(state_, FitStrategyOf(state_));
  if (!plan.Update) {
    AskUser(services_, plan.Refusal, kWarningTitle, MessageButtons::Ok, MessageIcon::Exclamation);
    return false;
  }
  accepted_ = std::move(plan.Update);
  state_.UpdateRequested = true;
  return true;
}

// Clears only the request; accepted values from an earlier Yes stay until the next Form_Load or
// accepted update.
void ResultAnalysisModel::cmdClose_Click() { state_.UpdateRequested = false; }

}  // namespace mirvo::workflow
