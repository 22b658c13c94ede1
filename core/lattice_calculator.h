// Lattice-parameter calculator, Qt-free side: the program's one convention for building basis
// vectors from lattice parameters (ParamToAbas) and its inverse (AbasToParam), both from
// common/lattice_parameters.h, the lattice deformed by a crystal-frame strain, the strain seen
// from the specimen frame, and the rules of the calculator's boxes.
//
// Conventions. A basis is a Mat3 whose rows are the lattice vectors a, b, c in Cartesian crystal
// components (Å), the layout of LatticeBasis. Lattice parameters are (a, b, c, alpha, beta, gamma)
// at indices 0..5, lengths in Å and angles in degrees; alpha is the angle between b and c, beta
// between c and a, gamma between a and b. ParamToAbas puts a along x, b in the xy plane and c
// with a positive z component (a right-handed basis). Strains are plain symmetric tensors (not
// ×10⁴, shear not doubled); six components are ordered 11, 22, 33, 23, 13, 12.
#pragma once

#include "common/lattice_parameters.h"
#include "core/crystal_math.h"

#include <array>
#include <string>

namespace mirvo::core {

// The lattice-parameter convention (common/lattice_parameters.h).
using mirvo::AbasToParam;
using mirvo::CellStatus;
using mirvo::CellStatusMessage;
using mirvo::kZeroBasisVectorMessage;
using mirvo::LatticeParameters;
using mirvo::ParamToAbas;

// The symmetric strain tensor of six components (order 11, 22, 33, 23, 13, 12):
// la::SymmetricFromSix.
inline Mat3 StrainFromComponents(const std::array<double, 6>& Components) { return la::SymmetricFromSix(Components); }

// L′ = L·(I + ε): row i of L′ is (I + ε) applied to lattice vector i (ε is symmetric).
Mat3 StrainedLattice(const Mat3& Lattice, const Mat3& Strain);

// The orientation matrix of the specimen frame: G_s = addMagneticRotAndTilts(0, tilt X, tilt Y,
// EulerToMatrix(EulerAngles)), with both tilts from NormalToTilts(SpecimenNormal). G_s takes
// specimen components to crystal components. EulerAngles in degrees. Throws MathError for a
// normal that gives no tilts.
Mat3 SpecimenOrientation(const Vec3& EulerAngles, const Vec3& SpecimenNormal);

// The crystal-frame strain seen from the specimen frame: ε_s = G_s⁻¹·ε·G_s. Throws MathError
// like SpecimenOrientation.
Mat3 StrainInSpecimen(const Mat3& Strain, const Vec3& EulerAngles, const Vec3& SpecimenNormal);

// The boxes of the calculator and their accepted ranges.
enum class CalcBox {
  Vector,  // basis-vector component, −9999 … 9999, "###0.000000"
  Length,  // a, b, c, 0 … 9999, "###0.000000"
  Angle,   // alpha, beta, gamma, 0 … 180, "###0.00000"
  Strain,  // strain × 10⁴, −999.9 … 999.9, "###0.0"
};
int MaskDecimals(CalcBox Kind);

struct BoxCheck {
  std::string text;  // the box's text after correction (the typed text when it was acceptable)
  int beeps = 0;     // one per correction
};

// The change rule of a box: text that is not a number becomes ValDot of it in the box's mask;
// a value below the range becomes the lower bound in the mask ("0" plain for a length or an angle), one
// above it the upper bound. A corrected text is checked again like typed text.
BoxCheck CheckCalculatorBox(CalcBox Kind, const std::string& Text, char DecimalSign = '.');

}  // namespace mirvo::core
