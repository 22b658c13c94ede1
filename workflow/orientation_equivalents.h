// The choice among the symmetry-equivalent descriptions of an orientation: the one nearest the
// orientation in use, so that a new result never jumps to another description of the crystal.
//
// Why it matters: for an exactly symmetric lattice every description S·G draws the same pattern,
// but once a strained lattice is in use (after "Update") they do not. The strain then belongs to
// one description, and another one carries it into a rotated frame, which moves the simulated
// lines, the pattern-centre fit and the Miller indices given to the marked lines.
//
// Frames: G = EulerToMatrix(φ1, Φ, φ2) takes microscope components to crystal components
// (v_crystal = G·v_microscope; RotateVector applies Gᵀ). The operations S are proper rotations
// given in the Cartesian frame of the lattice basis (the crystal frame), as "symmetry.prp" holds
// them: S turns the crystal-frame vector v into S·v and a lattice vector into a lattice vector.
// They therefore multiply G from the left: S·G describes the same crystal. G·S would turn the
// microscope frame instead and describe another orientation.
#pragma once

#include "core/crystal_math.h"

#include <vector>

namespace mirvo::workflow {

// Of Found and its equivalents S·Found over Operations, the one of smallest misorientation angle
// to InUse (largest trace of S·Found·InUseᵀ). Angles are Bunge angles in degrees. Found comes back
// exactly as given when no operation brings it nearer (the identity, a tie, no operations, or
// angles that are not finite); otherwise the Bunge angles of S·Found (MatrixToEuler: φ1, φ2 in
// [0°, 360°), Φ in [0°, 180°]).
core::Vec3 NearestEquivalentOrientation(const core::Vec3& Found, const core::Vec3& InUse,
                                        const std::vector<core::Mat3>& Operations);

}  // namespace mirvo::workflow
