/*
 * Builds test patterns whose right answers are known from geometry alone. The basis is the angle
 * between a pixel's ray and a cone's axis, compared with the half-opening; Newton steps turn that
 * misfit into a distance in pixels, and the distance shapes the bright ridges of the pictures.
 * Marked points come from MarkPointsAlongCone instead, so the tests can check them against this
 * separate measure.
 */
#include "tests/profiles/profile_fixtures.h"

#include "common/linalg.h"

#include <algorithm>
#include <cmath>

namespace mirvo::profiles::test {
namespace {

using la::kDegree;

// The vector from the source to the pixel is reversed, so the result is a unit vector pointing
// from the detector back to the source.
std::array<double, 3> SimulationDirection(const DetectorGeometry& G, double X, double Y) {
  const double v[3] = {(X - G.PatternSize[0] / 2.0) * G.PixelSize - G.PatternCenter[0],
                       (Y - G.PatternSize[1] / 2.0) * G.PixelSize - G.PatternCenter[1], G.CameraLength};
  const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {-v[0] / n, -v[1] / n, -v[2] / n};
}

// Angle between the ray of (X, Y) and the cone axis, minus the half-opening (radians).
double AngularMisfit(const ConeVector& K, double X, double Y, const DetectorGeometry& G) {
  // The length of K carries the half-opening as 2 cos alpha, so it must lie above 0 and not exceed
  // 2; beyond that acos(k / 2) is not a number.
  const double k = std::sqrt(K[0] * K[0] + K[1] * K[1] + K[2] * K[2]);
  const auto p = SimulationDirection(G, X, Y);
  // Rounding can push the cosine of a ray along the axis just past 1, where acos would return NaN.
  const double c = std::clamp((p[0] * K[0] + p[1] * K[1] + p[2] * K[2]) / k, -1.0, 1.0);
  return std::acos(c) - std::acos(k / 2);
}

}  // namespace

DetectorGeometry Pattern512() {
  DetectorGeometry g;
  g.PixelSize = 0.048;
  g.CameraLength = 21.768;
  // In pixels this is 0.3 / 0.048 = 6.25 and -0.2 / 0.048 = -4.17, so the perpendicular ray meets
  // the canvas near (262.25, 251.83), and mixing up the two centres shows in the tests.
  g.PatternCenter = {0.3, -0.2};
  g.PatternSize = {512, 512};
  return g;
}

ConeVector ConeAround(const DetectorGeometry& G, double X, double Y, double AlphaDeg) {
  const auto axis = SimulationDirection(G, X, Y);
  const double length = 2 * std::cos(AlphaDeg * kDegree);
  return {axis[0] * length, axis[1] * length, axis[2] * length};
}

ConeVector FittingFrame(const ConeVector& S) { return {-S[0], -S[1], -S[2]}; }

double SignedTraceDistance(const ConeVector& K, double X, double Y, const DetectorGeometry& G) {
  constexpr double h = 0.01;
  double x = X, y = Y;
  // The sign is taken at the starting point, since after the Newton steps the misfit is close to
  // zero and its sign means nothing.
  const double start = AngularMisfit(K, X, Y, G);
  for (int step = 0; step < 2; ++step) {
    const double f = AngularMisfit(K, x, y, G);
    const double gx = (AngularMisfit(K, x + h, y, G) - AngularMisfit(K, x - h, y, G)) / (2 * h);
    const double gy = (AngularMisfit(K, x, y + h, G) - AngularMisfit(K, x, y - h, G)) / (2 * h);
    const double g2 = gx * gx + gy * gy;
    // Moves by f / |g| pixels along the gradient, the shortest way to zero misfit if the misfit
    // were linear.
    x -= f * gx / g2;
    y -= f * gy / g2;
  }
  const double d = std::hypot(X - x, Y - y);
  return start < 0 ? -d : d;
}

Picture TracePicture(const DetectorGeometry& G, std::span<const ConeVector> Cones, double Shift, double Sigma) {
  Picture p;
  p.Width = G.PatternSize[0];
  p.Height = G.PatternSize[1];
  std::vector<double> value(static_cast<std::size_t>(p.Width) * p.Height, 60.0);
  const double reach = 8 * Sigma + std::fabs(Shift) + 2;
  for (const ConeVector& K : Cones) {
    // Only pixels near the trace get a ridge: its box, from points every half degree, widened.
    double x0 = p.Width, x1 = 0, y0 = p.Height, y1 = 0;
    // If a cone yields no points, the box keeps its inverted start values and the loops below run
    // over nothing.
    for (const CanvasPoint& q : MarkPointsAlongCone(K, 1.0, 720, G)) {
      x0 = std::min(x0, q.X), x1 = std::max(x1, q.X), y0 = std::min(y0, q.Y), y1 = std::max(y1, q.Y);
    }
    for (int r = std::max(0, static_cast<int>(y0 - reach)); r < std::min(p.Height, static_cast<int>(y1 + reach) + 1);
         ++r)
      for (int c = std::max(0, static_cast<int>(x0 - reach)); c < std::min(p.Width, static_cast<int>(x1 + reach) + 1);
           ++c) {
        // One radian of misfit spans at least CameraLength / PixelSize pixels on the detector:
        // pixels far from the trace are passed over before the Newton steps.
        if (std::fabs(AngularMisfit(K, c, r, G)) * G.CameraLength / G.PixelSize > reach) continue;
        // Zero on the moved trace: with a Shift of 1.2 the crest lies 1.2 pixels outside the cone.
        const double d = SignedTraceDistance(K, c, r, G) - Shift;
        if (std::fabs(d) < 8 * Sigma)
          value[static_cast<std::size_t>(r) * p.Width + c] += 150 * std::exp(-d * d / (2 * Sigma * Sigma));
      }
  }
  p.Grey.resize(value.size());
  // One ridge peaks at 60 + 150 = 210; the cap matters only where ridges add up.
  for (std::size_t k = 0; k < value.size(); ++k)
    p.Grey[k] = static_cast<std::int16_t>(std::nearbyint(std::min(value[k], 255.0)));
  return p;
}

MarkedLinesF TracePoints(const DetectorGeometry& G, std::span<const ConeVector> Cones, int MarkDensityExtra) {
  MarkedLinesF lines;
  for (const ConeVector& K : Cones) {
    // Added even for a cone without points, so that line i stays the line of cone i.
    auto& line = lines.emplace_back();
    for (const CanvasPoint& p : MarkPointsAlongCone(K, 1.0, MarkDensityExtra, G))
      line.push_back({static_cast<float>(p.X), static_cast<float>(p.Y)});
  }
  return lines;
}

std::vector<ConeVector> FourEllipses(const DetectorGeometry& G) {
  return {ConeAround(G, 130, 135, 9.0), ConeAround(G, 385, 125, 8.0), ConeAround(G, 125, 380, 10.0),
          ConeAround(G, 380, 385, 8.5)};
}

const TwoPatterns& FourEllipsesMovedOutwards() {
  // The pictures and points are made from the geometry and cones, so those two are set first. All
  // tests share this one object and must copy a picture before changing it.
  static const TwoPatterns p = [] {
    TwoPatterns t;
    t.geometry = Pattern512();
    t.cones = FourEllipses(t.geometry);
    t.reference = TracePicture(t.geometry, t.cones, 0);
    t.shifted = TracePicture(t.geometry, t.cones, TwoPatterns::MovedBy);
    t.points = TracePoints(t.geometry, t.cones, 14);
    return t;
  }();
  return p;
}

}  // namespace mirvo::profiles::test
