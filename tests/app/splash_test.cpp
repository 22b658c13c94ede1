// The start-up animation's frames against values worked out by hand from its formulas.
#include "app/splash.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvo {
namespace {

struct FrameCase {
  int k;
  int g1, g2, g3, g4;
  double line0End, line8End;  // y at x = 512 of lines 0 and 8
};

class SplashFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(SplashFrames, GreyLevelsAndLines) {
  const FrameCase& c = GetParam();
  const SplashFrame f = SplashFrameAt(c.k);
  EXPECT_EQ(f.background, c.g1);
  EXPECT_EQ(f.lines, c.g2);
  EXPECT_EQ(f.arcs, c.g3);
  EXPECT_EQ(f.text, c.g4);
  // Lines start on the left edge at 320 − 3 (i + 2)².
  EXPECT_EQ(f.line[0].y1, 308);
  EXPECT_EQ(f.line[8].y1, 20);
  EXPECT_EQ(f.line[0].x2, 512);
  EXPECT_EQ(f.line[0].y2, c.line0End);
  EXPECT_EQ(f.line[8].y2, c.line8End);
}

// k = 0: |720 − 0| = 720 > 511 gives 209; k = 127: g2 = 193, |720 − 386| = 334.
INSTANTIATE_TEST_SUITE_P(Frames, SplashFrames,
                         ::testing::Values(FrameCase{0, 0, 0, 0, 0, 209, 160}, FrameCase{64, 100, 68, 243, 255, 73, 24},
                                           FrameCase{127, 199, 193, 152, 3, 334, 226}),
                         [](const auto& info) { return "Frame" + std::to_string(info.param.k); });

TEST(SplashFrames, ArcsOfTheFirstFrame) {
  const SplashFrame f = SplashFrameAt(0);
  // i = 3 at k = 0: a = 9, centre (256, 15 cos 9 + 190), radius 220, aspect 1 − 0.6 sin(pi/2).
  const SplashArc& a = f.arc[3];
  EXPECT_NEAR(a.cx, 256, 1e-12);
  EXPECT_NEAR(a.cy, 15 * std::cos(9.0) + 190, 1e-12);
  EXPECT_NEAR(a.rx, 220, 1e-12);
  EXPECT_NEAR(a.ry, 220 * (1 - 0.6 * std::sin(3.14159 / 2)), 1e-12);
  EXPECT_EQ(a.start, 0);
  EXPECT_EQ(a.end, 6.275);
  // i = 0 at k = 0 has an aspect of 1 exactly: a circle of radius 280.
  EXPECT_NEAR(f.arc[0].rx, 280, 1e-12);
  EXPECT_NEAR(f.arc[0].ry, 280, 1e-12);
}

TEST(SplashFrames, TallArcsKeepTheRadiusVertical) {
  // Late frames give arcs 0 and 6 an aspect above 1: the vertical half axis is the radius.
  const SplashFrame f = SplashFrameAt(32);
  const double t = 32 / 127.0;
  const double aspect = 1 + 0.2 * std::sin(2 * 3.14159 * t);
  ASSERT_GT(aspect, 1);
  const double r = 60 * std::sin(3.14159 * t) + 280;
  EXPECT_NEAR(f.arc[0].ry, r, 1e-9);
  EXPECT_NEAR(f.arc[0].rx, r / aspect, 1e-9);
}

}  // namespace
}  // namespace mirvo
