// An oracle for the solver tests: the active rotation about an axis by Rodrigues' formula,
// written independently of the solver's orientation mathematics. Row-major Mat3 as in
// solver/orientation_math.h; angle in radians, right-handed.
#pragma once

#include "solver/orientation_math.h"

#include <cmath>

namespace mirvo::solver::test {

// R = cos(a) I + (1 - cos(a)) u u^T + sin(a) [u]x, with u the axis made a unit vector.
inline Mat3 ActiveRotation(const Vec3& axis, double angle) {
  const double n = std::sqrt(la::Dot(axis, axis));
  const Vec3 u{axis[0] / n, axis[1] / n, axis[2] / n};
  const double c = std::cos(angle), s = std::sin(angle);
  Mat3 R{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) R[i - 1][j - 1] = (i == j ? c : 0) + (1 - c) * u[i - 1] * u[j - 1];
  R[0][1] -= s * u[2];
  R[1][0] += s * u[2];
  R[0][2] += s * u[1];
  R[2][0] -= s * u[1];
  R[1][2] -= s * u[0];
  R[2][1] += s * u[0];
  return R;
}

}  // namespace mirvo::solver::test
