/*
 * Reduces each marked line to the moments of its rays, fits a cone to them by least squares and
 * scales the result to a unit axis; lines without a usable fit are reported by number.
 */
#include "workflow/line_cone_axes.h"

#include <cmath>

namespace mirvo::workflow {

LineConeAxes ConeAxesOfLines(const std::vector<std::vector<CanvasPoint>>& Lines, const DetectorGeometry& Geometry,
                             double Wavelength) {
  LineConeAxes result;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    const int number = static_cast<int>(i) + 1;
    const std::optional<RayMoments> moments = PictureRayMoments(Lines[i], 0, Wavelength, Geometry);
    const std::optional<ConeVector> cone =
        moments ? LeastSquaresConeAxis(*moments, kOrientationJobConeFit) : std::nullopt;
    const double norm = cone ? core::Norm(*cone) : 0.0;
    // The form !(norm > 0) refuses a NaN norm as well as zero.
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
