// Small linear algebra shared by every program: 3-vectors, 3 × 3 and 6 × 6 matrices, their
// products, six-component symmetric tensors, the Bunge orientation matrix, π, and the Cholesky
// factor of any square matrix.
//
// Conventions, once for every user:
// - Vec3 is (x, y, z); Mat3 is row-major, element [i][j] is row i+1, column j+1 of the
//   mathematical matrix (0-based in C++, 1-based in the formulas). A basis stored in a Mat3 has
//   its vectors as rows unless the module using it says otherwise.
// - Sums run over k in ascending order and are accumulated as c = a·b + c, so results are the
//   same bits whichever module calls them (the build forbids fused multiply–add).
// - Angles are radians.
// - EulerToMatrix is Bunge (φ1, Φ, φ2): G = Z(φ2)·X(Φ)·Z(φ1), with Z(a) rows (cos a, sin a, 0),
//   (−sin a, cos a, 0), (0, 0, 1) and X(a) rows (1, 0, 0), (0, cos a, sin a), (0, −sin a, cos a).
//   G takes microscope-frame components to crystal-frame components (v_c = G·v_m).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace mirvo::la {

// π as the IEEE double nearest to it (4·atan(1)), and the constants derived from it. Each
// derived one is the double nearest to the exact quotient or product of that double (2π and π/2
// exactly), so the same value whichever module writes it.
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kDegree = kPi / 180.0;            // one degree in radians
inline constexpr double kDegreesPerRadian = 180.0 / kPi;  // one radian in degrees

using Vec3 = std::array<double, 3>;
template <std::size_t N>
using SquareMatrix = std::array<std::array<double, N>, N>;
using Mat3 = SquareMatrix<3>;
using Mat6 = SquareMatrix<6>;

inline double Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double Norm(const Vec3& a) { return std::sqrt(Dot(a, a)); }

template <std::size_t N>
SquareMatrix<N> Identity() {
  SquareMatrix<N> I{};
  for (std::size_t i = 0; i < N; ++i) I[i][i] = 1.0;
  return I;
}

template <std::size_t N>
SquareMatrix<N> Transposed(const SquareMatrix<N>& A) {
  SquareMatrix<N> T;
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) T[i][j] = A[j][i];
  return T;
}

// C = A·B, each element summed over k in ascending order as C = A(i,k)·B(k,j) + C.
template <std::size_t N>
void MatMul(const SquareMatrix<N>& A, const SquareMatrix<N>& B, SquareMatrix<N>& C) {
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      C[i][j] = 0.0;
      for (std::size_t k = 0; k < N; ++k) C[i][j] = A[i][k] * B[k][j] + C[i][j];
    }
}
template <std::size_t N>
SquareMatrix<N> MatMul(const SquareMatrix<N>& A, const SquareMatrix<N>& B) {
  SquareMatrix<N> C;
  MatMul(A, B, C);
  return C;
}

// Six tensor components in the order 11, 22, 33, 23, 13, 12 (tensor, not engineering, shear) and
// the symmetric 3 × 3 matrix they stand for, rows (s1, s6, s5), (s6, s2, s4), (s5, s4, s3): the
// one layout of the strain and stress six-vectors of every program.
inline Mat3 SymmetricFromSix(const double* s) { return {{{s[0], s[5], s[4]}, {s[5], s[1], s[3]}, {s[4], s[3], s[2]}}}; }
inline Mat3 SymmetricFromSix(const std::array<double, 6>& s) { return SymmetricFromSix(s.data()); }
// The six components of a symmetric matrix in that order (its upper triangle is read).
inline std::array<double, 6> SixFromSymmetric(const Mat3& A) {
  return {A[0][0], A[1][1], A[2][2], A[1][2], A[0][2], A[0][1]};
}

// Integer 3 × 3 matrices: lattice rotations on fractional coordinates (x' = W x), exact.
using IntMat3 = std::array<std::array<int, 3>, 3>;
inline constexpr IntMat3 kIntIdentity3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

inline IntMat3 IntMatMul(const IntMat3& A, const IntMat3& B) {
  IntMat3 C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
  return C;
}

// M·v and Mᵀ·v.
inline Vec3 MatVec(const Mat3& M, const Vec3& v) {
  return {M[0][0] * v[0] + M[0][1] * v[1] + M[0][2] * v[2], M[1][0] * v[0] + M[1][1] * v[1] + M[1][2] * v[2],
          M[2][0] * v[0] + M[2][1] * v[1] + M[2][2] * v[2]};
}
inline Vec3 MatTVec(const Mat3& M, const Vec3& v) {
  return {M[0][0] * v[0] + M[1][0] * v[1] + M[2][0] * v[2], M[0][1] * v[0] + M[1][1] * v[1] + M[2][1] * v[2],
          M[0][2] * v[0] + M[1][2] * v[1] + M[2][2] * v[2]};
}

// The marshalling of an N × N matrix to and from N² doubles stored column after column
// (element (i, j), 0-based, at i + N·j), the order of the arrays that cross the solver library's
// export (TRANSF) and of the LINPACK and EISPACK routines.
template <std::size_t N>
void ToColumnMajor(const SquareMatrix<N>& A, double* columns) {
  for (std::size_t j = 0; j < N; ++j)
    for (std::size_t i = 0; i < N; ++i) columns[i + N * j] = A[i][j];
}
template <std::size_t N>
SquareMatrix<N> FromColumnMajor(const double* columns) {
  SquareMatrix<N> A;
  for (std::size_t j = 0; j < N; ++j)
    for (std::size_t i = 0; i < N; ++i) A[i][j] = columns[i + N * j];
  return A;
}

// The Bunge orientation matrix of (φ1, Φ, φ2), radians (see the header comment).
inline void EulerToMatrix(double phi1, double Phi, double phi2, Mat3& G) {
  const double c1 = std::cos(phi1), s1 = std::sin(phi1);
  const double c = std::cos(Phi), s = std::sin(Phi);
  const double c2 = std::cos(phi2), s2 = std::sin(phi2);
  G[0][0] = c1 * c2 - s1 * s2 * c;
  G[0][1] = s1 * c2 + c1 * s2 * c;
  G[0][2] = s2 * s;
  G[1][0] = -c1 * s2 - s1 * c2 * c;
  G[1][1] = -s1 * s2 + c1 * c2 * c;
  G[1][2] = c2 * s;
  G[2][0] = s1 * s;
  G[2][1] = -c1 * s;
  G[2][2] = c;
}
inline Mat3 EulerToMatrix(double phi1, double Phi, double phi2) {
  Mat3 G;
  EulerToMatrix(phi1, Phi, phi2, G);
  return G;
}

// The Cholesky factor of a symmetric positive-definite matrix: A = L·Lᵀ for the leading n × n
// block of A, read from its lower triangle, with L lower triangular. Matrix is any square
// matrix type indexed as M(i, j), 0-based (the minimiser's dynamic matrices). Column by column,
// each sum taken over k in ascending order: d = A(j,j) − Σ L(j,k)², L(j,j) = √d,
// L(i,j) = (A(i,j) − Σ L(i,k)·L(j,k)) / L(j,j). Only the lower triangle of L is written.
// Returns false, with L written up to the failing column, when a pivot d is not positive and
// finite (A not positive definite, or not finite).
template <class Matrix>
bool CholeskyLower(int n, const Matrix& A, Matrix& L) {
  for (int j = 0; j < n; ++j) {
    double d = A(j, j);
    for (int k = 0; k < j; ++k) d -= L(j, k) * L(j, k);
    if (!(d > 0.0) || !std::isfinite(d)) return false;
    L(j, j) = std::sqrt(d);
    for (int i = j + 1; i < n; ++i) {
      double v = A(i, j);
      for (int k = 0; k < j; ++k) v -= L(i, k) * L(j, k);
      L(i, j) = v / L(j, j);
    }
  }
  return true;
}

}  // namespace mirvo::la
