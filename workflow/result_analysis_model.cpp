#include "workflow/result_analysis_model.h"

#include "common/real_text.h"
#include "core/crystal_math.h"
#include "model/warnings.h"
#include "workflow/fit_dialog_model.h"
#include "workflow/workflow_text.h"

#include <algorithm>
#include <cmath>

namespace mirvo::workflow {

namespace {

constexpr int kRowsTop = 1800;
constexpr int kRowStep = 350;
constexpr int kCameraGap = 200;
constexpr int kHeightBelowRows = 1700;
constexpr int kButtonsAboveBottom = 1100;

bool Finite(double v) { return std::isfinite(v); }

}  // namespace

ResultLabelLayout ArrangeResultLabels(int PatternCount, bool CentresFitted, bool CameraLengthsFitted) {
  ResultLabelLayout layout;
  layout.centreTops.fill(kHiddenRowTop);
  layout.cameraTops.fill(kHiddenRowTop);
  const int n = std::clamp(PatternCount, 0, kMaxSavedPatterns);
  int top = kRowsTop;
  if (CentresFitted)
    for (int p = 0; p < n; ++p) layout.centreTops[p] = (top += kRowStep);
  if (CameraLengthsFitted) {
    top += kCameraGap;
    for (int p = 0; p < n; ++p) layout.cameraTops[p] = (top += kRowStep);
  }
  layout.height = top + kHeightBelowRows;
  layout.buttonsTop = layout.height - kButtonsAboveBottom;
  return layout;
}

Matrix3 StrainMatrix(const std::array<double, kMaxFitParameters>& FP) {
  return Matrix3{{{FP[0], FP[5], FP[4]}, {FP[5], FP[1], FP[3]}, {FP[4], FP[3], FP[2]}}};
}

Matrix3 StrainedLatticeOf(const Matrix3& Lattice, const Matrix3& E) {
  Matrix3 D = E;
  for (int i = 0; i < 3; ++i) D[i][i] += 1.0;
  return core::MatMul(Lattice, D);
}

ResultAnalysisModel::ResultAnalysisModel(ProgramState& State, PlatformServices& Services, char DecimalSign)
    : state_(State), services_(Services), decimal_(DecimalSign) {}

int ResultAnalysisModel::N() const { return std::clamp<int>(state_.FitPatternCount, 0, kMaxSavedPatterns); }

std::string ResultAnalysisModel::Scaled(double Value) const {
  const double v = Value * 10000;
  return Finite(v) ? IntegerText(v) : std::string(kErrText);
}

Matrix3 ResultAnalysisModel::StrainedLattice() const {
  return StrainedLatticeOf(state_.LatticeBasis, StrainMatrix(state_.FittedParameters));
}

void ResultAnalysisModel::Form_Load() {
  state_.UpdateRequested = false;
  layout_ = ArrangeResultLabels(N(), state_.PatternCentersFitted, state_.CameraLengthsFitted);
  auto& FP = state_.FittedParameters;
  if (state_.FitMode == 1) {
    // The solver fitted combinations of the components; from here on FP(1..6) are the true ones.
    std::array<double, 6> e{};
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
      for (int i = 0; i < 6; ++i) sum = C[r][i] * FP[i] * (i < 3 ? 1.0 : 2.0) + sum;
      state_.StressOverC11[r] = sum / C[0][0];
    }
  }
  updateEnabled_ = UpdateValuesFinite();
}

bool ResultAnalysisModel::UpdateValuesFinite() const {
  const auto& FP = state_.FittedParameters;
  const int n = N();
  for (int i = 0; i < 6; ++i)
    if (!Finite(FP[i])) return false;
  for (int p = 1; p <= n; ++p) {
    if (state_.PatternCentersFitted && !(Finite(FP[3 * p + 3]) && Finite(FP[3 * p + 4]))) return false;
    if (state_.CameraLengthsFitted && !Finite(FP[3 * p + 5])) return false;
    const int first = 3 * n + 3 * p + 3;  // 0-based slot of the pattern's first rotation parameter
    for (int j = 0; j < 3; ++j)
      if (first + j >= kMaxFitParameters || !Finite(FP[first + j])) return false;
  }
  return true;
}

void ResultAnalysisModel::ShowSymmetric(const std::array<double, 6>& Values, double Factor) {
  for (int i = 0; i < 6; ++i) {
    const double v = Values[i] * Factor;
    tensor_[i] = Finite(v) ? IntegerText(v) : std::string(kErrText);
  }
  for (int i = 6; i < kTensorLabels; ++i) tensor_[i].clear();
}

void ResultAnalysisModel::ShowGeometryRows() {
  const auto& FP = state_.FittedParameters;
  for (int p = 1; p <= N(); ++p) {
    const double cl = state_.ResultCameraLengths[p - 1];
    const std::string n = std::to_string(p);
    if (state_.PatternCentersFitted) {
      const double x = cl * FP[3 * p + 3] + state_.ResultPatternCenters[p - 1][0];
      const double y = cl * FP[3 * p + 4] + state_.ResultPatternCenters[p - 1][1];
      centreRows_[p - 1] = "PC " + n + ":  " + ShortRealText(x, decimal_) + ", " + ShortRealText(y, decimal_);
    }
    if (state_.CameraLengthsFitted)
      cameraRows_[p - 1] = "CL " + n + " :   " + ShortRealText((1 + FP[3 * p + 5]) * cl, decimal_);
  }
}

void ResultAnalysisModel::ShowResults(int View) {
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
      for (int v = 1; v < kResultViews; ++v) viewEnabled_[v] = true;
      std::copy(FP.begin(), FP.begin() + 6, six.begin());
      ShowSymmetric(six, 10000);
      bool valid = std::all_of(six.begin(), six.end(), Finite);
      for (int p = 1; p <= n; ++p) {
        const std::string number = std::to_string(p);
        if (state_.PatternCentersFitted) {
          const bool ok = Finite(FP[3 * p + 3] * 10000) && Finite(FP[3 * p + 4] * 10000);
          valid = valid && ok;
          centreRows_[p - 1] =
              "Shift of PC/CL " + number + " x10000: " +
              (ok ? Scaled(FP[3 * p + 3]) + ", " + Scaled(FP[3 * p + 4]) : kErrText + std::string(", ") + kErrText);
        }
        if (state_.CameraLengthsFitted) {
          const std::string text = Scaled(FP[3 * p + 5]);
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
          centreRows_[p - 1] =
              "Error of PC/CL " + number + " x10000: " + Scaled(PE[3 * p + 3]) + ", " + Scaled(PE[3 * p + 4]);
        if (state_.CameraLengthsFitted)
          cameraRows_[p - 1] = "Error of rel. CL " + number + " x10000:   " + Scaled(PE[3 * p + 5]);
      }
      break;
    }
    case 2: {
      title_ = "Lattice parameters:";
      const Matrix3 L = StrainedLattice();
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
  if (!stressInUnitsOfC_) {
    title_ = state_.FitMode == 2 ? "Stress tensor (SCS) [in units of C] :" : "Stress tensor (CCS) [in units of C] :";
    ShowSymmetric(state_.StressOverC11, state_.StiffnessTensor[0][0]);
    stressInUnitsOfC_ = true;
  } else {
    ShowResults(3);
  }
}

void ResultAnalysisModel::cmdCalculator_Click() {
  state_.CalcLattice = state_.LatticeBasis;
  state_.CalcStrain = StrainMatrix(state_.FittedParameters);
}

bool ResultAnalysisModel::cmdUpdate_Click() {
  if (!updateEnabled_) return false;
  if (AskUser(services_, kUpdateQuestion, kUpdateTitle, MessageButtons::YesNo, MessageIcon::Question) !=
      MessageAnswer::Yes)
    return false;
  if (!SetLatticeBasis(state_, StrainedLattice())) {
    AskUser(services_, "The strained lattice is singular. The lattice and the patterns were not updated.",
            kWarningTitle, MessageButtons::Ok, MessageIcon::Exclamation);
    return false;
  }
  state_.UpdateRequested = true;
  const auto& FP = state_.FittedParameters;
  for (int p = 1; p <= N(); ++p) {
    const double cl = state_.ResultCameraLengths[p - 1];  // before its own update below
    if (state_.PatternCentersFitted) {
      state_.ResultPatternCenters[p - 1][0] += cl * FP[3 * p + 3];
      state_.ResultPatternCenters[p - 1][1] += cl * FP[3 * p + 4];
    }
    if (state_.CameraLengthsFitted) state_.ResultCameraLengths[p - 1] = (1 + FP[3 * p + 5]) * cl;
  }
  return true;
}

void ResultAnalysisModel::cmdClose_Click() { state_.UpdateRequested = false; }

}  // namespace mirvo::workflow
