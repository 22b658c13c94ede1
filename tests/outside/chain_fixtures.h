// Test helper for the orientation-search chain: lattice bases of every crystal system, random
// rotations, and the misorientation of two orientations modulo a set of symmetry operations.
#pragma once

#include "common/linalg.h"
#include "core/crystal_math.h"

#include <random>
#include <string>
#include <vector>

namespace mirvo::test {

using la::Mat3;
using la::Vec3;

// Rows a, b, c (Å) of a cell given by its parameters (degrees), a along x and b in the xy plane.
Mat3 CellBasis(double a, double b, double c, double alpha, double beta, double gamma);
// The same basis turned as a whole: each row a_i becomes Q·a_i.
Mat3 TurnedBasis(const Mat3& basis, const Mat3& Q);

// A rotation uniformly distributed over all rotations.
Mat3 RandomRotation(std::mt19937& random);
// The right-handed rotation by angle (radians) about the unit axis.
Mat3 AxisRotation(const Vec3& axis, double angle);
// A unit vector uniformly distributed over the sphere.
Vec3 RandomUnitVector(std::mt19937& random);
// u turned by a random small angle: normally distributed in both directions perpendicular to u,
// with the root mean square of the angle equal to rms (radians).
Vec3 Jittered(const Vec3& u, double rms, std::mt19937& random);

// The smallest angle (degrees) of G·Hᵀ·Sᵀ over the operations S (crystal frame), i.e. between
// the orientations G and H when H may be replaced by any S·H.
double MisorientationDegrees(const Mat3& G, const Mat3& H, const std::vector<Mat3>& operations);

// Every (h k l) with |g| up to limit / (the longest of |a|, |b|, |c|), which keeps |h|, |k|, |l| up
// to limit and is closed under the symmetry of the lattice; one of each Friedel pair (the first
// non-zero index positive), (0 0 0) left out, ordered by |g| ascending like a reflection list.
std::vector<core::Hkl> IndexRange(const Mat3& basis, int limit);

// "List.HKL" in the reflection-list layout for these entries.
std::string ListHklText(const std::vector<core::Hkl>& entries);

}  // namespace mirvo::test
