// Lattice arithmetic of the indexing program: 3x3 inverse and determinant, basis fits and reductions.
//
// Conventions: a 3x3 matrix that holds a basis has the three basis vectors as its ROWS
// (element [i][j] = row i, column j, 0-based in C++). A reciprocal basis B has rows b1, b2, b3;
// the indices of a reflection g in it are h = g . B^-1, so that g = h . B. A direct basis with
// rows a1, a2, a3 gives the Miller indices h_j = a_j . g. Lengths are in the user's unit
// (reciprocal Angstrom for reciprocal vectors). Rounding to integers is to the nearest integer
// with halves away from zero, computed in 64 bits.
#pragma once

#include <cstdint>
#include <vector>

#include "common/linalg.h"

namespace tessal {

// The shared vector and matrix types (common/linalg.h, rows as above).
using mirvo::la::Mat3;
using mirvo::la::Vec3;

// Nearest integer, halves away from zero. Non-finite or huge values saturate instead of
// invoking undefined behaviour (they can only arise from degenerate input).
std::int64_t ROUND(double x);
double ROUND_D_SLOW(double x);
// The same, as a double holding an integer value. Inline: the refits call it millions of times.
// For |x| < 2^52 the truncation through a 64-bit integer is exact, and so is x - t.
inline double ROUND_D(double x) {
  if (!(x < 4.5e15 && x > -4.5e15)) return ROUND_D_SLOW(x);
  double t = static_cast<double>(static_cast<std::int64_t>(x));
  const double d = x - t;
  if (d >= 0.5)
    t += 1.0;
  else if (d <= -0.5)
    t -= 1.0;
  return t;
}

inline double DOT(const Vec3& u, const Vec3& v) { return mirvo::la::Dot(u, v); }
inline double VNORM(const Vec3& x) { return mirvo::la::Norm(x); }
double DET3(const Mat3& m);
inline Mat3 TRANSPOSE(const Mat3& m) { return mirvo::la::Transposed(m); }
Mat3 MATMUL(const Mat3& a, const Mat3& b);
// Row vector times matrix: (x . M)_j = sum_k x_k M[k][j].
inline Vec3 ROW_TIMES(const Vec3& x, const Mat3& m) {
  return {x[0] * m[0][0] + x[1] * m[1][0] + x[2] * m[2][0], x[0] * m[0][1] + x[1] * m[1][1] + x[2] * m[2][1],
          x[0] * m[0][2] + x[1] * m[1][2] + x[2] * m[2][2]};
}

// Inverse by cofactors. Returns true (singular) when tolerance > |det| or det is not finite;
// the output is then left untouched. |det| equal to the tolerance counts as regular.
bool INVERSE3(const Mat3& m, Mat3& inverse, double tolerance);

// max_j |x_j - round(x_j)| (a NaN component gives NaN) and sqrt(sum_j (x_j - round(x_j))^2).
inline double MAX_INT_DEVIATION(const Vec3& x) {
  double d = 0.0;
  for (double v : x) {
    const double e = v - ROUND_D(v);
    const double a = e < 0 ? -e : e;
    if (a > d || a != a) d = a;
  }
  return d;
}
double INT_DISTANCE(const Vec3& x);

// Least-squares reciprocal basis B for g_t ~ h_t . B over the first k rows of G and H.
// Returns true (failed) when H^T H is singular (index triples in one plane); B is then unchanged.
bool FIT_BASIS_LSQ(int k, const Vec3* G, const Vec3* H, Mat3& B);

// Passes of the reductions are capped: rounding can make near-degenerate input cycle. At the
// cap the current basis is written back as it stands.
inline constexpr int kMaxReductionPasses = 1000;

// Reduction of a direct basis by unit steps plus the face-diagonal test (Buerger-type cell).
void REDUCE_BASIS(Mat3& m);
// Reduction of a candidate reciprocal basis by whole multiples, without the face-diagonal test.
void REDUCE_CANDIDATE(Mat3& m);

// k-subsets of 1 ... n in lexicographic order (values are 1-based, as they are positions in
// the reflection list). Usage: while (c.Next()) use c[0..k-1].
class Combination {
 public:
  Combination(int n, int k);
  // Advances to the next subset; false once the enumeration is exhausted.
  bool Next();
  int operator[](int i) const { return a_[i]; }

 private:
  int n_;
  int k_;
  bool first_ = true;
  bool done_ = false;
  std::vector<int> a_;
};

}  // namespace tessal
