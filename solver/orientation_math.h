// Orientation and tensor mathematics of the strain solver (also linked into the converter Grenlap).
//
// Conventions, once for the whole module:
// - Matrices are stored column after column: element (i, j), 1-based, of a 3 x 3 matrix is entry
//   (i - 1) + 3 (j - 1); use At3(i, j). 4 x 4 and 6 x 6 matrices follow the same order with their
//   leading dimension.
// - Angles are in radians. Six-component tensors are in the order 11, 22, 33, 23, 13, 12 with
//   tensor (not engineering) shear components.
// - Orientation matrices follow the Bunge convention (phi1, Phi, phi2); the matrix turns a
//   direction of the microscope (detector) frame into the crystal frame.
// - Quaternions are (q0, q1, q2, q3) with q0 the scalar part.
// - Routines write their results into output arguments and report failure by a status argument:
//   0 success, -1 failure, unless said otherwise. Nothing allocates, prints or stops.
#pragma once

#include "common/linalg.h"

#include <array>

namespace mirvo::solver {

using Mat3 = std::array<double, 9>;
using Vec3 = std::array<double, 3>;
using Mat6 = std::array<double, 36>;

// 2^-52, the tolerance of the solver's determinant and length tests.
inline constexpr double kTiny = 2.220446049250313e-16;

// Index of element (i, j), both 1-based, of a column-major matrix with leading dimension 3.
constexpr int At3(int i, int j) { return (i - 1) + 3 * (j - 1); }
// The same for leading dimension 6 and 4.
constexpr int At6(int i, int j) { return (i - 1) + 6 * (j - 1); }
constexpr int At4(int i, int j) { return (i - 1) + 4 * (j - 1); }

Mat3 IdentityMatrix3();
// C = A * B and C = A^T (plain helpers used throughout the solver).
Mat3 MatMul3(const Mat3& A, const Mat3& B);
Mat3 Transpose3(const Mat3& A);
Vec3 MatVec3(const Mat3& A, const Vec3& v);
// A^T v.
Vec3 MatTVec3(const Mat3& A, const Vec3& v);
double Dot3(const Vec3& a, const Vec3& b);

// Bunge orientation matrix of (phi1, Phi, phi2).
void EULER_TO_MATRIX(double phi1, double Phi, double phi2, Mat3& G);
// Bunge angles of G; phi1 and phi2 in [0, 2 pi), Phi in [0, pi]. Near Phi = 0 or pi (the
// off-diagonal elements of the third row or column below 1e-7) phi2 is 0.
void MATRIX_TO_EULER(const Mat3& G, double& phi1, double& Phi, double& phi2);

// AINV = A^-1 by cofactors; STATUS -1 and AINV untouched when |det A| < TOL (strictly).
void INVMAT(const Mat3& A, Mat3& AINV, double TOL, int& STATUS);
double DET3(const Mat3& A);

// Arc cosine and arc sine of x clamped to [-1, 1].
double SAFE_ACOS(double x);
double SAFE_ASIN(double x);

void CROSS3(const Vec3& a, const Vec3& b, Vec3& c);

// y = x / |x| over max(n, 0) components when |x| >= 2^-52 (STATUS 0); otherwise y is left as it
// was and STATUS is -1. length is |x| in both cases.
void NORMALIZE(const double* x, int n, double* y, double& length, int& STATUS);

// R = the rotation of q normalised (q is not changed); when q cannot be normalised R is the unit
// matrix and q becomes (1, 0, 0, 0).
void QUATERNION_TO_MATRIX(std::array<double, 4>& q, Mat3& R);
// Quaternion of a rotation matrix. Near 180 degrees (q0 <= 1e-6 in single precision) the signs of
// the vector part follow the solver's historical rule, which sets the third component's sign from
// one off-diagonal element; only small orientation corrections are converted in practice.
void MATRIX_TO_QUATERNION(const Mat3& R, std::array<double, 4>& q);

// The matrix that turns the coordinate frame by theta about axis (the transpose of the active
// rotation): R(1,2) = (1 - c) u1 u2 + s u3. A null axis gives R = I, theta := 0, axis := (0, 0, 1).
void AXIS_ANGLE_TO_MATRIX(double& theta, Vec3& axis, Mat3& R);

// The two specimen tilts (radians) of a unit specimen normal n given in the microscope frame:
// t1 the tilt about the first axis, t2 about the second, so that
// n = (-cos t1 sin t2, sin t1, cos t1 cos t2). A normal along the second axis (n1 = n3 = 0) has
// no defined second tilt; t2 is then 0.
void NORMAL_TO_TILTS(const Vec3& n, double& t1, double& t2);

// T = G' * S where G' is G after an Euler round trip with phi1 + omega, and S turns specimen-frame
// components into microscope-frame ones: S = R(e2, -t2) R(e1, -t1) (active rotations about the
// fixed microscope axes), so that S e3 is the specimen normal of the tilts (see NORMAL_TO_TILTS).
// T turns specimen-frame components into crystal-frame ones.
void SAMPLE_TO_CRYSTAL_MATRIX(double omega, double t1, double t2, const Mat3& G, Mat3& T);

// E = the crystal strain (tensor shear, symmetric 3 x 3) of the specimen-frame stress S (over C11):
// the stress is turned into the crystal frame, sigma = T S T^T, and COMPLIANCE (6 x 6, column-major,
// mapping the six stress components to the six strain components) is applied.
void STRESS_TO_CRYSTAL_STRAIN(const Mat3& S, const Mat3& G, const Vec3& n, double omega,
                              const Mat6& COMPLIANCE, Mat3& E);

// LINPACK DGEFA: LU factorisation with partial pivoting of the LDA x N matrix A (column-major).
// INFO is 0, or k when the k-th pivot is exactly 0 (then LU_INVERT must not be called).
void LU_FACTOR(double* A, int LDA, int N, int* IPVT, int& INFO);
// LINPACK DGEDI on the result of LU_FACTOR. JOB 11: determinant and inverse, 01: inverse only,
// 10: determinant only. The determinant is DET[0] * 10^DET[1] with 1 <= |DET[0]| < 10.
void LU_INVERT(double* A, int LDA, int N, const int* IPVT, double* DET, double* WORK, int JOB);

// Nearest rotation to the correlation matrix M = sum v u^T of paired directions (Horn's
// quaternion method): M is replaced by the rotation that turns the u onto the v. STATUS is the
// eigen solver's error index (0 on success); on failure M is left unchanged.
void NEAREST_ROTATION(Mat3& M, int& STATUS);
// The symmetric 4 x 4 matrix of Horn's method for M.
void BUILD_QUATERNION_MATRIX(const Mat3& M, std::array<double, 16>& K);

// EISPACK TRED2: Householder reduction of the real symmetric NM x N matrix A (lower triangle
// used) to tridiagonal form; D the diagonal, E the sub-diagonal in E(2..N) with E(1) = 0, Z the
// accumulated orthogonal transformation. A is not changed.
void TRED2(int NM, int N, const double* A, double* D, double* E, double* Z);
// The same reduction with the row scale and the sum of squares accumulated in Accumulator
// (float or double); a row whose scale is below Tolerance counts as already reduced (with a
// tolerance of 0, only a zero row does). TRED2 is TRED2_ACCUMULATED<double>(..., 0).
template <typename Accumulator>
void TRED2_ACCUMULATED(int NM, int N, const double* A, double* D, double* E, double* Z, Accumulator Tolerance);
// EISPACK TQL2 (older form with MACHEP = 1e-21, at most 30 iterations per eigenvalue): eigenvalues
// ascending in D, eigenvectors in the columns of Z. IERR is 0, or the index of the eigenvalue that
// did not converge.
void TQL2(int NM, int N, double* D, double* E, double* Z, int& IERR);

}  // namespace mirvo::solver
