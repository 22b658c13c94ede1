// Orientation and tensor mathematics of the strain solver (also linked into the converter Grenlap).
//
// Conventions, once for the whole module:
// - Vectors and matrices are the shared la::Vec3, la::Mat3 and la::Mat6 (common/linalg.h):
//   row-major, element (i, j), 1-based as in the comments, is M[i - 1][j - 1]. The matrices that
//   cross the library's export are stored column after column there and converted once, where
//   they are read (la::FromColumnMajor); the LINPACK and EISPACK routines (linpack_lu.h,
//   eispack_eigen.h) keep their own column-major arrays.
// - Angles are in radians. Six-component tensors are in the order 11, 22, 33, 23, 13, 12 with
//   tensor (not engineering) shear components.
// - Orientation matrices follow the Bunge convention (phi1, Phi, phi2); the matrix turns a
//   direction of the microscope (detector) frame into the crystal frame.
// - Quaternions are (q0, q1, q2, q3) with q0 the scalar part.
// - Routines write their results into output arguments and report failure by a status argument:
//   0 success, -1 failure, unless said otherwise. Nothing allocates, prints or stops.
#pragma once

#include "common/linalg.h"
#include "common/linalg_functions.h"

#include <array>

namespace mirvo::solver {

using la::Mat3;
using la::Mat6;
using la::Vec3;

// 2^-52, the tolerance of the solver's determinant and length tests.
inline constexpr double kTiny = 2.220446049250313e-16;

// Bunge orientation matrix of (phi1, Phi, phi2): the shared one (la::EulerToMatrix).
inline void EULER_TO_MATRIX(double phi1, double Phi, double phi2, Mat3& G) { la::EulerToMatrix(phi1, Phi, phi2, G); }
// Bunge angles of G; phi1 and phi2 in [0, 2 pi), Phi in [0, pi]. Near Phi = 0 or pi (both
// off-diagonal elements of the third row or column at or below 1e-7) phi2 is 0. The shared
// la::MatrixToEuler under the solver's rule (atan2 and the clamped arc cosine).
inline void MATRIX_TO_EULER(const Mat3& G, double& phi1, double& Phi, double& phi2) {
  la::MatrixToEuler(G, phi1, Phi, phi2, la::AngleRule::Solver);
}

// AINV = A^-1 by cofactors over DET3 (la::AdjugateOver); STATUS -1 and AINV untouched when
// |det A| < TOL (strictly).
void INVMAT(const Mat3& A, Mat3& AINV, double TOL, int& STATUS);
// The expansion along the first row (la::Det3FirstRow).
inline double DET3(const Mat3& A) { return la::Det3FirstRow(A); }

// Arc cosine and arc sine of x clamped to [-1, 1] (la::ClampedArcCos, la::ClampedArcSin).
inline double SAFE_ACOS(double x) { return la::ClampedArcCos(x); }
inline double SAFE_ASIN(double x) { return la::ClampedArcSin(x); }

// c = a x b: the shared cross product (la::Cross); c may be a or b.
inline void CROSS3(const Vec3& a, const Vec3& b, Vec3& c) { c = la::Cross(a, b); }

// y = x / |x| over max(n, 0) components when |x| >= 2^-52 (STATUS 0); otherwise y is left as it
// was and STATUS is -1. length is |x| in both cases.
void NORMALIZE(const double* x, int n, double* y, double& length, int& STATUS);

// R = the rotation of q normalised (q is not changed); when q cannot be normalised R is the unit
// matrix and q becomes (1, 0, 0, 0).
void QUATERNION_TO_MATRIX(std::array<double, 4>& q, Mat3& R);
// Quaternion of a rotation matrix. Near 180 degrees (q0 <= 1e-6 in single precision) the signs of
// the vector part follow the solver's own rule (orientation_math.cpp), which sets the third
// component's sign from one off-diagonal element; only small orientation corrections are
// converted in practice.
void MATRIX_TO_QUATERNION(const Mat3& R, std::array<double, 4>& q);

// The matrix that turns the coordinate frame by theta about axis (the transpose of the active
// rotation): R(1,2) = (1 - c) u1 u2 + s u3. A null axis gives R = I, theta := 0, axis := (0, 0, 1).
void AXIS_ANGLE_TO_MATRIX(double& theta, Vec3& axis, Mat3& R);

// The two specimen tilts (radians) of a unit specimen normal n given in the microscope frame:
// t1 the tilt about the first axis, t2 about the second, so that
// n = (-cos t1 sin t2, sin t1, cos t1 cos t2). A normal along the second axis (n1^2 + n3^2 below
// 2^-52) has no defined second tilt; t2 is then 0, and the frame of SAMPLE_TO_CRYSTAL_MATRIX still
// has n as its third axis. The shared la::NormalToTilts under the solver's rule.
inline void NORMAL_TO_TILTS(const Vec3& n, double& t1, double& t2) {
  la::NormalToTilts(n, t1, t2, la::AngleRule::Solver);
}

// T = G' * S where G' is G after an Euler round trip with phi1 + omega, and S turns specimen-frame
// components into microscope-frame ones: S = R(e2, -t2) R(e1, -t1) (active rotations about the
// fixed microscope axes), so that S e3 is the specimen normal of the tilts (see NORMAL_TO_TILTS).
// T turns specimen-frame components into crystal-frame ones.
void SAMPLE_TO_CRYSTAL_MATRIX(double omega, double t1, double t2, const Mat3& G, Mat3& T);

// E = the crystal strain (tensor shear, symmetric 3 x 3) of the specimen-frame stress S (over C11):
// the stress is turned into the crystal frame, sigma = T S T^T, and COMPLIANCE (6 x 6, mapping the
// six stress components to the six strain components) is applied.
void STRESS_TO_CRYSTAL_STRAIN(const Mat3& S, const Mat3& G, const Vec3& n, double omega, const Mat6& COMPLIANCE,
                              Mat3& E);

// Columns of a strain transform within which a singular value counts as zero: the smallest
// singular value of the columns, each scaled to unit length, at most this fraction of the largest
// (a relative tolerance, so scaling a column or the whole transform changes nothing). Far above
// what rounding leaves of an exact dependence in the squared (Gram) form, about 1e-8, and far
// below any transform whose columns differ on purpose.
inline constexpr double kTransformRankTolerance = 1e-6;

// The fitted components that the strain transform e = T v leaves undetermined, among the free
// ones (free[j] for component j + 1): a component whose column is zero, or lies in the span of
// the other free columns (within kTransformRankTolerance), enters only in combinations with
// them. undetermined[j] is set for those (false for the rest and for components not free); the
// result is their number. A component counts when the null space of the scaled free columns
// reaches it by more than kTransformRankTolerance^2 (in the squared length of its share).
int UndeterminedTransformColumns(const Mat6& T, const bool free[6], bool undetermined[6]);

// Nearest rotation to the correlation matrix M = sum v u^T of paired directions (Horn's
// quaternion method): M is replaced by the rotation that turns the u onto the v. STATUS is the
// eigen solver's error index (0 on success); on failure M is left unchanged.
void NEAREST_ROTATION(Mat3& M, int& STATUS);
// The symmetric 4 x 4 matrix of Horn's method for M, as the EISPACK array TRED2 reads
// (column-major, K[At4(i, j)], eispack_eigen.h).
void BUILD_QUATERNION_MATRIX(const Mat3& M, std::array<double, 16>& K);

}  // namespace mirvo::solver
