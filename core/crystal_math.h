// Orientation and matrix mathematics of the main program: guarded inverse trigonometry, small
// square matrices, Bunge Euler angles, Rodrigues vectors, axis–angle pairs, specimen tilts, and the
// reciprocal-vector helpers of the Kossel simulation.
//
// Conventions, once for the whole module:
// - Vectors are Vec3, matrices are SquareMatrix<N>; element [i][j] is row i+1, column j+1 of the
//   mathematical matrix (the code is 0-based, the mathematics 1-based as in the literature).
// - All angles are radians, except the specimen tilts of TiltsToNormal/NormalToTilts (degrees).
// - Orientation matrix G of the Bunge angles (phi1, Phi, phi2): G = Z(phi2)·X(Phi)·Z(phi1) with
//   Z(a) rows (cos a, sin a, 0), (−sin a, cos a, 0), (0, 0, 1) and X(a) rows (1, 0, 0),
//   (0, cos a, sin a), (0, −sin a, cos a). G takes microscope-frame components to crystal-frame
//   components (v_crystal = G·v_microscope); Gᵀ takes crystal vectors into the microscope frame.
// - R(n, w) is the right-handed (active) rotation by w about the unit axis n:
//   R = cos w·I + (1 − cos w)·n nᵀ + sin w·[n]×.
// - Output arguments must be other objects than the inputs of the same call.
// - Failures: MatInverse3 and NormalToTilts throw MathError; InvertGaussJordan returns false.
#pragma once

#include "common/cone_geometry.h"
#include "common/linalg.h"
#include "common/linalg_functions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mirvo::core {

// The shared vector and matrix types (common/linalg.h).
inline constexpr double Pi = la::kPi;
using la::Vec3;
template <std::size_t N>
using SquareMatrix = la::SquareMatrix<N>;
using la::Mat3;
using la::Mat6;
// Guarded inverse trigonometry, determinant and inverses, MatrixToEuler (under the main
// program's rule, its default), RodriguesToMatrix and the one exception type of the mathematics
// (common/linalg_functions.h); callers show kSingularStiffnessMessage when InvertGaussJordan
// fails on a stiffness.
using la::ArcCos;
using la::ArcSin;
using la::ArcTan2;
using la::Det3;
using la::InvertGaussJordan;
using la::kArcTan2Zero;
using la::MathError;
using la::MatInverse3;
using la::MatrixToEuler;
using la::RodriguesToMatrix;
// Miller indices (h, k, l).
using Hkl = std::array<std::int32_t, 3>;

// The text the stiffness dialog and the project reader show when the stiffness cannot be inverted.
inline constexpr const char* kSingularStiffnessMessage = "Determinant of stiffness matrix is equal to zero.";

// The shared products and helpers (common/linalg.h).
using la::Cross;
using la::Dot;
using la::Identity;
using la::MatMul;
using la::MatVec;
using la::Norm;
using la::Transposed;

void EulerToMatrix(double phi1, double Phi, double phi2, Mat3& G);
Mat3 EulerToMatrix(double phi1, double Phi, double phi2);

// Axis and angle (in [0, pi]) of a rotation matrix read as a change of frame:
// G = R(Axis, Angle)ᵀ. For a rotation by pi the sign of the axis is arbitrary. Accurate up to and
// including rotations by pi (the quaternion is taken from its largest component).
void MatrixToAxisAngle(const Mat3& G, Vec3& Axis, double& Angle);

// Matrix exponential by its Taylor series, I + sum over k = 1 … 64 of A^k / k!.
void MatExp3(const Mat3& A, Mat3& E);

// Specimen normal of the two tilts (degrees): (0, 0, 1) turned by −TiltX about the first axis and
// then by −TiltY about the second axis, N = (−cos tX·sin tY, sin tX, cos tX·cos tY).
void TiltsToNormal(double TiltX, double TiltY, double& N1, double& N2, double& N3);
Vec3 TiltsToNormal(double TiltX, double TiltY);
// Inverse of TiltsToNormal for a unit normal with |TiltX| < 90° and |TiltY| ≤ 90°: the shared
// la::NormalToTilts under the main program's rule, in degrees. Throws MathError when
// N1² + N3² = 0 or |N2| > 1, where the tilts are undefined; the windows that call it say so.
void NormalToTilts(const Vec3& N, double& TiltX, double& TiltY);

// Reciprocal-lattice vector g = ReciprocalBasis·(h, k, l) (1/Å, no factor 2pi; the columns of
// ReciprocalBasis are the reciprocal basis vectors).
void MillerToReciprocal(const Mat3& ReciprocalBasis, const Hkl& hkl, Vec3& G);
// V := Mᵀ·V; with M from EulerToMatrix this takes a crystal-frame vector into the microscope frame.
void RotateVector(Vec3& V, const Mat3& M);
// C = (A × B)/|A × B|. When |A × B| < 0.00001, Failed becomes true and C is left untouched
// (common/cone_geometry.h, where the cone frames that use it are built).
using mirvo::UnitCrossProduct;

}  // namespace mirvo::core
