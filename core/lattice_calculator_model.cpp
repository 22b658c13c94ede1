/*
 * Holds the calculator's texts and answers its edits and buttons. Form_Load fills the boxes from
 * the program state; the change handlers correct an edited text and mark the frames that depend on
 * it as stale; the buttons recompute and clear those marks. While FillingBoxes is set, a change
 * handler only stores its text, so filling by program neither beeps nor marks anything. Edits
 * reach CalcLattice and CalcStrain only when the strained results are computed, not on each
 * keystroke.
 */
#include "core/lattice_calculator_model.h"

#include "core/calculator_text.h"
#include "common/number_text.h"

#include <cmath>

namespace mirvo::core {

namespace {
constexpr const char* kStrainedParamCaptions[6] = {"a = ", "b = ", "c = ", "alpha = ", "beta  = ", "gamma = "};
// lblEpsSCS order: grid positions (row, column), 0-based.
constexpr int kSpecimenGrid[9][2] = {{0, 0}, {1, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {2, 1}, {2, 0}, {1, 0}};
}  // namespace

// State and Services are kept by reference and must outlive the model.
LatticeCalculatorModel::LatticeCalculatorModel(ProgramState& State, PlatformServices& Services, char DecimalSign)
    : state_(State), services_(Services), decimal_(DecimalSign) {}

void LatticeCalculatorModel::Message(const std::string& text) {
  AskUser(services_, text, "", MessageButtons::Ok, MessageIcon::None);
}

void LatticeCalculatorModel::CheckRed(int Index) {
  // ParamToAbas leaves these three components zero, so a larger value marks a basis turned away
  // from that convention, an orientation the six parameters cannot carry. The limit lies below the
  // mask's last decimal: 0.000001 already turns red.
  if (Index == 1 || Index == 2 || Index == 5) VectorRed[Index] = std::fabs(ValDot(Vectors[Index])) > 1e-7;
}

void LatticeCalculatorModel::Form_Load() {
  FillingBoxes = true;
  for (int i = 0; i < 9; ++i) {
    const double v = state_.CalcLattice[i / 3][i % 3];
    Vectors[i] = MaskText(v, 6, decimal_);
    VectorRed[i] = (i == 1 || i == 2 || i == 5) && std::fabs(v) > 1e-7;
  }
  LatticeParameters p{};
  // The message does not end the loading; the boxes are still filled from p.
  if (!AbasToParam(state_.CalcLattice, p)) Message(kZeroBasisVectorMessage);
  for (int i = 0; i < 6; ++i) Params[i] = MaskText(p[i], i < 3 ? 6 : 5, decimal_);
  const std::array<double, 6> upper = la::SixFromSymmetric(state_.CalcStrain);
  for (int i = 0; i < 6; ++i) Strains[i] = MaskText(upper[i] * 10000, 1, decimal_);
  for (int i = 0; i < 3; ++i) StrainMirrors[i] = Strains[3 + i];
  // Must run while FillingBoxes is set, or CalcStrain would be overwritten by the rounded boxes:
  // 0.001234 shows as 12.3 and would come back as 0.00123.
  ShowStrainInSample();  // the exact tensor the opener handed in
  FillingBoxes = false;
  ShowStrainedLattice();  // the boxes as displayed
}

Mat3 LatticeCalculatorModel::StrainFromBoxes() const {
  std::array<double, 6> c{};
  for (int i = 0; i < 6; ++i) c[i] = ValDot(Strains[i]) / 10000;
  return StrainFromComponents(c);
}

void LatticeCalculatorModel::ShowStrainedLattice() {
  // The state takes over the box values here, so CalcLattice carries at most the digits shown.
  for (int i = 0; i < 9; ++i) state_.CalcLattice[i / 3][i % 3] = ValDot(Vectors[i]);
  const Mat3 strained = StrainedLattice(state_.CalcLattice, StrainFromBoxes());
  for (int i = 0; i < 9; ++i) StrainedVectors[i] = MaskText(strained[i / 3][i % 3], 6, decimal_);
  LatticeParameters p{};
  if (!AbasToParam(strained, p)) Message(kZeroBasisVectorMessage);
  for (int i = 0; i < 6; ++i) StrainedParams[i] = kStrainedParamCaptions[i] + MaskText(p[i], i < 3 ? 6 : 5, decimal_);
}

void LatticeCalculatorModel::ShowStrainInSample() {
  if (!FillingBoxes) state_.CalcStrain = StrainFromBoxes();
  Mat3 es{};
  try {
    es = StrainInSpecimen(state_.CalcStrain, state_.EulerAngles, state_.SpecimenNormal);
  } catch (const MathError&) {
    Message("The specimen normal gives no specimen tilts: the strain in the specimen system cannot be shown.");
    // The earlier SpecimenStrain texts stay in place, though CalcStrain may already hold the new
    // strain.
    return;
  }
  // The grid table gives each label its tensor element: label 3 reads row 1, column 2, which is
  // component 23.
  for (int i = 0; i < 9; ++i)
    SpecimenStrain[i] = MaskText(es[kSpecimenGrid[i][0]][kSpecimenGrid[i][1]] * 10000, 1, decimal_);
}

void LatticeCalculatorModel::txtInitLatticeVects_Change(int Index, const std::string& Text) {
  if (Index < 0 || Index > 8) return;
  Vectors[Index] = Text;
  if (FillingBoxes) return;
  const BoxCheck check = CheckCalculatorBox(CalcBox::Vector, Text, decimal_);
  for (int i = 0; i < check.beeps; ++i) services_.Beep();
  Vectors[Index] = check.text;
  // Tests the corrected text, so the mark fits what the box finally shows.
  CheckRed(Index);
  StrainedStale = true;
  ParamsStale = true;
}

void LatticeCalculatorModel::txtParam_Change(int Index, const std::string& Text) {
  if (Index < 0 || Index > 5) return;
  Params[Index] = Text;
  if (FillingBoxes) return;
  const BoxCheck check = CheckCalculatorBox(Index < 3 ? CalcBox::Length : CalcBox::Angle, Text, decimal_);
  for (int i = 0; i < check.beeps; ++i) services_.Beep();
  Params[Index] = check.text;
  StrainedStale = true;
  VectorsStale = true;
}

void LatticeCalculatorModel::txtEpsilon_Change(int Index, const std::string& Text) {
  if (Index < 0 || Index > 5) return;
  Strains[Index] = Text;
  if (FillingBoxes) return;
  const BoxCheck check = CheckCalculatorBox(CalcBox::Strain, Text, decimal_);
  for (int i = 0; i < check.beeps; ++i) services_.Beep();
  Strains[Index] = check.text;
  // Boxes 3, 4 and 5 hold the shear components, and the mirrors repeat the corrected text to keep
  // the shown tensor symmetric.
  if (Index >= 3) StrainMirrors[Index - 3] = check.text;
  StrainedStale = true;
}

void LatticeCalculatorModel::cmdBasisToParam_Click(int Index) {
  FillingBoxes = true;
  if (Index == 0) {
    Mat3 basis{};
    for (int i = 0; i < 9; ++i) basis[i / 3][i % 3] = ValDot(Vectors[i]);
    LatticeParameters p{};
    if (!AbasToParam(basis, p)) Message(kZeroBasisVectorMessage);
    for (int i = 0; i < 6; ++i) Params[i] = MaskText(p[i], i < 3 ? 6 : 5, decimal_);
  } else {
    LatticeParameters p{};
    for (int i = 0; i < 6; ++i) p[i] = ValDot(Params[i]);
    Mat3 basis{};
    const CellStatus status = ParamToAbas(p, basis);
    // FillingBoxes has to drop on this early exit too, or later edits would go unchecked.
    if (status != CellStatus::Ok) {
      // A refused cell changes nothing: the boxes and their marks stay as they are.
      FillingBoxes = false;
      Message(CellStatusMessage(status));
      return;
    }
    for (int i = 0; i < 9; ++i) {
      Vectors[i] = MaskText(basis[i / 3][i % 3], 6, decimal_);
      VectorRed[i] = false;
    }
  }
  // After either direction vectors and parameters agree, so both marks go. StrainedStale stays,
  // because the strained lattice is not recomputed here.
  ParamsStale = false;
  VectorsStale = false;
  FillingBoxes = false;
}

void LatticeCalculatorModel::cmdStrain_Click() {
  ShowStrainedLattice();
  // Cleared before the specimen strain is tried, since the strained lattice is up to date even if
  // the normal gives no tilts.
  StrainedStale = false;
  ShowStrainInSample();
}

}  // namespace mirvo::core
