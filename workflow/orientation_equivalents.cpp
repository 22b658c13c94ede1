#include "workflow/orientation_equivalents.h"

namespace mirvo::workflow {

namespace {

constexpr double kDegree = core::Pi / 180;

core::Mat3 OrientationMatrix(const core::Vec3& degrees) {
  return core::EulerToMatrix(degrees[0] * kDegree, degrees[1] * kDegree, degrees[2] * kDegree);
}

// trace(A·Bᵀ) = 1 + 2 cos θ, θ the angle of the rotation between A and B.
double TraceOfProductWithTranspose(const core::Mat3& A, const core::Mat3& B) {
  double trace = 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) trace += A[i][k] * B[i][k];
  return trace;
}

}  // namespace

core::Vec3 NearestEquivalentOrientation(const core::Vec3& Found, const core::Vec3& InUse,
                                        const std::vector<core::Mat3>& Operations) {
  const core::Mat3 found = OrientationMatrix(Found);
  const core::Mat3 inUse = OrientationMatrix(InUse);
  // An operation must bring the description nearer by more than rounding: the identity as
  // written in "symmetry.prp" is exact only to its digits, and distinct operations lie at least
  // 60° apart, so this margin never passes over a real improvement.
  constexpr double kMargin = 1e-9;
  double best = TraceOfProductWithTranspose(found, inUse);
  const core::Mat3* nearest = nullptr;
  for (const core::Mat3& S : Operations) {
    const double trace = TraceOfProductWithTranspose(core::MatMul(S, found), inUse);
    if (trace > best + kMargin) {
      best = trace;
      nearest = &S;
    }
  }
  if (nearest == nullptr) return Found;
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(core::MatMul(*nearest, found), phi1, Phi, phi2);
  return {phi1 / kDegree, Phi / kDegree, phi2 / kDegree};
}

}  // namespace mirvo::workflow
