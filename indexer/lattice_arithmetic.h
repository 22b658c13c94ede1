// Lattice arithmetic of the indexing program: 3x3 inverse and determinant, basis fits and reductions.
//
// Conventions: a 3x3 matrix that holds a basis has the three basis vectors as its ROWS
// (element [i][j] = row i, column j, 0-based in C++). A reciprocal basis B has rows b1, b2, b3;
// the indices of a reflection g in it are h = g . B^-1, so that g = h . B. A direct basis with
// rows a1, a2, a3 gives the Miller indices h_j = a_j . g. Lengths are in the user's unit
// (reciprocal Angstrom for reciprocal vectors). Rounding to integers is to the nearest integer
// with halves away from zero, computed in 64 bits.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessal {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// Nearest integer, halves away from zero. Non-finite or huge values saturate instead of
// invoking undefined behaviour (they can only arise from degenerate input).
std::int64_t ROUND(double x);
// The same, as a double holding an integer value.
double ROUND_D(double x);

double DOT(const Vec3& u, const Vec3& v);
double VNORM(const Vec3& x);
double DET3(const Mat3& m);
Mat3 TRANSPOSE(const Mat3& m);
Mat3 MATMUL(const Mat3& a, const Mat3& b);
// Row vector times matrix: (x . M)_j = sum_k x_k M[k][j].
Vec3 ROW_TIMES(const Vec3& x, const Mat3& m);

// Inverse by cofactors. Returns true (singular) when tolerance > |det| or det is not finite;
// the output is then left untouched. |det| equal to the tolerance counts as regular.
bool INVERSE3(const Mat3& m, Mat3& inverse, double tolerance);

// max_j |x_j - round(x_j)| and sqrt(sum_j (x_j - round(x_j))^2).
double MAX_INT_DEVIATION(const Vec3& x);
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
