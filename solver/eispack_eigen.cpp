/*
 * Finds the eigenvalues and eigenvectors of a real symmetric matrix in two stages. TRED2 reduces
 * the matrix to tridiagonal form by Householder reflections, leaving the diagonal in D, the
 * subdiagonal in E from its second element on, and the accumulated reflections in Z. TQL2 then
 * works on those three arrays in place, so that D ends as ascending eigenvalues and the columns of
 * Z as the matching eigenvectors. Matrices are stored by columns with leading dimension NM, and
 * small lambdas give 1-based indices.
 */
#include "solver/eispack_eigen.h"

#include <cmath>
#include <utility>

namespace mirvo::solver {

// Accumulator sets the precision in which scale and h are summed; the other arithmetic stays in
// double.
template <typename Accumulator>
void TRED2_ACCUMULATED(int NM, int N, const double* A, double* D, double* E, double* Z, Accumulator Tolerance) {
  const auto a = [&](int i, int j) { return A[(i - 1) + NM * (j - 1)]; };
  const auto z = [&](int i, int j) -> double& { return Z[(i - 1) + NM * (j - 1)]; };
  const auto d = [&](int i) -> double& { return D[i - 1]; };
  const auto e = [&](int i) -> double& { return E[i - 1]; };
  for (int i = 1; i <= N; ++i) {
    // Only the diagonal and the triangle below it are read from A.
    for (int j = i; j <= N; ++j) z(j, i) = a(j, i);
    d(i) = a(N, i);
  }
  if (N != 1) {
    for (int ii = 2; ii <= N; ++ii) {
      const int i = N + 2 - ii;
      const int l = i - 1;
      Accumulator h = 0;
      Accumulator scale = 0;
      bool skip = (l < 2);
      if (!skip) {
        for (int k = 1; k <= l; ++k) scale += static_cast<Accumulator>(std::fabs(d(k)));
        // With a zero Tolerance a row is skipped only if it is exactly zero left of the diagonal;
        // otherwise the negated test also skips a NaN sum.
        skip = (Tolerance == 0) ? (scale == 0) : !(scale >= Tolerance);
      }
      if (skip) {
        e(i) = d(l);
        for (int j = 1; j <= l; ++j) {
          d(j) = z(l, j);
          z(i, j) = 0.0;
          z(j, i) = 0.0;
        }
        d(i) = h;
        continue;
      }
      for (int k = 1; k <= l; ++k) {
        d(k) /= scale;
        h += static_cast<Accumulator>(d(k) * d(k));
      }
      double f = d(l);
      // The sign opposite to f keeps f - g free of cancellation. For a row (3, 4), scale is 7, f =
      // 4/7 and g = -5/7, so e(i) = -5 and hd = 45/49, half the squared length of the reflection
      // vector (3/7, 9/7).
      double g = -std::copysign(std::sqrt(static_cast<double>(h)), f);
      e(i) = scale * g;
      const double hd = h - f * g;
      d(l) = f - g;
      for (int j = 1; j <= l; ++j) e(j) = 0.0;
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        z(j, i) = f;
        g = e(j) + z(j, j) * f;
        for (int k = j + 1; k <= l; ++k) {
          g += z(k, j) * d(k);
          e(k) += z(k, j) * f;
        }
        e(j) = g;
      }
      f = 0.0;
      for (int j = 1; j <= l; ++j) {
        e(j) /= hd;
        f += e(j) * d(j);
      }
      const double hh = f / (hd + hd);
      for (int j = 1; j <= l; ++j) e(j) -= hh * d(j);
      for (int j = 1; j <= l; ++j) {
        f = d(j);
        g = e(j);
        for (int k = j; k <= l; ++k) z(k, j) = z(k, j) - f * e(k) - g * d(k);
        d(j) = z(l, j);
        z(i, j) = 0.0;
      }
      d(i) = hd;
    }
    for (int i = 2; i <= N; ++i) {
      const int l = i - 1;
      // The finished diagonal element is parked in row N, which the accumulation below does not
      // touch, because its own place is needed for the growing orthogonal matrix.
      z(N, l) = z(l, l);
      z(l, l) = 1.0;
      const double h = d(i);
      // A zero marks a skipped row, which has no reflection to apply.
      if (h != 0.0) {
        for (int k = 1; k <= l; ++k) d(k) = z(k, i) / h;
        for (int j = 1; j <= l; ++j) {
          double g = 0.0;
          for (int k = 1; k <= l; ++k) g += z(k, i) * z(k, j);
          for (int k = 1; k <= l; ++k) z(k, j) -= g * d(k);
        }
      }
      for (int k = 1; k <= l; ++k) z(k, i) = 0.0;
    }
  }
  for (int i = 1; i <= N; ++i) {
    d(i) = z(N, i);
    z(N, i) = 0.0;
  }
  z(N, N) = 1.0;
  e(1) = 0.0;
}

// The template body is visible only here, so other sources can link just these two instantiations.
template void TRED2_ACCUMULATED<float>(int, int, const double*, double*, double*, double*, float);
template void TRED2_ACCUMULATED<double>(int, int, const double*, double*, double*, double*, double);

void TRED2(int NM, int N, const double* A, double* D, double* E, double* Z) {
  TRED2_ACCUMULATED<double>(NM, N, A, D, E, Z, 0.0);
}

void TQL2(int NM, int N, double* D, double* E, double* Z, int& IERR) {
  // Far below double rounding (about 2.2e-16): a coupling counts as zero only at 1e-21 of the
  // largest |d| + |e| sampled so far.
  constexpr double kMachep = 1e-21;
  const auto z = [&](int i, int j) -> double& { return Z[(i - 1) + NM * (j - 1)]; };
  const auto d = [&](int i) -> double& { return D[i - 1]; };
  const auto e = [&](int i) -> double& { return E[i - 1]; };
  IERR = 0;
  if (N == 1) return;
  for (int i = 2; i <= N; ++i) e(i - 1) = e(i);
  double f = 0.0, b = 0.0;
  e(N) = 0.0;
  for (int l = 1; l <= N; ++l) {
    int j = 0;
    double h = kMachep * (std::fabs(d(l)) + std::fabs(e(l)));
    if (b < h) b = h;
    int m = l;
    for (; m <= N; ++m)
      if (std::fabs(e(m)) <= b) break;  // e(N) is 0, so the loop always stops inside
    if (m != l) {
      do {
        // After 30 sweeps without convergence, IERR names the eigenvalue; those before it are
        // final but unsorted, and the later ones still lack the shift f.
        if (j == 30) {
          IERR = l;
          return;
        }
        ++j;
        const int l1 = l + 1;
        double g = d(l);
        // The shift h is an eigenvalue of the leading 2 x 2 block. For diagonal 2, 2 and coupling
        // 1, p = 0 and h = 1; one sweep leaves 0 and 2, and adding back f = 1 gives 1 and 3.
        double p = (d(l1) - g) / (2.0 * e(l));
        double r = std::sqrt(p * p + 1.0);
        d(l) = e(l) / (p + std::copysign(r, p));
        h = g - d(l);
        for (int i = l1; i <= N; ++i) d(i) -= h;
        f += h;
        p = d(m);
        double c = 1.0, s = 0.0;
        for (int ii = 1; ii <= m - l; ++ii) {
          const int i = m - ii;
          g = c * e(i);
          h = c * p;
          // Dividing by the larger magnitude keeps the ratio within 1, so its square cannot
          // overflow.
          if (std::fabs(p) >= std::fabs(e(i))) {
            c = e(i) / p;
            r = std::sqrt(c * c + 1.0);
            e(i + 1) = s * p * r;
            s = c / r;
            c = 1.0 / r;
          } else {
            c = p / e(i);
            r = std::sqrt(c * c + 1.0);
            e(i + 1) = s * e(i) * r;
            s = 1.0 / r;
            c = c * s;
          }
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          for (int k = 1; k <= N; ++k) {
            h = z(k, i + 1);
            z(k, i + 1) = s * z(k, i) + c * h;
            z(k, i) = c * z(k, i) - s * h;
          }
        }
        e(l) = s * p;
        d(l) = c * p;
      } while (std::fabs(e(l)) > b);
    }
    d(l) += f;
  }
  // Selection sort that swaps the columns of Z with their eigenvalues to keep the pairs together.
  for (int ii = 2; ii <= N; ++ii) {
    const int i = ii - 1;
    int k = i;
    double p = d(i);
    for (int jj = ii; jj <= N; ++jj)
      if (d(jj) < p) {
        k = jj;
        p = d(jj);
      }
    if (k != i) {
      d(k) = d(i);
      d(i) = p;
      for (int jj = 1; jj <= N; ++jj) std::swap(z(jj, i), z(jj, k));
    }
  }
}

}  // namespace mirvo::solver
