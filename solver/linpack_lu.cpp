/*
 * Factors a square matrix in place by Gaussian elimination with row interchanges, then turns the
 * factors into the determinant, the inverse or both. LU_FACTOR leaves U on and above the diagonal,
 * negated multipliers below it and the interchanges in IPVT. LU_INVERT needs all three unchanged,
 * and overwrites the factors when it forms the inverse.
 */
#include "solver/linpack_lu.h"

#include <cmath>
#include <utility>

// Reference BLAS level 1 (libblas, Fortran calling convention; IDAMAX is 1-based).
extern "C" {
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y, const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
int idamax_(const int* n, const double* x, const int* incx);
}

namespace mirvo::solver {

namespace {

void Daxpy(int n, double a, const double* x, double* y) {
  if (n <= 0) return;
  const int one = 1;
  daxpy_(&n, &a, x, &one, y, &one);
}
void Dscal(int n, double a, double* x) {
  if (n <= 0) return;
  const int one = 1;
  dscal_(&n, &a, x, &one);
}
void Dswap(int n, double* x, double* y) {
  if (n <= 0) return;
  const int one = 1;
  dswap_(&n, x, &one, y, &one);
}
int Idamax(int n, const double* x) {
  if (n <= 0) return 0;
  const int one = 1;
  return idamax_(&n, x, &one);
}

}  // namespace

void LU_FACTOR(double* A, int LDA, int N, int* IPVT, int& INFO) {
  const auto a = [&](int i, int j) -> double& { return A[(i - 1) + LDA * (j - 1)]; };
  INFO = 0;
  for (int k = 1; k <= N - 1; ++k) {
    // Idamax counts from row k, so k - 1 restores the matrix row: at k = 3 a result of 2 means row
    // 4.
    const int l = Idamax(N - k + 1, &a(k, k)) + k - 1;
    IPVT[k - 1] = l;
    if (a(l, k) == 0.0) {
      // A later zero pivot overwrites INFO, so it ends as the last one.
      INFO = k;
      continue;
    }
    if (l != k) std::swap(a(l, k), a(k, k));
    // Storing the multipliers negated makes each elimination an addition: pivot 4 over 2 stores
    // -0.5.
    Dscal(N - k, -1.0 / a(k, k), &a(k + 1, k));
    for (int j = k + 1; j <= N; ++j) {
      double t = a(l, j);
      if (l != k) {
        a(l, j) = a(k, j);
        a(k, j) = t;
      }
      Daxpy(N - k, t, &a(k + 1, k), &a(k + 1, j));
    }
  }
  if (N >= 1) {
    IPVT[N - 1] = N;
    if (a(N, N) == 0.0) INFO = N;
  }
}

void LU_INVERT(double* A, int LDA, int N, const int* IPVT, double* DET, double* WORK, int JOB) {
  const auto a = [&](int i, int j) -> double& { return A[(i - 1) + LDA * (j - 1)]; };
  if (JOB / 10 != 0) {
    constexpr double ten = 10.0;
    DET[0] = 1.0;
    DET[1] = 0.0;
    for (int i = 1; i <= N; ++i) {
      if (IPVT[i - 1] != i) DET[0] = -DET[0];
      DET[0] = a(i, i) * DET[0];
      // Zero must leave here, since scaling by ten would never bring it up to 1.
      if (DET[0] == 0.0) break;
      while (std::fabs(DET[0]) < 1.0) {
        DET[0] *= ten;
        DET[1] -= 1.0;
      }
      while (std::fabs(DET[0]) >= ten) {
        DET[0] /= ten;
        DET[1] += 1.0;
      }
    }
  }
  if (JOB % 10 == 0) return;
  // inverse(U)
  for (int k = 1; k <= N; ++k) {
    a(k, k) = 1.0 / a(k, k);
    Dscal(k - 1, -a(k, k), &a(1, k));
    for (int j = k + 1; j <= N; ++j) {
      // Row k is cleared first because the Daxpy covers it too, leaving t * a(k, k) there.
      const double t = a(k, j);
      a(k, j) = 0.0;
      Daxpy(k, t, &a(1, k), &a(1, j));
    }
  }
  // inverse(U) * inverse(L)
  for (int kb = 1; kb <= N - 1; ++kb) {
    const int k = N - kb;
    for (int i = k + 1; i <= N; ++i) {
      // The multipliers move to WORK because column k is about to receive the inverse.
      WORK[i - 1] = a(i, k);
      a(i, k) = 0.0;
    }
    for (int j = k + 1; j <= N; ++j) Daxpy(N, WORK[j - 1], &a(1, j), &a(1, k));
    // Row interchanges of the matrix become column interchanges of its inverse, undone from last
    // to first.
    const int l = IPVT[k - 1];
    if (l != k) Dswap(N, &a(1, k), &a(1, l));
  }
}

}  // namespace mirvo::solver
