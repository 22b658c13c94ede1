#include "solver/orientation_math.h"

#include <cmath>
#include <utility>

// Reference BLAS level 1 (libblas, Fortran calling convention; IDAMAX is 1-based).
extern "C" {
void daxpy_(const int* n, const double* a, const double* x, const int* incx, double* y,
            const int* incy);
void dscal_(const int* n, const double* a, double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
int idamax_(const int* n, const double* x, const int* incx);
}

namespace mirvo::solver {

namespace {

using la::kTwoPi;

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

Mat3 IdentityMatrix3() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

Mat3 MatMul3(const Mat3& A, const Mat3& B) {
  Mat3 C{};
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 3; ++i) {
      double s = 0;
      for (int k = 1; k <= 3; ++k) s += A[At3(i, k)] * B[At3(k, j)];
      C[At3(i, j)] = s;
    }
  return C;
}

Mat3 Transpose3(const Mat3& A) {
  Mat3 T{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) T[At3(i, j)] = A[At3(j, i)];
  return T;
}

Vec3 MatVec3(const Mat3& A, const Vec3& v) {
  Vec3 r{};
  for (int i = 1; i <= 3; ++i)
    r[i - 1] = A[At3(i, 1)] * v[0] + A[At3(i, 2)] * v[1] + A[At3(i, 3)] * v[2];
  return r;
}

Vec3 MatTVec3(const Mat3& A, const Vec3& v) {
  Vec3 r{};
  for (int i = 1; i <= 3; ++i)
    r[i - 1] = A[At3(1, i)] * v[0] + A[At3(2, i)] * v[1] + A[At3(3, i)] * v[2];
  return r;
}

double Dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void EULER_TO_MATRIX(double phi1, double Phi, double phi2, Mat3& G) {
  const double c1 = std::cos(phi1), s1 = std::sin(phi1);
  const double cP = std::cos(Phi), sP = std::sin(Phi);
  const double c2 = std::cos(phi2), s2 = std::sin(phi2);
  G[At3(1, 1)] = c1 * c2 - s1 * s2 * cP;
  G[At3(1, 2)] = s1 * c2 + c1 * s2 * cP;
  G[At3(1, 3)] = s2 * sP;
  G[At3(2, 1)] = -c1 * s2 - s1 * c2 * cP;
  G[At3(2, 2)] = -s1 * s2 + c1 * c2 * cP;
  G[At3(2, 3)] = c2 * sP;
  G[At3(3, 1)] = s1 * sP;
  G[At3(3, 2)] = -c1 * sP;
  G[At3(3, 3)] = cP;
}

void MATRIX_TO_EULER(const Mat3& G, double& phi1, double& Phi, double& phi2) {
  constexpr double kDegenerate = 1e-7;
  Phi = SAFE_ACOS(G[At3(3, 3)]);
  const bool row3 =
      std::fabs(G[At3(3, 1)]) <= kDegenerate && std::fabs(G[At3(3, 2)]) <= kDegenerate;
  const bool col3 =
      std::fabs(G[At3(1, 3)]) <= kDegenerate && std::fabs(G[At3(2, 3)]) <= kDegenerate;
  if (row3 || col3) {
    phi1 = std::atan2(G[At3(1, 2)], G[At3(1, 1)]);
    phi2 = 0.0;
  } else {
    phi1 = std::atan2(G[At3(3, 1)], -G[At3(3, 2)]);
    phi2 = std::atan2(G[At3(1, 3)], G[At3(2, 3)]);
  }
  if (phi1 < 0) phi1 += kTwoPi;
  if (phi2 < 0) phi2 += kTwoPi;
}

double DET3(const Mat3& A) {
  const auto a = [&](int i, int j) { return A[At3(i, j)]; };
  return a(1, 1) * (a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2)) -
         a(1, 2) * (a(2, 1) * a(3, 3) - a(2, 3) * a(3, 1)) +
         a(1, 3) * (a(2, 1) * a(3, 2) - a(2, 2) * a(3, 1));
}

void INVMAT(const Mat3& A, Mat3& AINV, double TOL, int& STATUS) {
  const double det = DET3(A);
  if (!(std::fabs(det) >= TOL)) {  // also refuses a NaN determinant
    STATUS = -1;
    return;
  }
  const auto a = [&](int i, int j) { return A[At3(i, j)]; };
  Mat3 R;
  R[At3(1, 1)] = (a(2, 2) * a(3, 3) - a(2, 3) * a(3, 2)) / det;
  R[At3(1, 2)] = (a(1, 3) * a(3, 2) - a(1, 2) * a(3, 3)) / det;
  R[At3(1, 3)] = (a(1, 2) * a(2, 3) - a(1, 3) * a(2, 2)) / det;
  R[At3(2, 1)] = (a(2, 3) * a(3, 1) - a(2, 1) * a(3, 3)) / det;
  R[At3(2, 2)] = (a(1, 1) * a(3, 3) - a(1, 3) * a(3, 1)) / det;
  R[At3(2, 3)] = (a(1, 3) * a(2, 1) - a(1, 1) * a(2, 3)) / det;
  R[At3(3, 1)] = (a(2, 1) * a(3, 2) - a(2, 2) * a(3, 1)) / det;
  R[At3(3, 2)] = (a(1, 2) * a(3, 1) - a(1, 1) * a(3, 2)) / det;
  R[At3(3, 3)] = (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1)) / det;
  AINV = R;
  STATUS = 0;
}

double SAFE_ACOS(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::acos(x);
}

double SAFE_ASIN(double x) {
  if (x > 1.0) x = 1.0;
  if (x < -1.0) x = -1.0;
  return std::asin(x);
}

void CROSS3(const Vec3& a, const Vec3& b, Vec3& c) {
  const Vec3 r{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  c = r;
}

void NORMALIZE(const double* x, int n, double* y, double& length, int& STATUS) {
  double s = 0;
  for (int i = 0; i < n; ++i) s += x[i] * x[i];
  length = std::sqrt(s);
  if (length >= kTiny) {
    for (int i = 0; i < n; ++i) y[i] = x[i] / length;
    STATUS = 0;
  } else {
    STATUS = -1;
  }
}

void QUATERNION_TO_MATRIX(std::array<double, 4>& q, Mat3& R) {
  std::array<double, 4> u{};
  double length = 0;
  int status = 0;
  NORMALIZE(q.data(), 4, u.data(), length, status);
  if (status != 0) {
    R = IdentityMatrix3();
    q = {1, 0, 0, 0};
    return;
  }
  const double q0 = u[0], q1 = u[1], q2 = u[2], q3 = u[3];
  const double e = q0 * q0 - (q1 * q1 + q2 * q2 + q3 * q3);
  R[At3(1, 1)] = e + 2 * q1 * q1;
  R[At3(2, 2)] = e + 2 * q2 * q2;
  R[At3(3, 3)] = e + 2 * q3 * q3;
  R[At3(1, 2)] = 2 * (q1 * q2 - q0 * q3);
  R[At3(2, 1)] = 2 * (q1 * q2 + q0 * q3);
  R[At3(2, 3)] = 2 * (q2 * q3 - q0 * q1);
  R[At3(3, 2)] = 2 * (q2 * q3 + q0 * q1);
  R[At3(3, 1)] = 2 * (q3 * q1 - q0 * q2);
  R[At3(1, 3)] = 2 * (q3 * q1 + q0 * q2);
}

void MATRIX_TO_QUATERNION(const Mat3& R, std::array<double, 4>& q) {
  // 1e-6 as a single-precision constant, as the historical code held it.
  const double eps = static_cast<double>(1e-6f);
  const auto r = [&](int i, int j) { return R[At3(i, j)]; };
  const double trace = 1.0 + r(1, 1) + r(2, 2) + r(3, 3);
  const double q0 = 0.5 * std::sqrt(trace > 0 ? trace : 0.0);
  if (q0 > eps) {
    q = {q0, -(r(2, 3) - r(3, 2)) / (4 * q0), -(r(3, 1) - r(1, 3)) / (4 * q0),
         -(r(1, 2) - r(2, 1)) / (4 * q0)};
    return;
  }
  const auto mag = [](double d) {
    const double v = (d + 1.0) / 2.0;
    return std::sqrt(v > 0 ? v : 0.0);
  };
  const auto signed_by = [](double m, double x) { return x >= 0 ? m : -m; };
  double a1 = mag(r(1, 1)), a2 = mag(r(2, 2)), a3 = mag(r(3, 3));
  const double r12 = r(1, 2), r23 = r(2, 3), r31 = r(3, 1);
  if (std::fabs(r31) <= eps && std::fabs(r12) <= eps && std::fabs(r23) <= eps) {
    q = {q0, signed_by(a1, r(1, 1)), signed_by(a2, r(2, 2)), signed_by(a3, r(3, 3))};
    return;
  }
  const double m12 = std::fabs(r12), m23 = std::fabs(r23), m31 = std::fabs(r31);
  if (m12 >= m23 && m12 >= m31) {
    a2 = signed_by(a2, r12);
    a3 = signed_by(a3, m23 >= m31 ? r23 : r31);
  } else if (m23 >= m31) {
    a3 = signed_by(a3, r23);
    a1 = signed_by(a1, m12 >= m31 ? r12 : r31);
  } else {
    a1 = signed_by(a1, r31);
    a2 = signed_by(a2, m12 >= m23 ? r12 : r23);
  }
  q = {q0, a1, a2, a3};
}

void AXIS_ANGLE_TO_MATRIX(double& theta, Vec3& axis, Mat3& R) {
  Vec3 u{};
  double length = 0;
  int status = 0;
  NORMALIZE(axis.data(), 3, u.data(), length, status);
  if (status != 0) {
    R = IdentityMatrix3();
    theta = 0.0;
    axis = {0, 0, 1};
    return;
  }
  const double c = std::cos(theta), s = std::sin(theta);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) R[At3(i, j)] = (i == j ? c : 0.0) + (1 - c) * u[i - 1] * u[j - 1];
  // + s * eps_ijk u_k
  R[At3(1, 2)] += s * u[2];
  R[At3(2, 1)] -= s * u[2];
  R[At3(2, 3)] += s * u[0];
  R[At3(3, 2)] -= s * u[0];
  R[At3(3, 1)] += s * u[1];
  R[At3(1, 3)] -= s * u[1];
}

void NORMAL_TO_TILTS(const Vec3& n, double& t1, double& t2) {
  t1 = SAFE_ASIN(n[1]);
  const double d = n[0] * n[0] + n[2] * n[2];
  // A normal along the second axis leaves the second tilt undefined (0/0); take it as 0.
  if (d < kTiny) {
    t2 = 0.0;
    return;
  }
  t2 = -SAFE_ASIN(std::sqrt(1.0 - n[1] * n[1]) * n[0] / d);
}

void SAMPLE_TO_CRYSTAL_MATRIX(double omega, double t1, double t2, const Mat3& G, Mat3& T) {
  double phi1 = 0, Phi = 0, phi2 = 0;
  MATRIX_TO_EULER(G, phi1, Phi, phi2);
  Mat3 Gp{};
  EULER_TO_MATRIX(phi1 + omega, Phi, phi2, Gp);
  Mat3 R1{}, R2{};
  Vec3 a1{1, 0, 0};
  AXIS_ANGLE_TO_MATRIX(t1, a1, R1);
  // The second tilt turns about the fixed second axis of the microscope, so that the specimen
  // normal S e3 = R(e2, -t2) R(e1, -t1) e3 is the normal whose tilts NORMAL_TO_TILTS returns.
  // (Turning about the first tilt's rotated second axis composes the tilts in the opposite order
  // and misses that normal whenever both tilts are non-zero.)
  Vec3 a2{0, 1, 0};
  AXIS_ANGLE_TO_MATRIX(t2, a2, R2);
  T = MatMul3(Gp, MatMul3(R2, R1));
}

void STRESS_TO_CRYSTAL_STRAIN(const Mat3& S, const Mat3& G, const Vec3& n, double omega,
                              const Mat6& COMPLIANCE, Mat3& E) {
  double t1 = 0, t2 = 0;
  NORMAL_TO_TILTS(n, t1, t2);
  Mat3 T{};
  SAMPLE_TO_CRYSTAL_MATRIX(omega, t1, t2, G, T);
  const Mat3 sigma = MatMul3(T, MatMul3(S, Transpose3(T)));
  const double s6[6] = {sigma[At3(1, 1)], sigma[At3(2, 2)], sigma[At3(3, 3)],
                        sigma[At3(2, 3)], sigma[At3(1, 3)], sigma[At3(1, 2)]};
  double e[6];
  for (int i = 1; i <= 6; ++i) {
    double s = 0;
    for (int j = 1; j <= 6; ++j) s += COMPLIANCE[At6(i, j)] * s6[j - 1];
    e[i - 1] = s;
  }
  E[At3(1, 1)] = e[0];
  E[At3(2, 2)] = e[1];
  E[At3(3, 3)] = e[2];
  E[At3(2, 3)] = E[At3(3, 2)] = e[3];
  E[At3(1, 3)] = E[At3(3, 1)] = e[4];
  E[At3(1, 2)] = E[At3(2, 1)] = e[5];
}

void LU_FACTOR(double* A, int LDA, int N, int* IPVT, int& INFO) {
  const auto a = [&](int i, int j) -> double& { return A[(i - 1) + LDA * (j - 1)]; };
  INFO = 0;
  for (int k = 1; k <= N - 1; ++k) {
    const int l = Idamax(N - k + 1, &a(k, k)) + k - 1;
    IPVT[k - 1] = l;
    if (a(l, k) == 0.0) {
      INFO = k;
      continue;
    }
    if (l != k) std::swap(a(l, k), a(k, k));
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
      const double t = a(k, j);
      a(k, j) = 0.0;
      Daxpy(k, t, &a(1, k), &a(1, j));
    }
  }
  // inverse(U) * inverse(L)
  for (int kb = 1; kb <= N - 1; ++kb) {
    const int k = N - kb;
    for (int i = k + 1; i <= N; ++i) {
      WORK[i - 1] = a(i, k);
      a(i, k) = 0.0;
    }
    for (int j = k + 1; j <= N; ++j) Daxpy(N, WORK[j - 1], &a(1, j), &a(1, k));
    const int l = IPVT[k - 1];
    if (l != k) Dswap(N, &a(1, k), &a(1, l));
  }
}

void BUILD_QUATERNION_MATRIX(const Mat3& M, std::array<double, 16>& K) {
  const auto m = [&](int i, int j) { return M[At3(i, j)]; };
  const double t = m(1, 1) + m(2, 2) + m(3, 3);
  const double delta[3] = {m(3, 2) - m(2, 3), m(1, 3) - m(3, 1), m(2, 1) - m(1, 2)};
  K[At4(1, 1)] = t;
  for (int j = 1; j <= 3; ++j) {
    K[At4(1, j + 1)] = delta[j - 1];
    K[At4(j + 1, 1)] = delta[j - 1];
  }
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) K[At4(i + 1, j + 1)] = m(i, j) + m(j, i);
  for (int i = 2; i <= 4; ++i) K[At4(i, i)] -= t;
}

void NEAREST_ROTATION(Mat3& M, int& STATUS) {
  std::array<double, 16> K{}, Z{};
  std::array<double, 4> D{}, E{};
  BUILD_QUATERNION_MATRIX(M, K);
  TRED2(4, 4, K.data(), D.data(), E.data(), Z.data());
  TQL2(4, 4, D.data(), E.data(), Z.data(), STATUS);
  if (STATUS != 0) return;
  // The eigenvector of the largest eigenvalue, unless the smallest one is larger in magnitude
  // (the historical rule; for a correlation matrix of well-spread directions D(4) wins).
  const int col = (std::fabs(D[0]) >= D[3]) ? 1 : 4;
  std::array<double, 4> q{Z[At4(1, col)], Z[At4(2, col)], Z[At4(3, col)], Z[At4(4, col)]};
  QUATERNION_TO_MATRIX(q, M);
}

template <typename Accumulator>
void TRED2_ACCUMULATED(int NM, int N, const double* A, double* D, double* E, double* Z, Accumulator Tolerance) {
  const auto a = [&](int i, int j) { return A[(i - 1) + NM * (j - 1)]; };
  const auto z = [&](int i, int j) -> double& { return Z[(i - 1) + NM * (j - 1)]; };
  const auto d = [&](int i) -> double& { return D[i - 1]; };
  const auto e = [&](int i) -> double& { return E[i - 1]; };
  for (int i = 1; i <= N; ++i) {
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
      z(N, l) = z(l, l);
      z(l, l) = 1.0;
      const double h = d(i);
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

template void TRED2_ACCUMULATED<float>(int, int, const double*, double*, double*, double*, float);
template void TRED2_ACCUMULATED<double>(int, int, const double*, double*, double*, double*, double);

void TRED2(int NM, int N, const double* A, double* D, double* E, double* Z) {
  TRED2_ACCUMULATED<double>(NM, N, A, D, E, Z, 0.0);
}

void TQL2(int NM, int N, double* D, double* E, double* Z, int& IERR) {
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
        if (j == 30) {
          IERR = l;
          return;
        }
        ++j;
        const int l1 = l + 1;
        double g = d(l);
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
