/*
 * Fits cones to marked line points and turns cones back into points or drawable segments. The
 * fitting half builds ray moments, solves for the axis and measures each point's distance from the
 * cone. The tracing half samples rays around a cone's frame and projects them to offsets from the
 * picture centre, hence the added W / 2 and H / 2.
 */
#include "workspace/cone_fit.h"

#include <cmath>

#include "core/canvas.h"
#include "core/crystal_math.h"

namespace mirvo {

std::optional<ConeVector> FitLineCone(std::span<const CanvasPoint> Points, int LeftOutPoint, double Scale,
                                      const DetectorGeometry& Geometry) {
  const std::optional<RayMoments> moments = PictureRayMoments(Points, LeftOutPoint, Scale, Geometry);
  if (!moments) return std::nullopt;
  return LeastSquaresConeAxis(*moments, kWorkspaceConeFit);
}

double PointConeDeviation(CanvasPoint Point, double Scale, const ConeVector& Cone, const DetectorGeometry& Geometry) {
  const double length = la::Norm(Cone);
  const ConeVector v = PictureRay(Point.X, Point.Y, Geometry);
  const double R = la::Norm(v);
  // The negated tests catch NaN as well as zero; such a point reports no deviation.
  if (!(length > 0) || !(R > 0)) return 0;
  double cosine = 0;
  for (int d = 0; d < 3; ++d) cosine += v[d] / R * (Cone[d] / length);
  const double theta = core::ArcSin(length * Scale / 2);
  const double phi = core::ArcCos(cosine);
  // A ray on the cone has phi = pi/2 - theta, which gives 0. R * R / CameraLength turns a small
  // angle into a radial shift on the detector, and PixelSize turns that into pixels. With R =
  // CameraLength = 20000, PixelSize = 10 and an angle of 0.001, the result is 20 tenths, or 2
  // pixels.
  return std::fabs(R * R * 10 / (Geometry.CameraLength * Geometry.PixelSize) * (core::Pi / 2 - theta - phi));
}

LineConeFit FitLineWithDeviations(std::span<const CanvasPoint> Points, bool LeaveOneOut,
                                  const DetectorGeometry& Geometry) {
  LineConeFit fit;
  const int n = static_cast<int>(Points.size());
  fit.PointDeviation.assign(Points.size(), 0.0);
  if (n < 3) return fit;
  fit.Cone = FitLineCone(Points, 0, 1.0, Geometry);
  for (int j = 1; j <= n; ++j) {
    // j is 1-based because 0 tells FitLineCone to leave nothing out. If leaving out point j gives
    // no cone, its deviation stays 0.
    const std::optional<ConeVector> cone = LeaveOneOut && n >= 4 ? FitLineCone(Points, j, 1.0, Geometry) : fit.Cone;
    if (cone) fit.PointDeviation[j - 1] = PointConeDeviation(Points[j - 1], 1.0, *cone, Geometry);
  }
  return fit;
}

std::vector<CanvasPoint> MarkPointsAlongCone(const ConeVector& Cone, double Scale, int MarkDensityExtra,
                                             const DetectorGeometry& Geometry) {
  std::vector<CanvasPoint> points;
  const std::optional<ConeFrame> frame = ConeFrameOf(Cone, Scale);
  if (!frame) return points;
  // Wider cones get more samples: Sin = 0.5 with 4 extra gives 36, one every 10 degrees.
  double count = std::nearbyint(frame->Sin * 64 + MarkDensityExtra);  // halves to even
  if (count > 64) count = 64;
  if (!(count >= 1)) return points;
  const int n = static_cast<int>(count);
  const double step = (360.0 / n) * (core::Pi / 180);
  const double W = Geometry.PatternSize[0], H = Geometry.PatternSize[1];
  // Starting at 1 and ending at n covers the circle once, without a doubled point at 0 and 360
  // degrees.
  for (int l = 1; l <= n; ++l) {
    const ConeVector p = frame->RayAt(l * step);
    if (std::fabs(p[2]) < 0.05 || p[2] >= 0) continue;
    const std::array<double, 2> at = PictureOffset(p, Geometry);
    const double x = W / 2 + at[0], y = H / 2 + at[1];
    // The side margins also use the height: with H = 1000, x must lie between 20 and W - 20.
    if (0.02 * H < x && x < W - 0.02 * H && 0.02 * H < y && y < 0.98 * H) points.push_back({x, y});
  }
  if (points.size() < 4) points.clear();
  return points;
}

std::vector<CanvasSegment> FittedConicSegments(const ConeVector& Cone, const DetectorGeometry& Geometry) {
  std::vector<CanvasSegment> segments;
  const std::optional<ConeFrame> frame = ConeFrameOf(Cone, 1.0);
  if (!frame) return segments;
  const double W = Geometry.PatternSize[0], H = Geometry.PatternSize[1];
  const auto inside = [&](double x, double y) {
    return -0.25 * W < x && x < 1.25 * W && -0.25 * H < y && y < 1.25 * H;
  };
  ConeVector start = frame->RayAt(0);
  // A start ray nearly parallel to the detector would project far away, so a ray 0.01 rad further
  // on is used.
  if (std::fabs(start[2]) < 0.05) start = frame->RayAt(0.01);
  std::array<double, 2> prev = PictureOffset(start, Geometry);
  for (int t = 0; t <= 1440; ++t) {
    const ConeVector p = frame->RayAt(t * core::Pi / 720);
    // Skipping leaves prev alone, so the next segment starts from the last sample that was
    // projected.
    if (std::fabs(p[2]) < 0.05) continue;
    const std::array<double, 2> cur = PictureOffset(p, Geometry);
    if (p[2] < 0) {
      const double x1 = W / 2 + prev[0], y1 = H / 2 + prev[1];
      const double x2 = W / 2 + cur[0], y2 = H / 2 + cur[1];
      if (inside(x1, y1) && inside(x2, y2))
        segments.push_back(
            {core::CanvasPixel(x1), core::CanvasPixel(y1), core::CanvasPixel(x2), core::CanvasPixel(y2)});
    }
    prev = cur;
  }
  return segments;
}

}  // namespace mirvo
