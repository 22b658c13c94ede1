// The LU factorisation and inverse of the strain solver (LINPACK DGEFA and DGEDI on reference
// BLAS level 1), for the compliance of plane-stress mode. Hand-written rather than LAPACK's
// dgetrf/dgetri, whose blocked and recursive forms order the operations differently: the
// compliance, and so every plane-stress result, has the bits of DGEFA's and DGEDI's order of
// operations.
//
// Matrices are LINPACK's: LDA x N doubles stored column after column, element (i, j), 1-based,
// at (i - 1) + LDA (j - 1); pivot indices are 1-based.
#pragma once

namespace mirvo::solver {

// LINPACK DGEFA: LU factorisation with partial pivoting of the LDA x N matrix A.
// INFO is 0, or k when the k-th pivot is exactly 0 (then LU_INVERT must not be called).
void LU_FACTOR(double* A, int LDA, int N, int* IPVT, int& INFO);
// LINPACK DGEDI on the result of LU_FACTOR. JOB 11: determinant and inverse, 01: inverse only,
// 10: determinant only. The determinant is DET[0] * 10^DET[1] with 1 <= |DET[0]| < 10.
void LU_INVERT(double* A, int LDA, int N, const int* IPVT, double* DET, double* WORK, int JOB);

}  // namespace mirvo::solver
