// The symmetric eigen solver of the strain solver and the converter (EISPACK TRED2 and TQL2), for
// the nearest rotation of Horn's quaternion method. Hand-written rather than LAPACK's dsyev,
// whose reduction and implicit QL differ in their arithmetic and in the sign of each
// eigenvector: the rotations of Horn's method have the bits of EISPACK's arithmetic and
// eigenvector signs (the converter's variant with single-precision sums included).
//
// Matrices are EISPACK's: NM x N doubles stored column after column, element (i, j), 1-based, at
// (i - 1) + NM (j - 1).
#pragma once

namespace mirvo::solver {

// Index of element (i, j), both 1-based, of a column-major 4 x 4 array (Horn's method).
constexpr int At4(int i, int j) { return (i - 1) + 4 * (j - 1); }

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
