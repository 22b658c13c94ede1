/*
 * Keeps the edited matrix symmetric by writing each accepted entry together with its mirror, and
 * on Commit inverts it before State is touched.
 */
#include "app/stiffness_model.h"

#include "app/settings_validation.h"
#include "core/crystal_math.h"
#include "model/warnings.h"

#include <cmath>

namespace mirvo {

std::string StiffnessModel::BoxText(int k, char DecimalSign) const {
  return FormatValue(working_[k / 6][k % 6], DisplayFormat::D, DecimalSign);
}

std::string StiffnessModel::SetBox(int k, const std::string& Text, bool& Beep, char DecimalSign) {
  Beep = false;
  const int r = k / 6;
  const int c = k % 6;
  // Box 6 is row 1, column 0: its text comes back unread and without a beep. Box 1, row 0, column
  // 1, goes on and sets both [0][1] and [1][0].
  if (c < r) return Text;
  const Validation v = ValidateBox(*FindBoxRule("txtStiffnessTensor"), Text, working_[r][c], DecimalSign);
  Beep = v.beep;
  working_[r][c] = v.value;
  working_[c][r] = v.value;
  return v.text;
}

bool StiffnessModel::Commit(ProgramState& State, PlatformServices& Services) const {
  if (std::fabs(working_[0][0]) < 0.0000001) {
    AskUser(Services, kC11TooSmallMessage, kC11TooSmallTitle, MessageButtons::Ok, MessageIcon::None);
    return false;
  }
  Matrix6 compliance{};
  if (!core::InvertGaussJordan(6, working_, compliance)) {
    ShowWarning(Services, WarningSound::None(), core::kSingularStiffnessMessage, kWarningTitle, MessageButtons::Ok,
                MessageIcon::None);
    return false;
  }
  // Both are written after the last refusal, so a false return leaves the stored pair as it was.
  State.StiffnessTensor = working_;
  State.ComplianceTensor = compliance;
  return true;
}

}  // namespace mirvo
