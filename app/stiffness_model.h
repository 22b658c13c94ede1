// The stiffness dialog's working copy: the 6 × 6 grid of text boxes with its symmetric editing,
// and its OK, which commits the stiffness together with its inverse, the compliance.
//
// Box k (0..35) is row k div 6, column k mod 6 (0-based here), Voigt order 11, 22, 33, 23, 13, 12.
// Only the upper triangle and the diagonal are edited; the lower triangle mirrors them.
#pragma once

#include "model/platform_services.h"
#include "model/program_state.h"

#include <string>

namespace mirvo {

inline constexpr char kC11TooSmallMessage[] = "Error: C_11 cannot be smaller than 0.0000001.";
inline constexpr char kC11TooSmallTitle[] = "Warning!";

class StiffnessModel {
 public:
  // The working copy starts as the stored stiffness.
  explicit StiffnessModel(const Matrix6& Stiffness) : working_(Stiffness) {}

  // Box k changed to Text: validated (bad text restores the entry, values beyond ±9999999 are
  // clamped, both with a beep); the accepted value goes into the working copy and, above the
  // diagonal, into its mirror. Returns the text the box ends with; Beep tells whether to beep.
  // A box below the diagonal changes nothing and gives its text back.
  std::string SetBox(int k, const std::string& Text, bool& Beep, char DecimalSign = '.');

  const Matrix6& Working() const { return working_; }
  // The text box k shows for the working entry.
  std::string BoxText(int k, char DecimalSign = '.') const;

  // OK: refuses a C11 below 1e-7 in magnitude, and a stiffness that cannot be inverted, each
  // with its message (false: the dialog stays open). Otherwise StiffnessTensor and
  // ComplianceTensor are written and true comes back.
  bool Commit(ProgramState& State, PlatformServices& Services) const;

 private:
  Matrix6 working_;
};

}  // namespace mirvo
