// Cone fit of marked lines: forward-model round trips, the centred-circle oracle, degenerate sets.
#include "workspace/cone_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace mirvo {
namespace {

const double kPi = std::acos(-1.0);

DetectorGeometry Pattern512(double pc1 = 0.3, double pc2 = -0.2) {
  DetectorGeometry g;
  g.PixelSize = 0.048;
  g.CameraLength = 21.77;
  g.PatternCenter = {pc1, pc2};
  g.PatternSize = {512, 512};
  return g;
}

ConeVector Scaled(ConeVector v, double f) { return {v[0] * f, v[1] * f, v[2] * f}; }
double Length(const ConeVector& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
ConeVector Unit(ConeVector v) { return Scaled(v, 1 / Length(v)); }

// Canvas position of the pattern centre, where the ray along the detector normal lands.
CanvasPoint CentreOf(const DetectorGeometry& g) {
  return {g.PatternSize[0] / 2.0 + g.PatternCenter[0] / g.PixelSize,
          g.PatternSize[1] / 2.0 + g.PatternCenter[1] / g.PixelSize};
}

std::vector<CanvasPoint> Circle(const DetectorGeometry& g, double radius, int n, double phase = 0.3) {
  std::vector<CanvasPoint> points;
  const CanvasPoint c = CentreOf(g);
  for (int i = 0; i < n; ++i) {
    const double t = phase + 2 * kPi * i / n;
    points.push_back({c.X + radius * std::cos(t), c.Y + radius * std::sin(t)});
  }
  return points;
}

// A reciprocal-lattice vector g (simulation frame) given by its axis and half-opening, for
// wavelength lambda: |g| = 2 cos(alpha) / lambda.
struct RoundTripCase {
  const char* name;
  ConeVector axis;
  double alphaDeg;
  double lambda;
  std::array<double, 2> pc;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class ConeRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ConeRoundTrip, PointsPlacedAlongGFitBackToMinusG) {
  const RoundTripCase& c = GetParam();
  const DetectorGeometry g = Pattern512(c.pc[0], c.pc[1]);
  const ConeVector G = Scaled(Unit(c.axis), 2 * std::cos(c.alphaDeg * kPi / 180) / c.lambda);
  const std::vector<CanvasPoint> points = MarkPointsAlongCone(G, c.lambda, 0, g);
  ASSERT_GE(points.size(), 4u);
  const std::optional<ConeVector> K = FitLineCone(points, 0, c.lambda, g);
  ASSERT_TRUE(K.has_value());
  for (int d = 0; d < 3; ++d) EXPECT_NEAR((*K)[d], -G[d], 1e-9 * Length(G)) << d;
  for (const CanvasPoint& p : points) EXPECT_LT(PointConeDeviation(p, c.lambda, *K, g), 1e-6);

  // The marker disks hold single-precision centres; the fit still returns -G closely.
  std::vector<CanvasPoint> disks;
  for (const CanvasPoint& p : points) disks.push_back({static_cast<float>(p.X), static_cast<float>(p.Y)});
  const std::optional<ConeVector> Kf = FitLineCone(disks, 0, c.lambda, g);
  ASSERT_TRUE(Kf.has_value());
  for (int d = 0; d < 3; ++d) EXPECT_NEAR((*Kf)[d], -G[d], 2e-4 * Length(G)) << d;
}

INSTANTIATE_TEST_SUITE_P(
    Cones, ConeRoundTrip,
    ::testing::Values(RoundTripCase{"narrow_tilted", {0.2, -0.1, -1.0}, 18.0, 1.54061, {0.3, -0.2}},
                      RoundTripCase{"narrow_other_side", {-0.15, 0.25, -1.0}, 12.0, 0.7093, {-1.1, 0.8}},
                      RoundTripCase{"wide_inclined", {0.9, 0.2, -0.6}, 60.0, 1.54061, {0.0, 0.0}},
                      RoundTripCase{"wide_other_quadrant", {-0.7, -0.6, -0.5}, 55.0, 1.0, {0.4, 0.4}}),
    [](const auto& info) { return info.param.name; });

TEST(ConeFit, CircleAroundPatternCentreGivesAxisAlongZ) {
  const DetectorGeometry g = Pattern512(0.6, -0.9);
  const double r = 150;  // pixels
  const std::vector<CanvasPoint> points = Circle(g, r, 9);
  const std::optional<ConeVector> K = FitLineCone(points, 0, 1.0, g);
  ASSERT_TRUE(K.has_value());
  const double alpha = std::atan(r * g.PixelSize / g.CameraLength);
  EXPECT_NEAR((*K)[0], 0, 1e-12);
  EXPECT_NEAR((*K)[1], 0, 1e-12);
  EXPECT_NEAR((*K)[2], 2 * std::cos(alpha), 1e-12);
  for (const CanvasPoint& p : points) EXPECT_LT(PointConeDeviation(p, 1.0, *K, g), 1e-8);

  // Drawn negated (simulation frame), the trace is the same circle; the first cross product of
  // the cone frame fails here, so this also exercises its fallback axis.
  const std::vector<CanvasSegment> segments = FittedConicSegments(Scaled(*K, -1), g);
  ASSERT_GT(segments.size(), 1000u);
  const CanvasPoint c = CentreOf(g);
  for (const CanvasSegment& s : segments) {
    EXPECT_NEAR(std::hypot(s.X1 - c.X, s.Y1 - c.Y), r, 1.0);
    EXPECT_NEAR(std::hypot(s.X2 - c.X, s.Y2 - c.Y), r, 1.0);
  }
}

TEST(ConeFit, DegeneratePointSetsGiveNoCone) {
  const DetectorGeometry g = Pattern512();
  const std::vector<std::vector<CanvasPoint>> sets = {
      {},
      {{100, 100}},
      {{100, 100}, {200, 150}},
      {{100, 100}, {200, 150}, {300, 200}},              // collinear
      {{10, 500}, {120, 390}, {250, 260}, {500, 10}},    // collinear, four points
      {{100, 100}, {100, 100}, {300, 250}},              // two coincide
      {{256, 256}, {256, 256}, {256, 256}, {256, 256}},  // all coincide
  };
  for (size_t i = 0; i < sets.size(); ++i) {
    EXPECT_FALSE(FitLineCone(sets[i], 0, 1.0, g).has_value()) << "set " << i;
    const LineConeFit fit = FitLineWithDeviations(sets[i], true, g);
    EXPECT_FALSE(fit.Cone.has_value()) << "set " << i;
    for (double d : fit.PointDeviation) EXPECT_EQ(d, 0.0) << "set " << i;
  }
  // Leaving a point out of a four-point line that is collinear without it leaves no cone.
  const std::vector<CanvasPoint> bent = {{100, 100}, {140, 300}, {200, 150}, {300, 200}};
  EXPECT_TRUE(FitLineCone(bent, 0, 1.0, g).has_value());
  EXPECT_FALSE(FitLineCone(bent, 2, 1.0, g).has_value());
  // A scale that is not positive determines nothing.
  const std::vector<CanvasPoint> circle = Circle(g, 100, 5);
  EXPECT_FALSE(FitLineCone(circle, 0, 0.0, g).has_value());
  EXPECT_FALSE(FitLineCone(circle, 0, -1.0, g).has_value());
}

TEST(ConeFit, LeftOutPointOnlyCountsFromFourPoints) {
  const DetectorGeometry g = Pattern512();
  const std::vector<CanvasPoint> four = {{80, 120}, {200, 60}, {330, 90}, {420, 210}};
  const std::vector<CanvasPoint> without2 = {four[0], four[2], four[3]};
  const auto a = FitLineCone(four, 2, 1.0, g), b = FitLineCone(without2, 0, 1.0, g);
  ASSERT_TRUE(a && b);
  for (int d = 0; d < 3; ++d) EXPECT_DOUBLE_EQ((*a)[d], (*b)[d]);
  const auto all = FitLineCone(without2, 0, 1.0, g), ignored = FitLineCone(without2, 2, 1.0, g);
  ASSERT_TRUE(all && ignored);
  for (int d = 0; d < 3; ++d) EXPECT_EQ((*all)[d], (*ignored)[d]);
}

TEST(ConeFit, DeviationOfAPointMovedOnePixelIsAboutTen) {
  const DetectorGeometry g = Pattern512();
  std::vector<CanvasPoint> points = Circle(g, 120, 8);
  const CanvasPoint c = CentreOf(g);
  const double dx = points[3].X - c.X, dy = points[3].Y - c.Y, r = std::hypot(dx, dy);
  points[3] = {points[3].X + dx / r, points[3].Y + dy / r};  // one pixel radially outwards
  const LineConeFit loo = FitLineWithDeviations(points, true, g);
  ASSERT_TRUE(loo.Cone.has_value());
  EXPECT_NEAR(loo.PointDeviation[3], 10.0, 0.1);
  // Three points always lie on their own cone, with or without leaving one out.
  const std::vector<CanvasPoint> three = {points[0], points[3], points[5]};
  for (bool leaveOut : {false, true})
    for (double d : FitLineWithDeviations(three, leaveOut, g).PointDeviation) EXPECT_LT(d, 1e-6);
}

// Point counts of MarkPointsAlongCone: a picture large enough that the whole trace lies inside it.
struct CountCase {
  double c;  // cosine of the half-opening
  int extra;
  size_t points;
};

TEST(ConeFit, MarkPointsAlongConeCounts) {
  DetectorGeometry g;
  g.PixelSize = 0.001;
  g.CameraLength = 1;
  g.PatternSize = {40000, 40000};
  const CountCase cases[] = {{0.1, 0, 64}, {0.6, 0, 51}, {0.1, 20, 64}, {0.6, -51, 0}, {0.1, -60, 4}, {0.1, -61, 0}};
  for (const CountCase& k : cases) {
    const ConeVector G{0, 0, -2 * k.c};  // scale 1, axis towards the detector
    const std::vector<CanvasPoint> points = MarkPointsAlongCone(G, 1.0, k.extra, g);
    EXPECT_EQ(points.size(), k.points) << "c " << k.c << " extra " << k.extra;
  }
  // A cosine beyond 1 and the zero vector give no line and no trace.
  EXPECT_TRUE(MarkPointsAlongCone({0, 0, -2.5}, 1.0, 0, g).empty());
  EXPECT_TRUE(MarkPointsAlongCone({0, 0, 0}, 1.0, 0, g).empty());
  EXPECT_TRUE(FittedConicSegments({0, 0, -2.5}, g).empty());
  EXPECT_TRUE(FittedConicSegments({0, 0, 0}, g).empty());
}

TEST(ConeFit, TraceOutsideThePictureMarginsAddsNoLine) {
  const DetectorGeometry g = Pattern512(0, 0);
  // Half-opening 45 degrees around the detector normal: radius 453 pixels, outside 512 x 512.
  EXPECT_TRUE(MarkPointsAlongCone({0, 0, -2 * std::cos(kPi / 4)}, 1.0, 0, g).empty());
}

}  // namespace
}  // namespace mirvo
