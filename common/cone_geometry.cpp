#include "common/cone_geometry.h"

#include "common/linalg_functions.h"

#include <algorithm>
#include <cmath>

namespace mirvo {
namespace {

bool AllFinite(const la::Mat3& A) {
  for (const la::Vec3& row : A)
    for (double a : row)
      if (!std::isfinite(a)) return false;
  return true;
}

// Eigenvalues of a symmetric 3 × 3 matrix by cyclic Jacobi rotations (Rutishauser's form, as in
// Golub & Van Loan, Matrix Computations, 4th ed., §8.5.2): each rotation zeroes one off-diagonal
// element and the diagonal converges quadratically to the eigenvalues. Every eigenvalue comes out
// within a few rounding units of the largest, also the smallest of a nearly singular matrix,
// which the determinant (a difference of products of the size of the largest cubed) cannot give.
std::array<double, 3> SymmetricEigenvalues(la::Mat3 A) {
  constexpr int kSweeps = 50;  // quadratic convergence needs a handful; this only bounds the loop
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    const double off = std::fabs(A[0][1]) + std::fabs(A[0][2]) + std::fabs(A[1][2]);
    if (off == 0.0) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        const double apq = A[p][q];
        if (apq == 0.0) continue;
        // An element negligible against both diagonal elements it couples is zero to rounding.
        const double g = 100.0 * std::fabs(apq);
        if (sweep > 3 && std::fabs(A[p][p]) + g == std::fabs(A[p][p]) && std::fabs(A[q][q]) + g == std::fabs(A[q][q])) {
          A[p][q] = A[q][p] = 0.0;
          continue;
        }
        const double theta = (A[q][q] - A[p][p]) / (2.0 * apq);
        // The smaller root of t² + 2θt − 1 = 0, written so that a large θ does not overflow.
        const double t = std::fabs(theta) > 1e150
                             ? 0.5 / theta
                             : std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        A[p][p] -= t * apq;
        A[q][q] += t * apq;
        A[p][q] = A[q][p] = 0.0;
        const int r = 3 - p - q;  // the third index
        const double arp = A[r][p], arq = A[r][q];
        A[r][p] = A[p][r] = c * arp - s * arq;
        A[r][q] = A[q][r] = s * arp + c * arq;
      }
  }
  return {A[0][0], A[1][1], A[2][2]};
}

// A measure that rounding of the written-out determinant cannot bring near kNoConeMeasure.
constexpr double kSureConeMeasure = 1e-10;

double Determinant(const la::Mat3& A, DeterminantForm Form) {
  return Form == DeterminantForm::SixProducts ? la::Det3(A) : la::Det3FirstRow(A);
}

}  // namespace

void UnitCrossProduct(const la::Vec3& A, const la::Vec3& B, la::Vec3& C, bool& Failed) {
  Failed = false;
  const la::Vec3 c = la::Cross(A, B);
  const double len = la::Norm(c);
  if (len < 0.00001) {
    Failed = true;
    return;
  }
  C = {c[0] / len, c[1] / len, c[2] / len};
}

double RayConeMeasure(const RayMoments& Moments) {
  if (!AllFinite(Moments.M)) return 0.0;
  const std::array<double, 3> mu = SymmetricEigenvalues(Moments.M);
  const double mean = (mu[0] + mu[1] + mu[2]) / 3;
  if (!(mean > 0.0) || !std::isfinite(mean)) return 0.0;
  // Each eigenvalue divided by the mean first, so that neither rounding nor range suffers.
  const double measure = (mu[0] / mean) * (mu[1] / mean) * (mu[2] / mean);
  return std::isfinite(measure) ? std::clamp(measure, 0.0, 1.0) : 0.0;
}

bool RaysDetermineCone(const RayMoments& Moments) {
  // Most rays are far from one plane. The determinant written out is within about 500 rounding
  // units of (tr M / 3)³ of det M (every element of a positive semi-definite M is at most its
  // trace), so a quotient far above the limit decides without the eigenvalues, and alike.
  const la::Mat3& A = Moments.M;
  const double mean = (A[0][0] + A[1][1] + A[2][2]) / 3;
  if (mean > 0 && std::isfinite(mean) && AllFinite(A) &&
      Determinant(A, DeterminantForm::SixProducts) / (mean * mean * mean) >= kSureConeMeasure)
    return true;
  return RayConeMeasure(Moments) >= kNoConeMeasure;
}

std::optional<ConeVector> LeastSquaresConeAxis(const RayMoments& Moments, const ConeFitRule& Rule) {
  if (!RaysDetermineCone(Moments)) return std::nullopt;
  const la::Mat3& A = Moments.M;
  const double det = Determinant(A, Rule.Determinant);
  if (det == 0.0 || !(std::fabs(det) >= Rule.MinDeterminant) || !std::isfinite(det)) return std::nullopt;
  // The inverse adj(M)/det, the cofactors as both programs' inverses form them.
  const la::Mat3 inv = la::AdjugateOver(A, det);
  if (!AllFinite(inv)) return std::nullopt;
  const la::Vec3 v = la::MatVec(inv, Moments.S);
  const la::Vec3 q{v[0] / 2, v[1] / 2, v[2] / 2};
  const double qq = la::Dot(q, q);
  if (!(qq > 0) || !std::isfinite(qq)) return std::nullopt;
  return ConeVector{q[0] / qq, q[1] / qq, q[2] / qq};
}

std::optional<RayMoments> PictureRayMoments(std::span<const CanvasPoint> Points, int LeftOutPoint, double Scale,
                                            const DetectorGeometry& Geometry) {
  if (!(Scale > 0) || !std::isfinite(Scale)) return std::nullopt;
  const int n = static_cast<int>(Points.size());
  RayMoments moments;
  int used = 0;
  for (int i = 1; i <= n; ++i) {
    if (n >= 4 && i == LeftOutPoint) continue;
    const la::Vec3 v = PictureRay(Points[i - 1].X, Points[i - 1].Y, Geometry);
    const double r = la::Norm(v);
    if (!(r > 0) || !std::isfinite(r)) return std::nullopt;
    moments.Add({v[0] / (r * Scale), v[1] / (r * Scale), v[2] / (r * Scale)});
    ++used;
  }
  if (used < 3) return std::nullopt;
  return moments;
}

la::Vec3 ConeFrame::RayAt(double Phi) const { return RayAt(std::cos(Phi), std::sin(Phi)); }

std::optional<ConeFrame> ConeFrameOf(const ConeVector& K, double Scale) {
  const double length = la::Norm(K);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const double c = length * Scale / 2;
  if (!(std::fabs(c) <= 1)) return std::nullopt;
  ConeFrame f;
  f.Axis = {K[0] / length, K[1] / length, K[2] / length};
  f.Cos = c;
  f.Sin = std::sqrt(1 - c * c);
  bool failed = false;
  UnitCrossProduct(f.Axis, {0, 0, 1}, f.E1, failed);
  if (failed) f.E1 = {1, 0, 0};
  UnitCrossProduct(f.Axis, f.E1, f.E2, failed);
  if (failed) f.E2 = {0, 1, 0};
  return f;
}

}  // namespace mirvo
