// Profile geometry: the closest conic point against traces placed by the cone model, the tangent
// against the gradient of an independent angular misfit, the choice of nappe, the missing conic,
// the sampling square and the nearest marked point.
#include "profiles/profile_geometry.h"

#include "common/linalg.h"
#include "tests/profiles/profile_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mirvo::profiles {
namespace {

using test::ConeAround;
using test::FittingFrame;
using test::Pattern512;
using test::SignedTraceDistance;

struct ConeCase {
  std::string name;
  ConeVector simulation;  // the cone whose trace the points lie on (simulation frame)
  ConeVector query;       // the vector handed to ClosestPointOnConic
  // How far the nearest ray of the fine search (0.01 degree apart) may lie from a trace point:
  // half the trace length between two rays, 0.02 pixel for traces of up to a few hundred
  // pixels; the hyperbola's branches run off towards the picture's edges, where 0.01 degree
  // spans up to 0.08 pixel.
  double tolerance = 0.02;
};

std::vector<ConeCase> Cones() {
  const DetectorGeometry g = Pattern512();
  constexpr double kDeg = la::kDegree;
  // A cone around an axis nearly parallel to the detector: both nappes cross the picture.
  const ConeVector sideways{2 * std::cos(65 * kDeg) * 0.9988, 0, 2 * std::cos(65 * kDeg) * 0.05};
  return {
      // A line's own trace lies on the second nappe of its fitting-frame cone.
      {"SmallEllipseSecondNappe", ConeAround(g, 150, 160, 9), FittingFrame(ConeAround(g, 150, 160, 9))},
      {"WideConeSecondNappe", ConeAround(g, 90, 420, 52), FittingFrame(ConeAround(g, 90, 420, 52))},
      {"CircleAroundPatternCentreSecondNappe", ConeAround(g, 256 + 0.3 / 0.048, 256 - 0.2 / 0.048, 20),
       FittingFrame(ConeAround(g, 256 + 0.3 / 0.048, 256 - 0.2 / 0.048, 20))},
      {"HyperbolaFirstNappe", sideways, sideways, 0.04},
      {"HyperbolaSecondNappe", FittingFrame(sideways), sideways, 0.04},
  };
}

void PrintTo(const ConeCase& c, std::ostream* os) { *os << c.name; }

class ClosestPointOnTrace : public ::testing::TestWithParam<ConeCase> {};

TEST_P(ClosestPointOnTrace, TracePointsReturnThemselvesWithATangentAlongTheTrace) {
  const DetectorGeometry g = Pattern512();
  const ConeCase& c = GetParam();
  const std::vector<CanvasPoint> points = MarkPointsAlongCone(c.simulation, 1.0, 0, g);
  ASSERT_GE(points.size(), 4u);
  for (const CanvasPoint& p : points) {
    ASSERT_NEAR(SignedTraceDistance(c.simulation, p.X, p.Y, g), 0, 1e-6);
    float cx = -1, cy = -1, tx = 0, ty = 0;
    ASSERT_TRUE(ClosestPointOnConic(c.query, static_cast<float>(p.X), static_cast<float>(p.Y), g, cx, cy, tx, ty));
    EXPECT_LT(std::hypot(cx - p.X, cy - p.Y), c.tolerance) << "at " << p.X << ", " << p.Y;
    EXPECT_NEAR(std::hypot(tx, ty), 1, 1e-6);
    // The tangent is perpendicular to the gradient of the misfit, whose level lines are the trace.
    const double h = 0.01;
    const double gx =
        (SignedTraceDistance(c.simulation, cx + h, cy, g) - SignedTraceDistance(c.simulation, cx - h, cy, g)) / (2 * h);
    const double gy =
        (SignedTraceDistance(c.simulation, cx, cy + h, g) - SignedTraceDistance(c.simulation, cx, cy - h, g)) / (2 * h);
    EXPECT_LT(std::fabs(tx * gx + ty * gy) / std::hypot(gx, gy), 2e-3);
  }
}

TEST_P(ClosestPointOnTrace, APointBesideTheTraceFindsItsFootOnTheTrace) {
  const DetectorGeometry g = Pattern512();
  const ConeCase& c = GetParam();
  for (const CanvasPoint& p : MarkPointsAlongCone(c.simulation, 1.0, 0, g)) {
    // Three pixels off the trace along the oracle's normal.
    const double h = 0.01;
    double nx =
        (SignedTraceDistance(c.simulation, p.X + h, p.Y, g) - SignedTraceDistance(c.simulation, p.X - h, p.Y, g)) /
        (2 * h);
    double ny =
        (SignedTraceDistance(c.simulation, p.X, p.Y + h, g) - SignedTraceDistance(c.simulation, p.X, p.Y - h, g)) /
        (2 * h);
    const double n = std::hypot(nx, ny);
    nx /= n;
    ny /= n;
    const float qx = static_cast<float>(p.X + 3 * nx), qy = static_cast<float>(p.Y + 3 * ny);
    if (!(qx > 0 && qx < 512 && qy > 0 && qy < 512)) continue;
    float cx = 0, cy = 0, tx = 0, ty = 0;
    ASSERT_TRUE(ClosestPointOnConic(c.query, qx, qy, g, cx, cy, tx, ty));
    EXPECT_LT(std::hypot(cx - p.X, cy - p.Y), c.tolerance + 0.03) << "from " << qx << ", " << qy;
    EXPECT_NEAR(SignedTraceDistance(c.simulation, cx, cy, g), 0, 0.02);
  }
}

INSTANTIATE_TEST_SUITE_P(Cones, ClosestPointOnTrace, ::testing::ValuesIn(Cones()),
                         [](const auto& info) { return info.param.name; });

TEST(ClosestPointOnConic, AConeVectorLongerThanTwoLeavesEveryOutputAsItWas) {
  const DetectorGeometry g = Pattern512();
  float cx = 11, cy = 12, tx = 13, ty = 14;
  EXPECT_FALSE(ClosestPointOnConic({0.5, 1.2, -1.8}, 100, 100, g, cx, cy, tx, ty));
  EXPECT_FALSE(ClosestPointOnConic({0, 0, 0}, 100, 100, g, cx, cy, tx, ty));
  EXPECT_EQ(cx, 11);
  EXPECT_EQ(cy, 12);
  EXPECT_EQ(tx, 13);
  EXPECT_EQ(ty, 14);
}

TEST(ClosestPointOnConic, APointAsFarFromBothNappesKeepsTheFirst) {
  // An axis along +x through a centred pattern: the second nappe's rays are those of the first
  // with x and y negated, so its branch is the first's mirror image through the picture centre,
  // and the centre lies exactly as far from both (165 pixels, at 90 degrees on either nappe).
  DetectorGeometry g = Pattern512();
  g.PatternCenter = {0, 0};
  const double c = 2 * std::cos(70 * la::kDegree);
  const double reach = g.CameraLength / g.PixelSize * std::cos(70 * la::kDegree) / std::sin(70 * la::kDegree);
  float cx = 0, cy = 0, tx = 0, ty = 0;
  ASSERT_TRUE(ClosestPointOnConic({c, 0, 0}, 256, 256, g, cx, cy, tx, ty));
  EXPECT_NEAR(cx, 256 - reach, 0.02);
  EXPECT_NEAR(cy, 256, 0.02);
  // The same cone turned round: its first nappe is the other branch.
  ASSERT_TRUE(ClosestPointOnConic({-c, 0, 0}, 256, 256, g, cx, cy, tx, ty));
  EXPECT_NEAR(cx, 256 + reach, 0.02);
}

TEST(ClosestPointOnConic, NoRayOnThePictureKeepsTheConicPointAndTakesTheTangentAtAngleZero) {
  const DetectorGeometry g = Pattern512();
  // A narrow cone around a direction far off the picture.
  const ConeVector far = FittingFrame(ConeAround(g, 4000, 256, 2));
  float cx = 7, cy = 8, tx = 0, ty = 0;
  ASSERT_TRUE(ClosestPointOnConic(far, 256, 256, g, cx, cy, tx, ty));
  EXPECT_EQ(cx, 7);
  EXPECT_EQ(cy, 8);
  EXPECT_NEAR(std::hypot(tx, ty), 1, 1e-6);
}

TEST(SamplingSquare, CornersLieTenPixelsAlongTheTangentAndTheProfileDirection) {
  const PointF P{200.25f, 140.5f};
  const PointF t{0.6f, 0.8f};
  const PointF m{t.Y, -t.X};
  const SamplingSquare q = SamplingSquareOf(SegmentAlongTangent(P, t));
  const auto expect = [&](PointF corner, double along, double across) {
    EXPECT_NEAR(corner.X, P.X + along * t.X + across * m.X, 1e-4);
    EXPECT_NEAR(corner.Y, P.Y + along * t.Y + across * m.Y, 1e-4);
  };
  expect(q.B1, -10, -10);
  expect(q.B2, -10, 10);
  expect(q.C1, 10, -10);
  expect(q.C2, 10, 10);

  // Without a tangent the square shrinks to the point, and OffsetSegmentEnds writes nothing.
  const SamplingSquare none = SamplingSquareOf(SegmentAlongTangent(P, {0, 0}));
  EXPECT_EQ(none.B1, P);
  EXPECT_EQ(none.C2, P);
  float x1 = 1, y1 = 2, x2 = 3, y2 = 4;
  OffsetSegmentEnds({5, 5, 5, 5.00005f}, 0, 0, x1, y1, x2, y2);
  EXPECT_EQ(x1 + y1 + x2 + y2, 10);
}

TEST(NearestMarkedPoint, EqualDistancesKeepTheEarlierPointAndNoneFarAwayKeepsTheOldChoice) {
  const std::vector<std::vector<PointF>> lines{{{10, 10}, {30, 10}}, {{20, 20}, {20, 0}}};
  // (20, 10) lies 10 pixels from all four points: line 1, point 1 wins.
  EXPECT_EQ(NearestMarkedPoint(lines, 20, 10), (LinePoint{1, 1}));
  EXPECT_EQ(NearestMarkedPoint(lines, 21, 19), (LinePoint{2, 1}));
  EXPECT_FALSE(NearestMarkedPoint(lines, 2e5f, 0).has_value());
  const DetectorGeometry g = Pattern512();
  const auto kept = FindNearestMarkedPoint(lines, 2e5f, 0, {2, 2}, false, g);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->ProfilePoint, (LinePoint{2, 2}));
}

struct ShowCase {
  const char* name;
  int points;
  bool leaveOneOut;
  bool cone;
};

class PopupCone : public ::testing::TestWithParam<ShowCase> {};

TEST_P(PopupCone, ALineGivesAConeOnlyWithEnoughPointsForItsFit) {
  const DetectorGeometry g = Pattern512();
  const ConeVector K = ConeAround(g, 200, 220, 12);
  std::vector<PointF> line;
  for (const CanvasPoint& p : MarkPointsAlongCone(K, 1.0, 12, g))
    if (static_cast<int>(line.size()) < GetParam().points)
      line.push_back({static_cast<float>(p.X), static_cast<float>(p.Y)});
  ASSERT_EQ(static_cast<int>(line.size()), GetParam().points);
  const std::vector<std::vector<PointF>> lines{line};
  const auto found = FindNearestMarkedPoint(lines, line[0].X, line[0].Y, {}, GetParam().leaveOneOut, g);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Cone.has_value(), GetParam().cone);
  EXPECT_EQ(SegmentLength(found->Geometry.Segment) > 19.99f, GetParam().cone);
}

INSTANTIATE_TEST_SUITE_P(Counts, PopupCone,
                         ::testing::Values(ShowCase{"OnePoint", 1, false, false},
                                           ShowCase{"TwoPoints", 2, false, false},
                                           ShowCase{"ThreePoints", 3, false, true},
                                           ShowCase{"ThreePointsLeavingOneOut", 3, true, false},
                                           ShowCase{"FourPointsLeavingOneOut", 4, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindNearestMarkedPoint, ThePointConicDistanceIsTheSignedOffsetAlongTheProfileDirection) {
  const DetectorGeometry g = Pattern512();
  const ConeVector K = ConeAround(g, 240, 250, 14);
  std::vector<PointF> line;
  for (const CanvasPoint& p : MarkPointsAlongCone(K, 1.0, 10, g))
    line.push_back({static_cast<float>(p.X), static_cast<float>(p.Y)});
  ASSERT_GE(line.size(), 8u);
  // Point 3 moved 0.7 pixel outwards; with the point left out, its line's cone is the trace.
  const double h = 0.01;
  const PointF p = line[2];
  double nx = (SignedTraceDistance(K, p.X + h, p.Y, g) - SignedTraceDistance(K, p.X - h, p.Y, g)) / (2 * h);
  double ny = (SignedTraceDistance(K, p.X, p.Y + h, g) - SignedTraceDistance(K, p.X, p.Y - h, g)) / (2 * h);
  const double n = std::hypot(nx, ny);
  line[2] = {static_cast<float>(p.X + 0.7 * nx / n), static_cast<float>(p.Y + 0.7 * ny / n)};
  const std::vector<std::vector<PointF>> lines{line};
  const auto found = FindNearestMarkedPoint(lines, line[2].X + 1, line[2].Y, {}, true, g);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->ProfilePoint, (LinePoint{1, 3}));
  const PointF t = found->Geometry.Tangent;
  // m = (ty, -tx) points outwards or inwards; the distance is minus the offset along m.
  const double along = 0.7 * (t.Y * nx / n - t.X * ny / n);
  EXPECT_NEAR(found->Geometry.PointConicDistance, -along, 0.03);
  EXPECT_NEAR(std::fabs(found->Geometry.PointConicDistance), 0.7, 0.03);
}

}  // namespace
}  // namespace mirvo::profiles
