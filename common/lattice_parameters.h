// The program's one convention between lattice parameters and basis vectors: ParamToAbas and its
// inverse AbasToParam, shared by the main program and the lattice-symmetry stand-in.
//
// Conventions. A basis is a Mat3 whose rows are the lattice vectors a, b, c in Cartesian crystal
// components (Å), the layout of LatticeBasis. Lattice parameters are (a, b, c, alpha, beta, gamma)
// at indices 0..5, lengths in Å and angles in degrees; alpha is the angle between b and c, beta
// between c and a, gamma between a and b. ParamToAbas puts a along x, b in the xy plane and c
// with a positive z component (a right-handed basis).
#pragma once

#include "common/linalg_functions.h"

#include <array>
#include <string>

namespace mirvo {

using LatticeParameters = std::array<double, 6>;

enum class CellStatus {
  Ok,
  BadLength,  // a length is not positive (or not finite)
  FlatGamma,  // sin gamma = 0: a and b are parallel
  NoCell,     // the three angles close no cell (the root's argument is not positive)
};

// Basis vectors of the lattice parameters. The components a_y, a_z and b_z are exact zeros. When
// the parameters describe no cell, the status says why and calcTmpAbas is left unchanged, so no
// NaN ever reaches a basis.
[[nodiscard]] CellStatus ParamToAbas(const LatticeParameters& calcTmpParam, la::Mat3& calcTmpAbas);

// The sentence the windows show for a refused cell (empty for Ok).
std::string CellStatusMessage(CellStatus Status);

inline constexpr const char* kZeroBasisVectorMessage = "All basis vectors must be nonzero.";

// Lattice parameters of a basis. The lengths are always written; the angles only when every
// length is at least 1e-7, otherwise they are set to 0 and the result is false (the caller shows
// kZeroBasisVectorMessage). Cosines are clamped into [−1, 1].
[[nodiscard]] bool AbasToParam(const la::Mat3& Basis, LatticeParameters& Parameters);

}  // namespace mirvo
