#include "workspace/cone_fit.h"

#include <cmath>

#include "core/crystal_math.h"

namespace mirvo {
namespace {

using core::Dot;
using core::Norm;

std::optional<ConeVector> UnitCross(const ConeVector& a, const ConeVector& b) {
  ConeVector c{};
  bool failed = false;
  core::UnitCrossProduct(a, b, c, failed);
  if (failed) return std::nullopt;
  return c;
}

// Relative size below which the normal matrix of a fit counts as singular: its determinant,
// for unit rays, against that of n rays spread evenly over three directions, (n/3)^3. Exactly
// collinear or coincident points give round-off (about 1e-16); the narrowest real cones marked
// on a pattern (a few pixels radius) stay many orders of magnitude above it.
constexpr double kSingularRelativeDet = 1e-12;

ConeVector Ray(CanvasPoint p, const DetectorGeometry& g) {
  return {(p.X - g.PatternSize[0] / 2.0) * g.PixelSize - g.PatternCenter[0],
          (p.Y - g.PatternSize[1] / 2.0) * g.PixelSize - g.PatternCenter[1], g.CameraLength};
}

// The cone's frame: axis a, the two unit vectors e1, e2 across it, cosine c and sine b.
struct ConeFrame {
  ConeVector a, e1, e2;
  double b, c;
  ConeVector At(double phi) const {
    const double cp = std::cos(phi), sp = std::sin(phi);
    return {b * (cp * e1[0] + sp * e2[0]) + c * a[0], b * (cp * e1[1] + sp * e2[1]) + c * a[1],
            b * (cp * e1[2] + sp * e2[2]) + c * a[2]};
  }
};

std::optional<ConeFrame> MakeConeFrame(const ConeVector& K, double Scale) {
  const double length = Norm(K);
  if (!(length > 0) || !std::isfinite(length)) return std::nullopt;
  const double c = length * Scale / 2;
  if (!(std::fabs(c) <= 1)) return std::nullopt;
  ConeFrame f;
  f.a = {K[0] / length, K[1] / length, K[2] / length};
  f.c = c;
  f.b = std::sqrt(1 - c * c);
  f.e1 = UnitCross(f.a, {0, 0, 1}).value_or(ConeVector{1, 0, 0});
  f.e2 = UnitCross(f.a, f.e1).value_or(ConeVector{0, 1, 0});
  return f;
}

// Pixels from the image centre where the simulation-frame direction p meets the detector.
std::array<double, 2> Project(const ConeVector& p, const DetectorGeometry& g) {
  return {(g.CameraLength * p[0] / p[2] + g.PatternCenter[0]) / g.PixelSize,
          (g.CameraLength * p[1] / p[2] + g.PatternCenter[1]) / g.PixelSize};
}

}  // namespace

std::optional<ConeVector> FitLineCone(std::span<const CanvasPoint> Points, int LeftOutPoint, double Scale,
                                      const DetectorGeometry& Geometry) {
  if (!(Scale > 0) || !std::isfinite(Scale)) return std::nullopt;
  const int n = static_cast<int>(Points.size());
  core::Mat3 M{};
  ConeVector S{0, 0, 0};
  int used = 0;
  for (int i = 1; i <= n; ++i) {
    if (n >= 4 && i == LeftOutPoint) continue;
    const ConeVector v = Ray(Points[i - 1], Geometry);
    const double r = Norm(v);
    if (!(r > 0) || !std::isfinite(r)) return std::nullopt;
    const ConeVector w{v[0] / (r * Scale), v[1] / (r * Scale), v[2] / (r * Scale)};
    for (int d = 0; d < 3; ++d) {
      for (int e = 0; e < 3; ++e) M[d][e] += w[d] * w[e];
      S[d] += w[d];
    }
    ++used;
  }
  if (used < 3) return std::nullopt;

  // The singularity test compares the determinant of the normal matrix of unit rays with that of
  // the same number of rays spread evenly over three directions.
  const double s2 = Scale * Scale;
  const double unitDet = core::Det3(M) * s2 * s2 * s2;
  const double even = used / 3.0;
  if (!(std::fabs(unitDet) > kSingularRelativeDet * even * even * even)) return std::nullopt;
  core::Mat3 inv{};
  try {
    core::MatInverse3(M, inv);
  } catch (const core::MathError&) {
    return std::nullopt;
  }

  ConeVector q{0, 0, 0};
  for (int d = 0; d < 3; ++d)
    for (int i = 0; i < 3; ++i) q[d] += inv[d][i] * S[i] / 2;
  const double qq = Dot(q, q);
  if (!(qq > 0) || !std::isfinite(qq)) return std::nullopt;
  return ConeVector{q[0] / qq, q[1] / qq, q[2] / qq};
}

double PointConeDeviation(CanvasPoint Point, double Scale, const ConeVector& Cone, const DetectorGeometry& Geometry) {
  const double length = Norm(Cone);
  const ConeVector v = Ray(Point, Geometry);
  const double R = Norm(v);
  if (!(length > 0) || !(R > 0)) return 0;
  double cosine = 0;
  for (int d = 0; d < 3; ++d) cosine += v[d] / R * (Cone[d] / length);
  const double theta = core::ArcSin(length * Scale / 2);
  const double phi = core::ArcCos(cosine);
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
    const std::optional<ConeVector> cone = LeaveOneOut && n >= 4 ? FitLineCone(Points, j, 1.0, Geometry) : fit.Cone;
    if (cone) fit.PointDeviation[j - 1] = PointConeDeviation(Points[j - 1], 1.0, *cone, Geometry);
  }
  return fit;
}

std::vector<CanvasPoint> MarkPointsAlongCone(const ConeVector& Cone, double Scale, int MarkDensityExtra,
                                             const DetectorGeometry& Geometry) {
  std::vector<CanvasPoint> points;
  const std::optional<ConeFrame> frame = MakeConeFrame(Cone, Scale);
  if (!frame) return points;
  double count = std::nearbyint(frame->b * 64 + MarkDensityExtra);  // halves to even
  if (count > 64) count = 64;
  if (!(count >= 1)) return points;
  const int n = static_cast<int>(count);
  const double step = (360.0 / n) * (core::Pi / 180);
  const double W = Geometry.PatternSize[0], H = Geometry.PatternSize[1];
  for (int l = 1; l <= n; ++l) {
    const ConeVector p = frame->At(l * step);
    if (std::fabs(p[2]) < 0.05 || p[2] >= 0) continue;
    const std::array<double, 2> at = Project(p, Geometry);
    const double x = W / 2 + at[0], y = H / 2 + at[1];
    if (0.02 * H < x && x < W - 0.02 * H && 0.02 * H < y && y < 0.98 * H) points.push_back({x, y});
  }
  if (points.size() < 4) points.clear();
  return points;
}

std::vector<CanvasSegment> FittedConicSegments(const ConeVector& Cone, const DetectorGeometry& Geometry) {
  std::vector<CanvasSegment> segments;
  const std::optional<ConeFrame> frame = MakeConeFrame(Cone, 1.0);
  if (!frame) return segments;
  const double W = Geometry.PatternSize[0], H = Geometry.PatternSize[1];
  const auto inside = [&](double x, double y) {
    return -0.25 * W < x && x < 1.25 * W && -0.25 * H < y && y < 1.25 * H;
  };
  ConeVector start = frame->At(0);
  if (std::fabs(start[2]) < 0.05) start = frame->At(0.01);
  std::array<double, 2> prev = Project(start, Geometry);
  for (int t = 0; t <= 1440; ++t) {
    const ConeVector p = frame->At(t * core::Pi / 720);
    if (std::fabs(p[2]) < 0.05) continue;
    const std::array<double, 2> cur = Project(p, Geometry);
    if (p[2] < 0) {
      const double x1 = W / 2 + prev[0], y1 = H / 2 + prev[1];
      const double x2 = W / 2 + cur[0], y2 = H / 2 + cur[1];
      if (inside(x1, y1) && inside(x2, y2))
        segments.push_back({static_cast<int>(std::nearbyint(x1)), static_cast<int>(std::nearbyint(y1)),
                            static_cast<int>(std::nearbyint(x2)), static_cast<int>(std::nearbyint(y2))});
    }
    prev = cur;
  }
  return segments;
}

}  // namespace mirvo
