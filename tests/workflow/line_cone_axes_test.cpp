// The cone axis of each marked line against points placed exactly on known cones, and the lines
// that give no axis: they are left out, and no other line's matrix stands in for theirs.
#include "workflow/line_cone_axes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvo::workflow {
namespace {

constexpr double kWavelength = 1.54061;

DetectorGeometry Geometry() {
  DetectorGeometry g;
  g.PixelSize = 0.048;
  g.CameraLength = 21.77;
  g.PatternCenter = {0.7, -0.4};
  g.PatternSize = {1024, 1024};
  return g;
}

struct ConeCase {
  const char* name;
  core::Vec3 g;  // simulation frame, 1/Å
};

std::string PrintCase(const testing::TestParamInfo<ConeCase>& info) { return info.param.name; }

class ConeAxisOfALine : public testing::TestWithParam<ConeCase> {};

// Points of the simulated cone of g, fitted back: the axis is the direction of g in the fitting
// frame, which is the simulation frame reversed.
TEST_P(ConeAxisOfALine, IsTheDirectionOfTheReflectionVector) {
  const core::Vec3 g = GetParam().g;
  const std::vector<CanvasPoint> points = MarkPointsAlongCone(g, kWavelength, 10, Geometry());
  ASSERT_GE(points.size(), 6u);
  const LineConeAxes axes = ConeAxesOfLines({points}, Geometry(), kWavelength);
  ASSERT_EQ(axes.Axes.size(), 1u);
  EXPECT_EQ(axes.Lines, std::vector<int>{1});
  const double n = core::Norm(g);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(axes.Axes[0][k], -g[k] / n, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cones, ConeAxisOfALine,
                         testing::Values(ConeCase{"axis_near_the_beam", {0.10, -0.05, -0.95}},
                                         ConeCase{"inclined_220", {0.35, 0.12, -0.55}},
                                         ConeCase{"wide_200", {-0.2, 0.3, -0.3}},
                                         ConeCase{"axis_far_from_the_beam", {0.5, 0.1, -0.3}}),
                         PrintCase);

// Lines of one or two points, or of points on one straight line of the detector, have a singular
// normal matrix; they are left out, and their neighbours keep their own axes.
TEST(ConeAxesOfLines, LeaveOutLinesThatGiveNoConeAndNothingElse) {
  const std::vector<CanvasPoint> first = MarkPointsAlongCone({0.10, -0.05, -0.95}, kWavelength, 10, Geometry());
  const std::vector<CanvasPoint> last = MarkPointsAlongCone({0.35, 0.12, -0.55}, kWavelength, 10, Geometry());
  const std::vector<CanvasPoint> two = {{100, 200}, {300, 220}};
  const std::vector<CanvasPoint> one = {{512, 512}};
  const std::vector<CanvasPoint> straight = {{100, 100}, {200, 200}, {300, 300}, {400, 400}};
  const LineConeAxes alone = ConeAxesOfLines({first, last}, Geometry(), kWavelength);
  const LineConeAxes axes = ConeAxesOfLines({first, two, one, straight, last, {}}, Geometry(), kWavelength);
  EXPECT_EQ(axes.Lines, (std::vector<int>{1, 5}));
  EXPECT_EQ(axes.LeftOut, (std::vector<int>{2, 3, 4, 6}));
  ASSERT_EQ(axes.Axes.size(), 2u);
  EXPECT_EQ(axes.Axes, alone.Axes);
  for (const core::Vec3& u : axes.Axes)
    for (double c : u) EXPECT_TRUE(std::isfinite(c));
}

}  // namespace
}  // namespace mirvo::workflow
