#include "workflow/line_cone_axes.h"

#include <cmath>

namespace mirvo::workflow {

LineConeAxes ConeAxesOfLines(const std::vector<std::vector<CanvasPoint>>& Lines, const DetectorGeometry& Geometry,
                             double Wavelength) {
  LineConeAxes result;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    core::Mat3 M{};
    for (const CanvasPoint& p : Lines[i]) {
      core::Vec3 v{(p.X - Geometry.PatternSize[0] / 2.0) * Geometry.PixelSize - Geometry.PatternCenter[0],
                   (p.Y - Geometry.PatternSize[1] / 2.0) * Geometry.PixelSize - Geometry.PatternCenter[1],
                   Geometry.CameraLength};
      const double length = core::Norm(v) * Wavelength;
      for (double& c : v) c /= length;
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) M[a][b] += v[a] * v[b];
    }
    const double det = core::Det3(M);
    const std::optional<ConeVector> cone =
        std::fabs(det) > kStraightConicDeterminant ? FitLineCone(Lines[i], 0, Wavelength, Geometry) : std::nullopt;
    const double norm = cone ? core::Norm(*cone) : 0.0;
    if (!cone || !(norm > 0) || !std::isfinite(norm)) {
      result.LeftOut.push_back(number);
      continue;
    }
    result.Axes.push_back({(*cone)[0] / norm, (*cone)[1] / norm, (*cone)[2] / norm});
    result.Lines.push_back(number);
  }
  return result;
}

}  // namespace mirvo::workflow
