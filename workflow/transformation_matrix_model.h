// The working copy of the transformation-matrix editor frmTransformationMatrix: the 6 × 6 matrix
// TM through which the solver combines the fitted strain components (e_true = TM · e_fitted,
// order 11, 22, 33, 23, 13, 12), its text boxes, "I", "a", and OK.
//
// Box k (0..35) shows row k div 6, column k mod 6 (0-based here): the matrix is row-major like
// every Matrix6 of the program state.
#pragma once

#include "model/program_state.h"

#include <string>

namespace mirvo::workflow {

inline constexpr double kMatrixEntryLimit = 9999999;

class TransformationMatrixModel {
 public:
  explicit TransformationMatrixModel(const Matrix6& TransformationMatrix) : working_(TransformationMatrix) {}

  // Box k finished with Text (the whole text, once the user has finished editing it): text that
  // is not a number gives the working entry back, a value beyond ±9999999 is clamped, each with
  // Beep set; the accepted value (not rounded) becomes the working entry. Returns the text the
  // box ends with.
  std::string SetBox(int k, const std::string& Text, bool& Beep, char DecimalSign = '.');
  // Whether SetBox would keep Text as it stands and not beep (the box shows it as valid).
  static bool Keeps(const std::string& Text);
  // The text of the working entry (up to 15 significant digits).
  std::string BoxText(int k, char DecimalSign = '.') const;
  // The box shows its text in red when its entry differs from the identity's.
  bool BoxRed(int k) const;

  // "I": the identity. "a": zero except (1,1), (2,1) and (3,1), which are 1, so that the three
  // normal strains equal the first fitted component and the shears are zero (one parameter
  // scales the lattice isotropically).
  void cmdIdentityMatrix_Click();
  void cmdAParameter_Click();

  const Matrix6& Working() const { return working_; }
  // OK: the working copy becomes TransformationMatrix.
  void Commit(ProgramState& State) const { State.TransformationMatrix = working_; }

 private:
  Matrix6 working_;
};

}  // namespace mirvo::workflow
