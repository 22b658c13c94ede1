/*
 * Builds artificial patterns with a known orientation for the workflow tests and measures how far
 * an orientation found lies from it. A reflection list, filtered by a rule such as the
 * face-centred one, goes into a crystal; marking that crystal fills the program state and writes
 * the list to disk. After the code under test has changed the state, its Euler angles are compared
 * with the known ones, directly or over a set of symmetry rotations. Euler angles are in degrees
 * throughout.
 */
#include "tests/workflow/marked_pattern.h"

#include "tests/support/test_folder.h"
#include "workspace/cone_fit.h"
#include "workspace/marked_lines.h"

#include <algorithm>
#include <cmath>

namespace mirvo::test {

// Keeps one of each pair hkl and -h-k-l, the one whose first index other than 0 is positive: 1 -1
// -1 stays and -1 1 1 goes.
std::vector<core::Hkl> LowIndexReflections(int maxSquare, const std::function<bool(const core::Hkl&)>& allowed) {
  std::vector<core::Hkl> out;
  const int n = static_cast<int>(std::sqrt(maxSquare));
  for (int h = -n; h <= n; ++h)
    for (int k = -n; k <= n; ++k)
      for (int l = -n; l <= n; ++l) {
        const int s = h * h + k * k + l * l;
        if (s == 0 || s > maxSquare) continue;
        const int first = h != 0 ? h : (k != 0 ? k : l);
        if (first < 0 || !allowed({h, k, l})) continue;
        out.push_back({h, k, l});
      }
  // Stable, so reflections of equal h²+k²+l² keep the loop order and the list is the same
  // everywhere.
  std::stable_sort(out.begin(), out.end(), [](const core::Hkl& a, const core::Hkl& b) {
    return a[0] * a[0] + a[1] * a[1] + a[2] * a[2] < b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  });
  return out;
}

bool FaceCentredAllowed(const core::Hkl& hkl) {
  const int odd = (hkl[0] & 1) + (hkl[1] & 1) + (hkl[2] & 1);
  return odd == 0 || odd == 3;
}

std::string ListHklText(const std::vector<core::Hkl>& reflections) {
  std::string text = "Reflection list of the workflow tests\r\n  " + std::to_string(reflections.size()) +
                     " reflections\r\n  h k l and intensity\r\n";
  for (const core::Hkl& e : reflections)
    text += " " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + " 100\r\n";
  return text;
}

// Overwrites crystal, geometry and lines in `state` and returns the number of lines marked, which
// may be less than `maxLines`.
int MarkSimulatedPattern(ProgramState& state, const SimulatedCrystal& crystal, const DetectorSetup& setup,
                         const std::filesystem::path& folder, int maxLines, double noisePx, std::mt19937_64* random,
                         bool bothCones) {
  state.LatticeBasis = crystal.Lattice;
  state.ReciprocalBasis = core::MatInverse3(crystal.Lattice);
  state.EulerAngles = crystal.Euler;
  state.Wavelength = setup.Wavelength;
  state.CameraLength = setup.CameraLength;
  state.PixelSize = setup.PixelSize;
  state.PatternCenter = setup.PatternCenter;
  state.PatternSize = setup.PatternSize;
  WriteFile(folder / "List.HKL", ListHklText(crystal.Reflections));

  state.CurrentLineCount = 0;
  state.LinePointCount.fill(0);
  const DetectorGeometry geometry = DisplayedGeometry(state);
  using la::kDegree;
  const core::Mat3 M =
      core::EulerToMatrix(crystal.Euler[0] * kDegree, crystal.Euler[1] * kDegree, crystal.Euler[2] * kDegree);
  // The distribution needs a positive deviation; the 1 is a filler that is never drawn from.
  std::normal_distribution<double> noise(0, noisePx > 0 ? noisePx : 1);
  for (const core::Hkl& hkl : crystal.Reflections) {
    core::Vec3 g;
    core::MillerToReciprocal(state.ReciprocalBasis, hkl, g);
    core::RotateVector(g, M);  // simulation frame
    for (double sign : {1.0, -1.0}) {
      if (state.CurrentLineCount >= maxLines) return state.CurrentLineCount;
      std::vector<CanvasPoint> points =
          MarkPointsAlongCone({sign * g[0], sign * g[1], sign * g[2]}, setup.Wavelength, 0, geometry);
      // A cone that misses the pattern is passed over before the break below, so the opposite cone
      // is tried even when only one is wanted.
      if (points.empty()) continue;
      if (noisePx > 0 && random)
        for (CanvasPoint& p : points) {
          p.X += noise(*random);
          p.Y += noise(*random);
        }
      AppendMarkedLine(state, points, nullptr);
      if (!bothCones) break;
    }
  }
  return state.CurrentLineCount;
}

double MisorientationDegrees(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  using la::kDegree;
  const core::Mat3 A = core::EulerToMatrix(a[0] * kDegree, a[1] * kDegree, a[2] * kDegree);
  const core::Mat3 B = core::EulerToMatrix(b[0] * kDegree, b[1] * kDegree, b[2] * kDegree);
  // The axis-angle form is accurate for small angles, where arccos of the trace is not.
  core::Vec3 axis;
  double angle = 0;
  core::MatrixToAxisAngle(core::MatMul(A, core::Transposed(B)), axis, angle);
  return angle / kDegree;
}

// Six permutations with eight sign choices give 48 matrices; the determinant keeps the 24 proper
// rotations.
std::vector<core::Mat3> CubicRotations() {
  std::vector<core::Mat3> out;
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : perms)
    for (int signs = 0; signs < 8; ++signs) {
      core::Mat3 S{};
      for (int i = 0; i < 3; ++i) S[i][p[i]] = (signs >> i) & 1 ? -1.0 : 1.0;
      if (core::Det3(S) > 0) out.push_back(S);
    }
  return out;
}

std::vector<core::Mat3> HexagonalRotations() {
  std::vector<core::Mat3> out;
  for (int k = 0; k < 6; ++k) {
    const double t = k * core::Pi / 3;
    out.push_back({{{std::cos(t), -std::sin(t), 0}, {std::sin(t), std::cos(t), 0}, {0, 0, 1}}});
    // The twofold about the in-plane axis at k * 30 degrees.
    const double u = k * core::Pi / 3;
    // A twofold about an axis at angle u/2 has u in its matrix, hence 60° steps for axes 30°
    // apart.
    out.push_back({{{std::cos(u), std::sin(u), 0}, {std::sin(u), -std::cos(u), 0}, {0, 0, -1}}});
  }
  return out;
}

// Takes the smallest angle over S·A·Bᵀ; an empty set gives 360.
double MisorientationDegrees(const std::array<double, 3>& a, const std::array<double, 3>& b,
                             const std::vector<core::Mat3>& symmetry) {
  using la::kDegree;
  const core::Mat3 A = core::EulerToMatrix(a[0] * kDegree, a[1] * kDegree, a[2] * kDegree);
  const core::Mat3 B = core::EulerToMatrix(b[0] * kDegree, b[1] * kDegree, b[2] * kDegree);
  double best = 360;
  for (const core::Mat3& S : symmetry) {
    core::Vec3 axis;
    double angle = 0;
    core::MatrixToAxisAngle(core::MatMul(core::MatMul(S, A), core::Transposed(B)), axis, angle);
    best = std::min(best, angle / kDegree);
  }
  return best;
}

}  // namespace mirvo::test
