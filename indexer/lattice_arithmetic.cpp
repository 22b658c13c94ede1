/*
 * Small 3x3 matrix arithmetic, a least-squares basis fit, lattice basis reduction and an
 * enumerator of index combinations. Matrices hold their basis vectors as rows. Both public
 * reductions run the same loop, Reduce, which orders the vectors, settles signs and applies one
 * shortening step per pass until none applies. INVERSE3 and FIT_BASIS_LSQ return true on failure,
 * whereas Combination::Next returns true while it has a combination to offer.
 */
#include "indexer/lattice_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tessal {

// NaN gives 0 and large values are clamped to 9e18, just inside the 64-bit range, because llround
// has no defined result beyond it.
std::int64_t ROUND(double x) {
  constexpr double kLimit = 9.0e18;
  if (std::isnan(x)) return 0;
  if (x >= kLimit) return static_cast<std::int64_t>(kLimit);
  if (x <= -kLimit) return -static_cast<std::int64_t>(kLimit);
  return std::llround(x);  // halves away from zero
}

double ROUND_D_SLOW(double x) {
  if (!std::isfinite(x)) return x;
  return std::round(x);  // halves away from zero
}

double DET3(const Mat3& m) {
  return m[0][1] * (m[1][2] * m[2][0] - m[2][2] * m[1][0]) + m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) +
         m[0][2] * (m[1][0] * m[2][1] - m[2][0] * m[1][1]);
}

Mat3 MATMUL(const Mat3& a, const Mat3& b) {
  Mat3 c;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return c;
}

// Returns true when the determinant is not finite or is smaller in size than tolerance; inverse is
// then untouched. The result is built in v, so inverse may be the same object as m.
bool INVERSE3(const Mat3& m, Mat3& inverse, double tolerance) {
  const double det = DET3(m);
  if (!std::isfinite(det) || tolerance > std::fabs(det)) return true;
  const double r = 1.0 / det;
  Mat3 v;
  v[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * r;
  v[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * r;
  v[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * r;
  v[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * r;
  v[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * r;
  v[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * r;
  v[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * r;
  v[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * r;
  v[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * r;
  inverse = v;
  return false;
}

double INT_DISTANCE(const Vec3& x) {
  double s = 0.0;
  for (double v : x) {
    const double e = v - ROUND_D(v);
    s += e * e;
  }
  return std::sqrt(s);
}

// Solves the normal equations A B = C, which minimises the summed squares of H[t] B - G[t]. Fewer
// than three independent H rows make A singular; the result is then true and B keeps its value.
bool FIT_BASIS_LSQ(int k, const Vec3* G, const Vec3* H, Mat3& B) {
  Mat3 A{}, C{};
  for (int t = 0; t < k; ++t)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        A[i][j] += H[t][i] * H[t][j];
        C[i][j] += H[t][i] * G[t][j];
      }
  Mat3 Ainv;
  if (INVERSE3(A, Ainv, 2.220446049250313e-16)) return true;
  B = MATMUL(Ainv, C);
  return false;
}

namespace {

// The working state of one reduction: three vectors with their squared lengths and dot products,
// recomputed from the vectors after every change so that ties are decided on exact values.
struct Reduction {
  Vec3 a, b, c;
  double aa, bb, cc, ab, ac, bc;

  void Update() {
    aa = DOT(a, a);
    bb = DOT(b, b);
    cc = DOT(c, c);
    ab = DOT(a, b);
    ac = DOT(a, c);
    bc = DOT(b, c);
  }
  void SwapAB() {
    std::swap(a, b);
    Update();
  }
  void SwapBC() {
    std::swap(b, c);
    Update();
  }
  // Leaves the stored dot products stale: the caller flips the two that involve v, while the
  // lengths and the third product stay the same.
  static void Negate(Vec3& v) {
    for (double& x : v) x = -x;
  }
};

// v = v - sigma u with sigma = -1 when u.v < 0, else +1.
void SUBTRACT_SIGNED(const Vec3& u, Vec3& v) {
  const double sigma = DOT(u, v) < 0.0 ? -1.0 : 1.0;
  for (int i = 0; i < 3; ++i) v[i] -= sigma * u[i];
}

// v = v - round(num / den) u.
void SUBTRACT_MULTIPLE(const Vec3& u, Vec3& v, double num, double den) {
  const double f = ROUND_D(num / den);
  for (int i = 0; i < 3; ++i) v[i] -= f * u[i];
}

void Reduce(Mat3& m, bool unitSteps) {
  Reduction r{m[0], m[1], m[2], 0, 0, 0, 0, 0, 0};
  r.Update();
  for (int pass = 0; pass < kMaxReductionPasses; ++pass) {
    // 1. Order by length.
    if (r.aa > r.bb) r.SwapAB();
    if (r.cc < r.bb) r.SwapBC();
    // The second A-B comparison is needed because a short c may just have moved into b: squared
    // lengths 3, 2, 1 go to 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
    if (r.bb < r.aa) r.SwapAB();
    // 2. Exact ties.
    if (r.aa == r.bb && std::fabs(r.bc) > std::fabs(r.ac)) r.SwapAB();
    if (r.bb == r.cc && std::fabs(r.ac) > std::fabs(r.ab)) r.SwapBC();
    // 3. Signs: all dot products non-positive, or all positive.
    const double p = r.ab * r.bc * r.ac;
    // Negating a vector flips two products, so the sign of p cannot change and decides which
    // pattern is reachable. With ab = 1, bc = 2, ac = -1, negating b gives -1, -2, -1.
    if (p <= 0.0) {
      if ((r.ab >= 0 && r.bc > 0) || (r.ab > 0 && r.bc >= 0)) {
        Reduction::Negate(r.b);
        r.ab = -r.ab;
        r.bc = -r.bc;
      }
      if ((r.bc >= 0 && r.ac > 0) || (r.bc > 0 && r.ac >= 0)) {
        Reduction::Negate(r.c);
        r.ac = -r.ac;
        r.bc = -r.bc;
      }
      if ((r.ac >= 0 && r.ab > 0) || (r.ac > 0 && r.ab >= 0)) {
        Reduction::Negate(r.a);
        r.ab = -r.ab;
        r.ac = -r.ac;
      }
    } else {
      if (r.ab < 0 && r.bc < 0) {
        Reduction::Negate(r.b);
        r.ab = -r.ab;
        r.bc = -r.bc;
      }
      if (r.bc < 0 && r.ac < 0) {
        Reduction::Negate(r.c);
        r.ac = -r.ac;
        r.bc = -r.bc;
      }
      if (r.ac < 0 && r.ab < 0) {
        Reduction::Negate(r.a);
        r.ab = -r.ab;
        r.ac = -r.ac;
      }
    }
    // 4. The first applicable reduction.
    bool reduced = true;
    // The strict test accepts a projection of exactly half, which would otherwise flip back and
    // forth, and keeps a zero b from becoming a divisor. With bb = 4 and bc = -9, a unit step
    // brings bc to -5, the rounded multiple -2 brings it to -1.
    if (r.bb < 2.0 * std::fabs(r.bc)) {
      if (unitSteps)
        SUBTRACT_SIGNED(r.b, r.c);
      else
        SUBTRACT_MULTIPLE(r.b, r.c, r.bc, r.bb);
    } else if (r.aa < 2.0 * std::fabs(r.ac)) {
      if (unitSteps)
        SUBTRACT_SIGNED(r.a, r.c);
      else
        SUBTRACT_MULTIPLE(r.a, r.c, r.ac, r.aa);
    } else if (r.aa < 2.0 * std::fabs(r.ab)) {
      if (unitSteps)
        SUBTRACT_SIGNED(r.a, r.b);
      else
        SUBTRACT_MULTIPLE(r.a, r.b, r.ab, r.aa);
    } else {
      reduced = false;
    }
    // 5. Face-diagonal test of the direct-basis reduction.
    if (!reduced && unitSteps) {
      const Vec3 s{r.a[0] + r.b[0], r.a[1] + r.b[1], r.a[2] + r.b[2]};
      const Vec3 s2c{s[0] + 2 * r.c[0], s[1] + 2 * r.c[1], s[2] + 2 * r.c[2]};
      // This product equals |a+b+c|^2 - |c|^2, so a negative value means that a+b+c is shorter
      // than c. With unit lengths and all dot products -0.45 it is 1.1 - 1.8 = -0.7, and c shrinks
      // to squared length 0.3.
      if (DOT(s, s2c) < 0.0) {
        const double sigma = DOT(s, r.c) < 0.0 ? -1.0 : 1.0;
        for (int i = 0; i < 3; ++i) r.c[i] -= sigma * s[i];
        reduced = true;
      }
    }
    if (!reduced) break;
    r.Update();
  }
  // Also reached when the pass limit runs out, with the basis as far as it got. Swaps, negations
  // and integer steps keep the lattice, but the determinant may change sign.
  m = {r.a, r.b, r.c};
}

}  // namespace

void REDUCE_BASIS(Mat3& m) { Reduce(m, true); }

void REDUCE_CANDIDATE(Mat3& m) { Reduce(m, false); }

Combination::Combination(int n, int k) : n_(n), k_(k), a_(std::max(n, k) + 1, 0) {}

bool Combination::Next() {
  if (done_) return false;
  if (first_) {
    first_ = false;
    if (k_ < 1 || n_ < k_) {
      done_ = true;
      return false;
    }
    for (int i = 0; i < n_; ++i) a_[i] = i + 1;
    return true;
  }
  // 0-based storage of the 1-based algorithm: a_[k-1] is a(k).
  a_[k_ - 1] += 1;
  // For n = 4, k = 2 the order is 12, 13, 14, 23, 24, 34. After 14 the last entry overflows to 5,
  // so the first rises to 2 and the last restarts at 3.
  if (a_[k_ - 1] <= n_) return true;
  int j = k_ - 2;
  while (j >= 0 && a_[j] == n_ - k_ + j + 1) --j;
  if (j < 0) {
    done_ = true;
    return false;
  }
  a_[j] += 1;
  for (int i = j + 1; i < k_; ++i) a_[i] = a_[i - 1] + 1;
  return true;
}

}  // namespace tessal
