/*
 * Builds the input and the yardstick for tests of the orientation search: lattice bases as rows,
 * random rotations and directions, reflection lists and the angle between two orientations.
 * Vectors are turned as columns, so a matrix acts from the left even on a basis stored by rows.
 * The random helpers draw from the caller's generator, so a result depends on its seed and on the
 * order of the calls. IndexRange supplies entries that ListHklText turns into file text.
 */
#include "tests/outside/chain_fixtures.h"

#include <algorithm>
#include <cmath>

namespace mirvo::test {

Mat3 CellBasis(double a, double b, double c, double alpha, double beta, double gamma) {
  const double d = la::kDegree;
  const double ca = std::cos(alpha * d), cb = std::cos(beta * d), cg = std::cos(gamma * d), sg = std::sin(gamma * d);
  // From b·c = |b||c| cos(alpha) with b in the xy plane; cz then makes up the length of c. With
  // alpha = beta = 90 and gamma = 120, cy is about 0 and cz about c.
  const double cy = c * (ca - cb * cg) / sg;
  const double cz = std::sqrt(c * c - c * c * cb * cb - cy * cy);
  return {{{a, 0, 0}, {b * cg, b * sg, 0}, {c * cb, cy, cz}}};
}

Mat3 TurnedBasis(const Mat3& basis, const Mat3& Q) {
  Mat3 turned;
  for (int i = 0; i < 3; ++i) turned[i] = la::MatVec(Q, basis[i]);
  return turned;
}

Vec3 RandomUnitVector(std::mt19937& random) {
  std::normal_distribution<double> normal;
  // Three equal normal components favour no direction; a draw too short to normalise well is
  // repeated.
  for (;;) {
    const Vec3 v{normal(random), normal(random), normal(random)};
    const double n = la::Norm(v);
    if (n > 1e-6) return {v[0] / n, v[1] / n, v[2] / n};
  }
}

// n must have unit length. The loop fills the symmetric part, the lines after it add the sine
// terms: n = (0, 0, 1) and w = 90° take x to y.
Mat3 AxisRotation(const Vec3& n, double w) {
  const double c = std::cos(w), s = std::sin(w);
  Mat3 R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = (i == j ? c : 0.0) + (1 - c) * n[i] * n[j];
  R[0][1] -= s * n[2];
  R[0][2] += s * n[1];
  R[1][0] += s * n[2];
  R[1][2] -= s * n[0];
  R[2][0] -= s * n[1];
  R[2][1] += s * n[0];
  return R;
}

Mat3 RandomRotation(std::mt19937& random) {
  // A uniformly distributed unit quaternion.
  std::normal_distribution<double> normal;
  double q[4];
  double n = 0;
  do {
    n = 0;
    for (double& x : q) x = normal(random), n += x * x;
  } while (n < 1e-6);
  n = std::sqrt(n);
  for (double& x : q) x /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Vec3 Jittered(const Vec3& u, double rms, std::mt19937& random) {
  // Two components of variance rms²/2 each give a mean square angle of rms².
  std::normal_distribution<double> normal(0, rms / std::sqrt(2.0));
  Vec3 p = la::Cross(u, RandomUnitVector(random));
  const double n = la::Norm(p);
  p = {p[0] / n, p[1] / n, p[2] / n};
  const Vec3 q = la::Cross(u, p);
  const double a = normal(random), b = normal(random);
  const double angle = std::hypot(a, b);
  if (angle == 0) return u;
  // With u of unit length, this axis moves u by a along p and by b along q.
  const Vec3 axis = {(a * q[0] - b * p[0]) / angle, (a * q[1] - b * p[1]) / angle, (a * q[2] - b * p[2]) / angle};
  return la::MatVec(AxisRotation(axis, angle), u);
}

double MisorientationDegrees(const Mat3& G, const Mat3& H, const std::vector<Mat3>& operations) {
  const Mat3 P = la::MatMul(G, la::Transposed(H));
  double best = -1;
  for (const Mat3& S : operations) {
    const Mat3 D = la::MatMul(P, la::Transposed(S));
    // The trace is 1 + 2·cos(angle), so the largest trace means the smallest angle: 3 gives 0°, 1
    // gives 90°.
    best = std::max(best, D[0][0] + D[1][1] + D[2][2]);
  }
  if (operations.empty()) best = P[0][0] + P[1][1] + P[2][2];
  // Rounding can push the cosine just past 1, where acos would return NaN.
  return std::acos(std::clamp((best - 1) / 2, -1.0, 1.0)) / la::kDegree;
}

std::vector<core::Hkl> IndexRange(const Mat3& basis, int limit) {
  const Mat3 reciprocal = core::MatInverse3(basis);
  // |h| = |a_1 · g| ≤ |a_1|·|g|: the sphere |g| ≤ limit / max |a_i| lies inside the index range.
  const double longest = std::max({la::Norm(basis[0]), la::Norm(basis[1]), la::Norm(basis[2])});
  // The small margin keeps reflections lying exactly on the sphere, such as (4 0 0) for a cubic
  // cell with limit 4.
  const double gmax = limit / longest * (1 + 1e-9);
  std::vector<std::pair<double, core::Hkl>> entries;
  for (int h = -limit; h <= limit; ++h)
    for (int k = -limit; k <= limit; ++k)
      for (int l = -limit; l <= limit; ++l) {
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first <= 0) continue;
        core::Vec3 g;
        core::MillerToReciprocal(reciprocal, {h, k, l}, g);
        if (la::Norm(g) <= gmax) entries.push_back({la::Norm(g), {h, k, l}});
      }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<core::Hkl> result;
  for (const auto& e : entries) result.push_back(e.second);
  return result;
}

std::string ListHklText(const std::vector<core::Hkl>& entries) {
  std::string text = "Kinematic reflection list (test)\r\n" + std::to_string(entries.size()) +
                     " reflections with I/Imax >= 0.1\r\n    h    k    l        d/A      I/Imax\r\n";
  for (const core::Hkl& h : entries)
    text += " " + std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) + "  1.0  1.0\r\n";
  return text;
}

}  // namespace mirvo::test
