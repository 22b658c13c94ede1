/*
 * Edits a private copy of the transformation matrix, which reaches the program state only through
 * Commit. SetBox and Keeps apply the same number test and the same clamp, so a change to one must
 * be made in the other. A box index k maps to row k / 6 and column k % 6; box 7, for example, is
 * the diagonal entry [1][1].
 */
#include "workflow/transformation_matrix_model.h"

#include "common/number_syntax.h"
#include "common/number_text.h"
#include "common/real_text.h"

namespace mirvo::workflow {

std::string TransformationMatrixModel::BoxText(int k, char DecimalSign) const {
  return LongRealText(working_[k / 6][k % 6], DecimalSign);
}

bool TransformationMatrixModel::BoxRed(int k) const {
  const int r = k / 6, c = k % 6;
  return working_[r][c] != (r == c ? 1.0 : 0.0);
}

namespace {

// The clamped value and its replacement text, or an empty text when Value is in range.
std::string ClampEntry(double& Value) {
  // The limits themselves are in range: 9999999 is kept, while 12345678 becomes 9999999 and
  // returns a text, which SetBox takes as the signal to beep.
  if (Value < -kMatrixEntryLimit) {
    Value = -kMatrixEntryLimit;
    return "-9999999";
  }
  if (Value > kMatrixEntryLimit) {
    Value = kMatrixEntryLimit;
    return "9999999";
  }
  return {};
}

}  // namespace

bool TransformationMatrixModel::Keeps(const std::string& Text) {
  if (!IsNumberText(Text, NumberSource::Typed)) return false;
  double v = ValDot(Text);
  return ClampEntry(v).empty();
}

std::string TransformationMatrixModel::SetBox(int k, const std::string& Text, bool& Beep, char DecimalSign) {
  Beep = false;
  if (k < 0 || k >= 36) return Text;
  double& entry = working_[k / 6][k % 6];
  if (!IsNumberText(Text, NumberSource::Typed)) {
    Beep = true;
    return BoxText(k, DecimalSign);
  }
  double v = ValDot(Text);
  std::string shown = ClampEntry(v);
  Beep = !shown.empty();
  if (shown.empty()) shown = Text;
  entry = v;
  return shown;
}

void TransformationMatrixModel::cmdIdentityMatrix_Click() {
  working_ = Matrix6{};
  for (int i = 0; i < 6; ++i) working_[i][i] = 1.0;
}

void TransformationMatrixModel::cmdAParameter_Click() {
  working_ = Matrix6{};
  working_[0][0] = working_[1][0] = working_[2][0] = 1.0;
}

}  // namespace mirvo::workflow
