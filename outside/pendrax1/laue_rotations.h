// The proper rotations of the eleven Laue groups in the Cartesian frame of a lattice basis, for
// our stand-in of the outside program Pendrax1.
//
// The operations come from spglib's space-group database (one centrosymmetric space group per
// Laue group, in its conventional setting, integer matrices W acting on fractional coordinates of
// direct-lattice vectors); the proper ones (det W = +1) are turned into the Cartesian frame of the
// basis A (rows a, b, c, Å) as R = Aᵀ·W·A⁻ᵀ, so that R·a_i is the lattice vector Σ_k W_ki·a_k. A
// setting fits the basis when every W preserves the metric G = A·Aᵀ within the precision p of the
// basis lengths: |(WᵀGW − G)_ij| ≤ p·(|a_i| + |a_j|) + 1e−9·|a_i|·|a_j|. The settings tried, in
// order, are the standard one (unique axis c; b for 2/m), the alternatives where a Laue group has
// them (−3m1 and −31m; hexagonal and rhombohedral axes for −3 and −3m; unique axis c or a for 2/m),
// each also with the axes renamed cyclically (a → b → c → a, twice), so that a tetragonal or
// hexagonal basis with its unique axis along a or b fits too. The first setting that fits gives
// the result. When none fits wholly, the one with the most fitting rotations gives those (they
// form a subgroup) and the result says it is incomplete.
//
// Each rotation written is the nearest exact rotation to R (R itself is orthogonal only to the
// precision of the basis), so the set is closed to rounding.
#pragma once

#include "common/linalg.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvo::outside {

// One Laue group as the main program's Settings list and "symmetry.dat" name it.
struct LaueGroupInfo {
  int Index;            // 1 … 11, the Settings list order (1 = m3m)
  const char* Name;     // "m3m", "m3", "6/mmm", "6/m", "-3m", "-3", "4/mmm", "4/m", "mmm", "2/m", "-1"
  int SystemCode;       // first number of the code line of "symmetry.dat" (7 cubic … 1 triclinic)
  int ClassCode;        // second number: 1 the holohedral class, 5 the lower one
  int ProperRotations;  // the order of its rotation subgroup: 24, 12, 12, 6, 6, 3, 8, 4, 4, 2, 1
};

// The group at Index (1 … 11); any other index gives −1 (index 11), as the main program writes it.
const LaueGroupInfo& LaueGroupAt(int Index);
// The group of a code line of "symmetry.dat"; none for a pair that names no group.
std::optional<LaueGroupInfo> LaueGroupOfCodes(int SystemCode, int ClassCode);

struct LaueRotations {
  std::vector<la::Mat3> Operations;  // identity first
  std::string Setting;               // e.g. "P-3m1 axes", "P2/m unique axis b with axes renamed a->b->c"
  bool Complete = false;             // every rotation of the group fits the basis
};

// The rotations of Group in the Cartesian frame of Basis (see the header). Precision is the
// tolerance of the basis lengths in Å; a value that is not positive and finite is replaced by
// (|a| + |b| + |c|)/1000. Throws std::invalid_argument for a basis that is not finite or is
// coplanar.
LaueRotations ProperRotations(const LaueGroupInfo& Group, const la::Mat3& Basis, double Precision);

}  // namespace mirvo::outside
