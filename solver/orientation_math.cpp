#include "solver/orientation_math.h"

#include "solver/eispack_eigen.h"

#include <algorithm>
#include <cmath>

namespace mirvo::solver {

void INVMAT(const Mat3& A, Mat3& AINV, double TOL, int& STATUS) {
  const double det = DET3(A);
  if (!(std::fabs(det) >= TOL)) {  // also refuses a NaN determinant
    STATUS = -1;
    return;
  }
  AINV = la::AdjugateOver(A, det);
  STATUS = 0;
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
    R = la::Identity<3>();
    q = {1, 0, 0, 0};
    return;
  }
  const double q0 = u[0], q1 = u[1], q2 = u[2], q3 = u[3];
  const double e = q0 * q0 - (q1 * q1 + q2 * q2 + q3 * q3);
  R[0][0] = e + 2 * q1 * q1;
  R[1][1] = e + 2 * q2 * q2;
  R[2][2] = e + 2 * q3 * q3;
  R[0][1] = 2 * (q1 * q2 - q0 * q3);
  R[1][0] = 2 * (q1 * q2 + q0 * q3);
  R[1][2] = 2 * (q2 * q3 - q0 * q1);
  R[2][1] = 2 * (q2 * q3 + q0 * q1);
  R[2][0] = 2 * (q3 * q1 - q0 * q2);
  R[0][2] = 2 * (q3 * q1 + q0 * q2);
}

void MATRIX_TO_QUATERNION(const Mat3& R, std::array<double, 4>& q) {
  // Near a half turn (q0 at or below eps) the vector part comes from the diagonal, its signs from
  // the off-diagonal elements (from the diagonal when all three are at or below eps). eps is 1e-6
  // in single precision, 9.99999997e-7, in both tests; only rotations within 2e-6 rad of a half
  // turn meet them, far from the small corrections of the rotation estimates (post_fit.cpp).
  const double eps = static_cast<double>(1e-6f);
  const auto r = [&](int i, int j) { return R[i - 1][j - 1]; };
  const double trace = 1.0 + r(1, 1) + r(2, 2) + r(3, 3);
  const double q0 = 0.5 * std::sqrt(trace > 0 ? trace : 0.0);
  if (q0 > eps) {
    q = {q0, -(r(2, 3) - r(3, 2)) / (4 * q0), -(r(3, 1) - r(1, 3)) / (4 * q0), -(r(1, 2) - r(2, 1)) / (4 * q0)};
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
    R = la::Identity<3>();
    theta = 0.0;
    axis = {0, 0, 1};
    return;
  }
  const double c = std::cos(theta), s = std::sin(theta);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) R[i - 1][j - 1] = (i == j ? c : 0.0) + (1 - c) * u[i - 1] * u[j - 1];
  // + s * eps_ijk u_k
  R[0][1] += s * u[2];
  R[1][0] -= s * u[2];
  R[1][2] += s * u[0];
  R[2][1] -= s * u[0];
  R[2][0] += s * u[1];
  R[0][2] -= s * u[1];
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
  T = la::MatMul(Gp, la::MatMul(R2, R1));
}

void STRESS_TO_CRYSTAL_STRAIN(const Mat3& S, const Mat3& G, const Vec3& n, double omega, const Mat6& COMPLIANCE,
                              Mat3& E) {
  double t1 = 0, t2 = 0;
  NORMAL_TO_TILTS(n, t1, t2);
  Mat3 T{};
  SAMPLE_TO_CRYSTAL_MATRIX(omega, t1, t2, G, T);
  const Mat3 sigma = la::MatMul(T, la::MatMul(S, la::Transposed(T)));
  const std::array<double, 6> s6 = la::SixFromSymmetric(sigma);
  double e[6];
  for (int i = 1; i <= 6; ++i) {
    double s = 0;
    for (int j = 1; j <= 6; ++j) s += COMPLIANCE[i - 1][j - 1] * s6[j - 1];
    e[i - 1] = s;
  }
  E = la::SymmetricFromSix(e);
}

void BUILD_QUATERNION_MATRIX(const Mat3& M, std::array<double, 16>& K) {
  const auto m = [&](int i, int j) { return M[i - 1][j - 1]; };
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
  // The eigenvector of the largest eigenvalue, unless the smallest one is larger in magnitude:
  // K is linear in M, so that eigenvector is Horn's rotation of -M. For a correlation matrix of
  // well-spread directions D(4) wins (the converter's variant always takes it).
  const int col = (std::fabs(D[0]) >= D[3]) ? 1 : 4;
  std::array<double, 4> q{Z[At4(1, col)], Z[At4(2, col)], Z[At4(3, col)], Z[At4(4, col)]};
  QUATERNION_TO_MATRIX(q, M);
}

int UndeterminedTransformColumns(const Mat6& T, const bool free[6], bool undetermined[6]) {
  // The free, non-zero columns scaled to unit length (by their largest entry first, so that the
  // squares neither overflow nor underflow).
  double U[6][6] = {};
  int index[6] = {};
  int k = 0, count = 0;
  for (int j = 0; j < 6; ++j) {
    undetermined[j] = false;
    if (!free[j]) continue;
    double largest = 0.0;
    for (int i = 0; i < 6; ++i) largest = std::max(largest, std::fabs(T[i][j]));
    if (largest == 0.0) {
      undetermined[j] = true;
      ++count;
      continue;
    }
    double norm = 0.0;
    for (int i = 0; i < 6; ++i) {
      U[k][i] = T[i][j] / largest;
      norm += U[k][i] * U[k][i];
    }
    norm = std::sqrt(norm);
    for (int i = 0; i < 6; ++i) U[k][i] /= norm;
    index[k++] = j;
  }
  if (k == 0) return count;
  // Their Gram matrix (EISPACK's column-major k x k array) and its eigen decomposition: the
  // eigenvalues are the squared singular values, the eigenvectors of the small ones span the
  // null space.
  double G[36], D[6], E[6], Z[36];
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) {
      double g = 0.0;
      for (int i = 0; i < 6; ++i) g += U[a][i] * U[b][i];
      G[a + k * b] = g;
    }
  int status = 0;
  TRED2(k, k, G, D, E, Z);
  TQL2(k, k, D, E, Z, status);
  const double tol2 = kTransformRankTolerance * kTransformRankTolerance;
  for (int a = 0; a < k; ++a) {
    // Without a decomposition nothing shows that the columns are independent.
    double reach = status != 0 ? 1.0 : 0.0;
    for (int m = 0; status == 0 && m < k; ++m)
      if (D[m] <= tol2 * D[k - 1]) reach += Z[a + k * m] * Z[a + k * m];
    if (reach > tol2) {
      undetermined[index[a]] = true;
      ++count;
    }
  }
  return count;
}

}  // namespace mirvo::solver
