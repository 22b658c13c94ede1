// The lattice-parameter calculator window frmLatticeParamCalc without its widgets: the texts of
// every box and label, the red marks, and the handlers, so that the dialog only mirrors them.
//
// Box arrays are 0-based as the window's control arrays: Vectors[i] is component (i mod 3) of
// vector (i div 3) (a, b, c); Params holds a, b, c, alpha, beta, gamma; Strains the components
// × 10⁴ in the order 11, 22, 33, 23, 13, 12, whose last three are mirrored below the diagonal by
// StrainMirrors; SpecimenStrain holds the grid positions (1,1), (2,2), (3,3), (2,3), (1,3),
// (1,2), (3,2), (3,1), (2,1). The calculator writes nothing of the program state except its own
// inputs CalcLattice and CalcStrain.
#pragma once

#include "model/platform_services.h"
#include "model/program_state.h"
#include "core/lattice_calculator.h"

#include <array>
#include <string>

namespace mirvo::core {

class LatticeCalculatorModel {
 public:
  LatticeCalculatorModel(ProgramState& State, PlatformServices& Services, char DecimalSign = '.');

  // Fills every box from CalcLattice and CalcStrain as the opener set them.
  void Form_Load();

  // Change handlers: Text is the box's new text; the box may be corrected (with a beep).
  void txtInitLatticeVects_Change(int Index, const std::string& Text);
  void txtParam_Change(int Index, const std::string& Text);
  void txtEpsilon_Change(int Index, const std::string& Text);
  // Index 0 "/\" (vectors → parameters), 1 "\/" (parameters → vectors).
  void cmdBasisToParam_Click(int Index);
  // ">": the strained lattice and the strain in the specimen system.
  void cmdStrain_Click();

  std::array<std::string, 9> Vectors;
  std::array<bool, 9> VectorRed{};  // text colour of the boxes a_y, a_z, b_z
  std::array<std::string, 6> Params;
  std::array<std::string, 6> Strains;
  std::array<std::string, 3> StrainMirrors;
  std::array<std::string, 9> StrainedVectors;
  std::array<std::string, 6> StrainedParams;  // with their captions, "a = 3.620000"
  std::array<std::string, 9> SpecimenStrain;
  // Red frame captions: the frame no longer matches the edited inputs.
  bool ParamsStale = false;    // "Parameters :"
  bool VectorsStale = false;   // "Basis vectors of direct lattice "
  bool StrainedStale = false;  // "Strained lattice"
  bool FillingBoxes = false;

 private:
  void ShowStrainedLattice();
  void ShowStrainInSample();
  void CheckRed(int Index);
  Mat3 StrainFromBoxes() const;
  void Message(const std::string& text);

  ProgramState& state_;
  PlatformServices& services_;
  char decimal_;
};

}  // namespace mirvo::core
