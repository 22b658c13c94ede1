/*
 * Builds exact test input for the pattern-centre fit and turns it into file text. One random
 * crystal orientation is drawn, then each reflection's cone is sampled as unit rays, projected
 * onto the detector plane and thinned to the wanted number of points. The generator is advanced by
 * the orientation and again by the final shuffle, so a caller's seed fixes both.
 */
#include "tests/outside/pc_cl_synthesis.h"

#include "common/number_text.h"

#include <algorithm>
#include <cmath>

namespace mirvo::test {

std::vector<noxbrill::PcClLine> SyntheticPcClLines(const PcClScene& scene, int lineCount, int pointCount,
                                                   std::mt19937_64& random) {
  std::uniform_real_distribution<double> uniform(0, 1);
  core::Mat3 G;
  core::EulerToMatrix(2 * core::Pi * uniform(random), std::acos(2 * uniform(random) - 1),
                      2 * core::Pi * uniform(random), G);
  std::vector<noxbrill::PcClLine> lines;
  const int n = 4;
  // The search stops at lineCount, so a small count takes its lines from the lowest h first; the
  // shuffle changes their order, not the choice.
  for (int h = -n; h <= n && static_cast<int>(lines.size()) < lineCount; ++h)
    for (int k = -n; k <= n && static_cast<int>(lines.size()) < lineCount; ++k)
      for (int l = -n; l <= n && static_cast<int>(lines.size()) < lineCount; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        // Reciprocal vector in the crystal frame, turned into the fitting frame (G^T).
        const core::Vec3 gc{h / scene.Lattice, k / scene.Lattice, l / scene.Lattice};
        const core::Vec3 g = core::MatVec(core::Transposed(G), gc);
        const double gn = core::Norm(g);
        // Bragg's law as the cosine of the cone's half-angle: with the default scene, (1 1 1) has
        // |g| = 0.481 and gives 0.370. The cut at 0.95 keeps the square root below real and drops
        // very narrow cones.
        const double cosHalf = scene.Wavelength * gn / 2;
        if (cosHalf >= 0.95) continue;
        const double sinHalf = std::sqrt(1 - cosHalf * cosHalf);
        const core::Vec3 a{g[0] / gn, g[1] / gn, g[2] / gn};
        core::Vec3 e1 = core::Cross(a, {0, 0, 1});
        // An axis along z makes the cross product vanish, so x stands in before the division by
        // the length.
        if (core::Norm(e1) < 1e-6) e1 = {1, 0, 0};
        const double e1n = core::Norm(e1);
        for (double& x : e1) x /= e1n;
        const core::Vec3 e2 = core::Cross(a, e1);
        noxbrill::PcClLine line;
        const int samples = 720;
        std::vector<std::array<double, 2>> visible;
        for (int s = 0; s < samples; ++s) {
          const double phi = 2 * core::Pi * s / samples;
          core::Vec3 u;
          for (int i = 0; i < 3; ++i) u[i] = cosHalf * a[i] + sinHalf * (std::cos(phi) * e1[i] + std::sin(phi) * e2[i]);
          // Rays pointing away from the detector or nearly parallel to it are dropped before the
          // division by u[2].
          if (u[2] < 0.2) continue;
          const double x = scene.PatternCenter[0] + scene.CameraLength * u[0] / u[2];
          const double y = scene.PatternCenter[1] + scene.CameraLength * u[1] / u[2];
          if (std::fabs(x) < scene.HalfWidth && std::fabs(y) < scene.HalfWidth) visible.push_back({x, y});
        }
        if (static_cast<int>(visible.size()) < std::max(8, pointCount)) continue;
        const int keep = std::min<int>(pointCount, static_cast<int>(visible.size()));
        // Integer steps through the visible samples: 100 of them thinned to 40 gives indices 0, 2,
        // 5, 7 up to 97.
        for (int j = 0; j < keep; ++j) line.Points.push_back(visible[(j * visible.size()) / keep]);
        // This scaling makes u · v = 1 for every ray u of the cone.
        for (int i = 0; i < 3; ++i) line.Vector[i] = 2 * g[i] / (scene.Wavelength * gn * gn);
        lines.push_back(std::move(line));
      }
  std::shuffle(lines.begin(), lines.end(), random);
  return lines;
}

std::string PcClText(const std::vector<noxbrill::PcClLine>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += "      " + std::to_string(line.Points.size()) + " \r\n";
    for (const auto& p : line.Points) text += "         " + DblToSciText(p[0]) + " " + DblToSciText(p[1]) + "\r\n";
    text += "  " + DblToSciText(line.Vector[0]) + " " + DblToSciText(line.Vector[1]) + " " +
            DblToSciText(line.Vector[2]) + "\r\n";
  }
  // The -1 stands where the next point count would be and ends the list; the reader refuses a file
  // without it.
  text += "        -1\r\n";
  return text;
}

}  // namespace mirvo::test
