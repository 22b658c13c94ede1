// The results window frmResultAnalysis without widgets: the four views of a fit (strain, its
// errors, the strained lattice, the stress), the placing of the pattern rows, "C_11", "Calc"
// and "Update", over the fit results of the program state.
//
// Texts: an integer text is the value × 10000 rounded half to even ("Err." when the value is not
// finite); reals are shown in single precision with up to 7 significant digits and the decimal
// sign of the user's locale. Tensors are 6-vectors in the order 11, 22, 33, 23, 13, 12 with
// tensor (not engineering) shear; the stiffness is the Voigt matrix, so shears are doubled when
// it is applied. Lengths of the layout are twips (15 twips = 1 pixel).
#pragma once

#include "model/platform_services.h"
#include "model/program_state.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace mirvo::workflow {

inline constexpr int kResultViews = 4;
inline constexpr int kTensorLabels = 9;
inline constexpr char kErrText[] = "Err.";
inline constexpr char kFixedText[] = "---";
inline constexpr char kUpdateQuestion[] = "  Update parameters ?";
inline constexpr char kUpdateTitle[] = "Update";
// Row r, column c (0-based) of the 3 × 3 grid holds label kTensorLabelAt[r][c]: a symmetric
// tensor goes into labels 0 to 5 at its Voigt places, a full matrix M(r, c) into all nine.
inline constexpr int kTensorLabelAt[3][3] = {{0, 5, 4}, {8, 1, 3}, {7, 6, 2}};

// Where ArrangeResultLabels puts the pattern rows and the buttons (twips). Rows that are not
// shown stay at kHiddenRowTop.
inline constexpr int kHiddenRowTop = 20000;
struct ResultLabelLayout {
  std::array<int, kMaxSavedPatterns> centreTops{};  // lblResVoltage(p-1)
  std::array<int, kMaxSavedPatterns> cameraTops{};  // lblResCL(p-1)
  int height = 0;                                   // of the window
  int buttonsTop = 0;                               // of "Close" and "Update"
};
ResultLabelLayout ArrangeResultLabels(int PatternCount, bool CentresFitted, bool CameraLengthsFitted);

// The symmetric strain tensor of FP(1..6) as a 3 × 3 matrix (tensor components, not doubled).
Matrix3 StrainMatrix(const std::array<double, kMaxFitParameters>& FP);
// Each basis vector (a row of Lattice) multiplied as a row vector by I + E.
Matrix3 StrainedLatticeOf(const Matrix3& Lattice, const Matrix3& E);

// Everything "Update" writes, computed and checked whole before any of it is written: the
// strained lattice (its reciprocal basis follows it, SetLatticeBasis); the pattern centres
// (CL × FP(CentreX(p)), CL × FP(CentreY(p)) added, with the camera length before its own update)
// and camera lengths ((1 + FP(CameraLength(p))) × CL) of FitResults for p = 1 .. FitPatternCount,
// each only when it was fitted; and for every saved pattern, by collection position, its new centre and camera
// length (those of FitResults) and its Euler angles turned by its rotation parameters
// (ApplyOrientationCorrection with the strategy of the fit). Lengths in the detector unit, angles
// in degrees.
struct PatternUpdate {
  std::array<double, 2> PatternCenter{};
  double CameraLength = 0;
  std::array<double, 3> EulerAngles{};
};
struct FitUpdate {
  Matrix3 LatticeBasis{};
  std::array<std::array<double, 2>, kMaxSavedPatterns> ResultPatternCenters{};
  std::array<double, kMaxSavedPatterns> ResultCameraLengths{};
  std::vector<PatternUpdate> Patterns;
};
// The one check of an update: every value it writes finite, every camera length greater than 0,
// the strained lattice with a reciprocal basis, and every saved pattern one of the fit's.
// Refused: no update, and one sentence that says why; NotFinite when a fitted value is not a
// finite number (the results window then shows "Err." and offers no Update).
struct FitUpdatePlan {
  std::optional<FitUpdate> Update;
  std::string Refusal;
  bool NotFinite = false;
};
FitUpdatePlan PlanFitUpdate(const ProgramState& State, int Strategy);
// The sentence of a refused update: "Nothing was updated: " and why. One reason is a strained
// lattice that cannot be inverted.
std::string UpdateRefusal(const std::string& Why);
// Why a strained lattice has no reciprocal basis: "the strained lattice is singular (its basis
// vectors lie in one plane)", or what of a lattice that is not singular leaves the range of
// double (NoReciprocalBasisReason).
std::string StrainedLatticeRefusal(const Matrix3& Lattice);
// Writes an update whole: the lattice with its reciprocal basis (through SetLatticeBasis),
// FitResults' centres and camera lengths, every saved pattern, and the displayed pattern's
// settings (Wavelength, CameraLength, PatternCenter, EulerAngles) when the displayed pattern is a
// saved one. A lattice that SetLatticeBasis refuses writes nothing and gives false; an update
// from PlanFitUpdate is never refused.
[[nodiscard]] bool CommitFitUpdate(ProgramState& State, const FitUpdate& Update);
// The strategy of the last fit: that of the fit settings of FitMode (2 plane stress, else strain).
int FitStrategyOf(const ProgramState& State);

class ResultAnalysisModel {
 public:
  ResultAnalysisModel(ProgramState& State, PlatformServices& Services, char DecimalSign = '.');

  // Loading: UpdateRequested false, the rows placed, FP(1..6) := TM · FP(1..6) in strain mode
  // (FitMode 1; in plane stress they stay the crystal strain the solver returned), view 0, and in
  // strain mode the stress over C11 from the stiffness.
  void Form_Load();
  void optResShowing_Click(int View) { ShowResults(View); }
  void ShowResults(int View);
  void cmdStressMPa_Click();
  // "Calc": the calculator's inputs (the window then shows frmLatticeParamCalc).
  void cmdCalculator_Click();
  // "Update": true when the user said Yes and the update passed its check (PlanFitUpdate);
  // UpdateRequested is then set, AcceptedUpdate holds what the driver writes, and the window
  // unloads. A refused update shows why, changes nothing and leaves the window open.
  bool cmdUpdate_Click();
  const std::optional<FitUpdate>& AcceptedUpdate() const { return accepted_; }
  void cmdClose_Click();

  int View() const { return view_; }
  const std::string& Title() const { return title_; }
  const std::array<std::string, kTensorLabels>& Tensor() const { return tensor_; }
  const std::array<std::string, kMaxSavedPatterns>& CentreRows() const { return centreRows_; }
  const std::array<std::string, kMaxSavedPatterns>& CameraRows() const { return cameraRows_; }
  const ResultLabelLayout& Layout() const { return layout_; }
  bool ViewEnabled(int View) const { return viewEnabled_[View]; }
  bool CalcVisible() const { return calcVisible_; }
  bool ScansVisible() const { return scansVisible_; }
  bool StressButtonVisible() const { return stressVisible_; }
  bool StressInUnitsOfC() const { return stressInUnitsOfC_; }
  // False when a value that "Update" would write is not finite.
  bool UpdateEnabled() const { return updateEnabled_; }
  Matrix3 StrainedLattice() const;

 private:
  std::string Scaled(double Value) const;  // integer text of Value × 10000, or "Err."
  void ShowSymmetric(const std::array<double, 6>& Values, double Factor);
  void ShowGeometryRows();
  int N() const;

  ProgramState& state_;
  PlatformServices& services_;
  char decimal_;
  int view_ = 0;
  std::string title_;
  std::array<std::string, kTensorLabels> tensor_{};
  std::array<std::string, kMaxSavedPatterns> centreRows_{};
  std::array<std::string, kMaxSavedPatterns> cameraRows_{};
  ResultLabelLayout layout_{};
  std::array<bool, kResultViews> viewEnabled_{true, true, true, true};
  bool calcVisible_ = true;
  bool scansVisible_ = false;
  bool stressVisible_ = false;
  bool stressInUnitsOfC_ = false;
  bool updateEnabled_ = true;
  std::optional<FitUpdate> accepted_;
};

}  // namespace mirvo::workflow
