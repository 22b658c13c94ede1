/*
 * Converts between Euler angles and zone axes, turns orientations about the microscope x or y
 * axis, and takes orientation matrices into and out of the specimen frame. Matrices cross the C
 * interface in column-major order. The functions with a status set it to 0 or 1 and write their
 * other results after the checks have passed, so on 1 the caller's values are unchanged.
 */
#include "core/vandrel.h"

#include "common/linalg_functions.h"

#include <cmath>

namespace {

using mirvo::la::Mat3;
using mirvo::la::Vec3;
namespace la = mirvo::la;

constexpr double kDegree = la::kDegree;

// Right-handed rotation by w about coordinate axis 0 (x), 1 (y) or 2 (z).
Mat3 AxisRotation(int axis, double w) {
  const double c = std::cos(w), s = std::sin(w);
  Mat3 R = la::Identity<3>();
  // Cyclic order gives the right signs for each axis: axis 1 yields p = 2 and q = 0, so R[2][0] =
  // -s and R[0][2] = s.
  const int p = (axis + 1) % 3, q = (axis + 2) % 3;
  R[p][p] = c;
  R[p][q] = -s;
  R[q][p] = s;
  R[q][q] = c;
  return R;
}

// A product of rotations, so its transpose is its inverse, which subtractMagneticRotAndTilts
// relies on. The angles reach cos and sin unconverted and must be radians, unlike the degrees
// taken by the Euler angle functions.
Mat3 SpecimenFrame(double rotation, double tiltX, double tiltY) {
  return la::MatMul(la::MatMul(AxisRotation(1, -tiltY), AxisRotation(0, -tiltX)), AxisRotation(2, -rotation));
}

bool Finite(const Mat3& M) {
  for (const auto& row : M)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

extern "C" void ConvEToZ(const double* phi1, const double* Phi, const double* phi2, const double* basis, double* zone,
                         std::int32_t* status) {
  const Mat3 G = la::EulerToMatrix(*phi1 * kDegree, *Phi * kDegree, *phi2 * kDegree);
  const Vec3 d = {G[0][2], G[1][2], G[2][2]};  // the microscope z axis in crystal components
  Mat3 reciprocal;
  try {
    la::MatInverse3(la::FromColumnMajor<3>(basis), reciprocal);  // columns: reciprocal vectors
  } catch (const la::MathError&) {
    *status = 1;
    return;
  }
  // u·a + v·b + w·c ∥ d  ⇔  u_i = (reciprocal vector i)·d.
  Vec3 uvw;
  double largest = 0;
  for (int i = 0; i < 3; ++i) {
    uvw[i] = reciprocal[0][i] * d[0] + reciprocal[1][i] * d[1] + reciprocal[2][i] * d[2];
    largest = std::fmax(largest, std::fabs(uvw[i]));
  }
  if (!(largest > 0) || !std::isfinite(largest)) {
    *status = 1;
    return;
  }
  // Keeps signs and ratios and gives the largest component the size 1: (0.2, -0.4, 0.1) becomes
  // (0.5, -1, 0.25).
  for (int i = 0; i < 3; ++i) zone[i] = uvw[i] / largest;
  *status = 0;
}

extern "C" void ConvZToE(const double* zone, const double* basis, double* Phi, double* phi2, std::int32_t* status) {
  const Mat3 L = la::FromColumnMajor<3>(basis);
  Vec3 d = {0, 0, 0};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) d[j] += zone[i] * L[i][j];  // u·a + v·b + w·c
  const double length = la::Norm(d);
  // The negated comparison makes a NaN length fail too; a zero vector has no direction to convert.
  if (!(length > 0) || !std::isfinite(length)) {
    *status = 1;
    return;
  }
  for (double& v : d) v /= length;
  // The third column of EulerToMatrix is (sin phi2·sin Phi, cos phi2·sin Phi, cos Phi).
  double p2 = la::ArcTan2(d[0], d[1]) / kDegree;
  // A negative angle moves up one full turn: -30 becomes 330. There is no phi1 to return, since a
  // zone axis leaves the turn about the beam open.
  if (p2 < 0) p2 += 360.0;
  *Phi = la::ArcCos(d[2]) / kDegree;
  *phi2 = p2;
  *status = 0;
}

extern "C" void XYRotat(double* phi1, double* Phi, double* phi2, const double* angle, const std::int32_t* axis,
                        std::int32_t* status) {
  if (*axis != 0 && *axis != 1) {
    *status = 1;
    return;
  }
  const Mat3 G = la::EulerToMatrix(*phi1 * kDegree, *Phi * kDegree, *phi2 * kDegree);
  // Microscope-frame vectors of the crystal turn by Q: Gᵀ becomes Q·Gᵀ, so G becomes G·Qᵀ.
  const Mat3 Q = AxisRotation(*axis == 1 ? 1 : 0, *angle * kDegree);
  const Mat3 rotated = la::MatMul(G, la::Transposed(Q));
  // Tested before the angles are written back, so a matrix with an infinite or NaN element leaves
  // all three as they were.
  if (!Finite(rotated)) {
    *status = 1;
    return;
  }
  double a1, a2, a3;
  la::MatrixToEuler(rotated, a1, a2, a3);
  *phi1 = a1 / kDegree;
  *Phi = a2 / kDegree;
  *phi2 = a3 / kDegree;
  *status = 0;
}

extern "C" void addMagneticRotAndTilts(const double* rotation, const double* tiltX, const double* tiltY,
                                       const double* G, double* Gs) {
  la::ToColumnMajor(la::MatMul(la::FromColumnMajor<3>(G), SpecimenFrame(*rotation, *tiltX, *tiltY)), Gs);
}

extern "C" void subtractMagneticRotAndTilts(const double* rotation, const double* tiltX, const double* tiltY,
                                            const double* Gs, double* G) {
  la::ToColumnMajor(la::MatMul(la::FromColumnMajor<3>(Gs), la::Transposed(SpecimenFrame(*rotation, *tiltX, *tiltY))),
                    G);
}
