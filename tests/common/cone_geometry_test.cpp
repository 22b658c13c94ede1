// The cone of a line of points against independent oracles: the moment matrix of a circle of
// rays in closed form, picture points drawn from a known cone (its frame and projection) fitted
// back to it, the picture ray as the inverse of the projection, and straight lines of the picture
// refused at every scale, pixel size and wavelength.
#include "common/cone_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace mirvo {
namespace {

using la::Vec3;

Vec3 Unit(Vec3 v) {
  const double n = la::Norm(v);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// n unit rays evenly round a cone of half-opening alpha, turned by the orientation matrix of the
// Bunge angles e (its rows are the cone's own axes), as rays of length 1/scale.
RayMoments CircleOfRays(const Vec3& e, double alpha, int n, double scale) {
  const la::Mat3 G = la::EulerToMatrix(e[0], e[1], e[2]);
  RayMoments m;
  for (int k = 0; k < n; ++k) {
    const double phi = la::kTwoPi * k / n;
    const Vec3 local{std::sin(alpha) * std::cos(phi), std::sin(alpha) * std::sin(phi), std::cos(alpha)};
    const Vec3 u = la::MatTVec(G, local);
    m.Add({u[0] / scale, u[1] / scale, u[2] / scale});
  }
  return m;
}

TEST(ConeMeasure, CircleOfRaysHasTheMeasureOfItsClosedFormMoments) {
  // n rays evenly round a cone of half-opening alpha (n ≥ 3) have the moment matrix
  // diag(n sin²α / 2, n sin²α / 2, n cos²α) in the cone's own frame, so the measure
  // 27 (sin²α / 2)² cos²α = 27 sin⁴α cos²α / 4 at any axis, number of rays and scale.
  struct Case {
    Vec3 euler;
    double alpha;
    int n;
    double scale;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0.3, 12, 1.0},
      {{0.4, 1.1, -0.3}, 1.2, 64, 1.54061},
      {{2.0, 0.3, 0.9}, 0.05, 5, 0.0251},
      {{-1.0, 2.8, 0.2}, 1.55, 9, 3.0},
      {{0.0, 1.5707963267948966, 0.0}, 0.6, 4, 1.0},
  };
  for (const Case& c : cases) {
    const double s = std::sin(c.alpha), co = std::cos(c.alpha);
    const double expected = 27 * s * s * s * s * co * co / 4;
    const double measure = RayConeMeasure(CircleOfRays(c.euler, c.alpha, c.n, c.scale));
    EXPECT_NEAR(measure, expected, 1e-13 + 1e-12 * expected) << "alpha " << c.alpha << ", " << c.n << " rays";
  }
  // At the half-opening acos(1/√3) the rays are spread evenly over three directions.
  EXPECT_NEAR(RayConeMeasure(CircleOfRays({0.2, -0.4, 1.0}, std::acos(1 / std::sqrt(3.0)), 7, 1.0)), 1.0, 1e-14);
}

TEST(ConeMeasure, NoRaysAndSumsThatAreNotFiniteHaveNone) {
  EXPECT_EQ(RayConeMeasure(RayMoments{}), 0.0);
  RayMoments m = CircleOfRays({0, 0, 1}, 0.5, 8, 1.0);
  m.M[1][2] = m.M[2][1] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(RayConeMeasure(m), 0.0);
  EXPECT_FALSE(LeastSquaresConeAxis(m, kWorkspaceConeFit));
  m = CircleOfRays({0, 0, 1}, 0.5, 8, 1.0);
  m.M[0][0] = std::numeric_limits<double>::infinity();
  EXPECT_EQ(RayConeMeasure(m), 0.0);
  EXPECT_FALSE(LeastSquaresConeAxis(m, kSolverConeFit));
}

double Determinant(const la::Mat3& A) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

// A detector geometry and a scale at which lines are drawn.
struct Camera {
  const char* name;
  DetectorGeometry geometry;
  double scale;  // 1 for unit rays, else the wavelength
};

const Camera kCameras[] = {
    {"DefaultCamera", {0.048, 21.77, {0.18, -0.15}, {1024, 1024}}, 1.0},
    {"DefaultCameraWavelength", {0.048, 21.77, {0.18, -0.15}, {1024, 1024}}, 1.54061},
    {"MicronPixelsShortCamera", {0.001, 0.5, {0.01, 0.02}, {2048, 1536}}, 1.0},
    {"MetrePixelsLongCamera", {2.5, 4000.0, {-30.0, 55.0}, {640, 480}}, 0.0251},
    {"FarOffCentre", {0.1, 10.0, {40.0, -25.0}, {1000, 800}}, 2.0},
};

void PrintTo(const Camera& c, std::ostream* os) { *os << c.name; }

class StraightLine : public ::testing::TestWithParam<Camera> {};

TEST_P(StraightLine, DeterminesNoConeWhateverItsScale) {
  const Camera& s = GetParam();
  const double W = s.geometry.PatternSize[0], H = s.geometry.PatternSize[1];
  // Lines across the picture in several directions, 3 to 64 points, unevenly spaced; and
  // coincident points.
  struct Line {
    double x0, y0, dx, dy;
    int n;
  };
  const Line lines[] = {{0.1, 0.2, 0.8, 0.55, 3}, {0.05, 0.9, 0.9, -0.7, 64}, {0.5, 0.1, 0.0, 0.8, 17},
                        {0.1, 0.5, 0.8, 0.0, 40}, {0.3, 0.3, 0.01, 0.013, 9}, {0.4, 0.6, 0.0, 0.0, 5}};
  for (const Line& l : lines) {
    std::vector<CanvasPoint> points;
    for (int i = 0; i < l.n; ++i) {
      const double t = std::pow(static_cast<double>(i) / (l.n - 1), 1.3);
      points.push_back({(l.x0 + t * l.dx) * W, (l.y0 + t * l.dy) * H});
    }
    const std::optional<RayMoments> m = PictureRayMoments(points, 0, s.scale, s.geometry);
    ASSERT_TRUE(m);
    EXPECT_LT(RayConeMeasure(*m), 1e-14) << l.n << " points from (" << l.x0 << ", " << l.y0 << ")";
    EXPECT_FALSE(RaysDetermineCone(*m));
    for (const ConeFitRule& rule : {kWorkspaceConeFit, kOrientationJobConeFit, kSolverConeFit, kConverterConeFit})
      EXPECT_FALSE(LeastSquaresConeAxis(*m, rule));
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, StraightLine, ::testing::ValuesIn(kCameras),
                         [](const auto& info) { return std::string(info.param.name); });

// The cone vector K, in the fitting frame, of a cone of half-opening alpha about the unit axis a
// at scale s: s·|K|/2 = cos alpha.
Vec3 ConeOf(const Vec3& a, double alpha, double scale) {
  const Vec3 u = Unit(a);
  const double length = 2 * std::cos(alpha) / scale;
  return {u[0] * length, u[1] * length, u[2] * length};
}

// Picture points of the cone K (fitting frame) at azimuths phi0 … phi0 + span, drawn through the
// frame and the projection: the simulation-frame direction of a fitting-frame ray u is −u.
std::vector<CanvasPoint> DrawCone(const Vec3& K, double scale, double phi0, double span, int n,
                                  const DetectorGeometry& g) {
  std::vector<CanvasPoint> points;
  const std::optional<ConeFrame> f = ConeFrameOf(K, scale);
  if (!f) return points;
  for (int i = 0; i < n; ++i) {
    const Vec3 u = f->RayAt(phi0 + span * i / (n - 1));
    const std::array<double, 2> at = PictureOffset({-u[0], -u[1], -u[2]}, g);
    points.push_back({g.PatternSize[0] / 2.0 + at[0], g.PatternSize[1] / 2.0 + at[1]});
  }
  return points;
}

class DrawnCone : public ::testing::TestWithParam<Camera> {};

TEST_P(DrawnCone, FitsBackToItsConeUnderEveryRule) {
  const Camera& s = GetParam();
  const DetectorGeometry& g = s.geometry;
  // Cones about axes near the detector normal, narrow to wide, on arcs from a seventh to the whole
  // circle (the points need not fall inside the picture).
  struct Cone {
    Vec3 axis;
    double alpha, phi0, span;
    int n;
  };
  const Cone cones[] = {{{0.05, -0.03, 1}, 0.2, 0.0, la::kTwoPi * 63 / 64, 64},
                        {{0.1, 0.2, 1}, 0.45, 1.0, 1.6, 12},
                        {{-0.2, 0.05, 1}, 0.9, 4.0, 1.2, 5},
                        {{0.0, 0.0, 1}, 0.35, 2.0, 0.8, 3}};
  for (const Cone& c : cones) {
    const double alpha = c.alpha;
    const Vec3 K = ConeOf(c.axis, alpha, s.scale);
    const std::vector<CanvasPoint> points = DrawCone(K, s.scale, c.phi0, c.span, c.n, g);
    ASSERT_EQ(points.size(), static_cast<std::size_t>(c.n));
    const std::optional<RayMoments> m = PictureRayMoments(points, 0, s.scale, g);
    ASSERT_TRUE(m);
    EXPECT_TRUE(RaysDetermineCone(*m)) << RayConeMeasure(*m);
    for (const ConeFitRule& rule : {kWorkspaceConeFit, kSolverConeFit}) {
      const std::optional<ConeVector> fitted = LeastSquaresConeAxis(*m, rule);
      ASSERT_TRUE(fitted) << "alpha " << alpha << ", " << c.n << " points";
      for (int i = 0; i < 3; ++i) EXPECT_NEAR((*fitted)[i], K[i], 1e-9 * la::Norm(K)) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, DrawnCone, ::testing::ValuesIn(kCameras),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConeFitRule, EachProgramsFloorOnTheDeterminantComesOnTopOfTheMeasure) {
  // Three unit rays of a short arc of one cone: the measure (here det M, as tr M = 3) grows with
  // the sixth power of the arc. Each arc is chosen inside a band of the determinant, then every
  // rule fits it or not as its floor says.
  const DetectorGeometry g{0.048, 21.77, {0, 0}, {1024, 1024}};
  const Vec3 K = ConeOf({0, 0, 1}, std::atan(200 * 0.048 / 21.77), 1.0);  // a circle of 200 pixels
  struct Band {
    double low, high;
    bool workspace, orientationJob, solver, converter;
  };
  const Band bands[] = {
      {1e-16, 1e-13, false, false, false, false},  // below the measure: no rule fits
      {2e-12, 5e-11, true, false, true, false},    // above it, below the orientation job's 1e-10
      {3e-10, 5e-8, true, true, true, false},      // above 1e-10, below the converter's 2^-23
      {1e-6, 1.0, true, true, true, true},
  };
  for (const Band& b : bands) {
    std::optional<RayMoments> m;
    for (double span = 1e-3; span < 1.5; span *= 1.05) {
      m = PictureRayMoments(DrawCone(K, 1.0, 0.3, span, 3, g), 0, 1.0, g);
      const double det = m ? std::fabs(Determinant(m->M)) : 0;
      if (b.low < det && det < b.high) break;
      m.reset();
    }
    ASSERT_TRUE(m) << "no arc with a determinant between " << b.low << " and " << b.high;
    EXPECT_EQ(LeastSquaresConeAxis(*m, kWorkspaceConeFit).has_value(), b.workspace) << b.low;
    EXPECT_EQ(LeastSquaresConeAxis(*m, kOrientationJobConeFit).has_value(), b.orientationJob) << b.low;
    EXPECT_EQ(LeastSquaresConeAxis(*m, kSolverConeFit).has_value(), b.solver) << b.low;
    EXPECT_EQ(LeastSquaresConeAxis(*m, kConverterConeFit).has_value(), b.converter) << b.low;
  }
}

TEST(ConeFitRule, EachFloorHoldsAtItsOwnLimit) {
  // Diagonal sums whose determinant is the floor exactly, or the next power of two below it (and,
  // for the orientation job, twice it): the solver and the converter invert a determinant equal
  // to their tolerance, the orientation job leaves out one that is not above 1e-10. The measure
  // of every one is far above its own limit.
  struct Case {
    ConeFitRule rule;
    la::Vec3 diagonal;
    bool fitted;
  };
  const double p = std::ldexp(1.0, -16);
  const Case cases[] = {
      {kSolverConeFit, {std::ldexp(1.0, -20), p, p}, true},   // det 2^-52
      {kSolverConeFit, {std::ldexp(1.0, -21), p, p}, false},  // det 2^-53
      {kConverterConeFit, {std::ldexp(1.0, -7), 1.0 / 256, 1.0 / 256}, true},
      {kConverterConeFit, {1.0 / 256, 1.0 / 256, 1.0 / 256}, false},
      {kOrientationJobConeFit, {1.0, 1.0, 1e-10}, false},
      {kOrientationJobConeFit, {1.0, 1.0, 2e-10}, true},
  };
  for (const Case& c : cases) {
    RayMoments m;
    for (int i = 0; i < 3; ++i) m.M[i][i] = c.diagonal[i];
    m.S = {1, 1, 1};
    ASSERT_TRUE(RaysDetermineCone(m));
    EXPECT_EQ(LeastSquaresConeAxis(m, c.rule).has_value(), c.fitted) << c.diagonal[0] << " " << c.diagonal[2];
  }
}

TEST(ConeMeasure, DecidesWhetherRaysDetermineACone) {
  // Arcs of one cone from a thousandth of a radian to a whole turn: their measures run from far
  // below the limit to far above it, and the decision follows the measure at every one (also
  // where a quicker test than the eigenvalues is used).
  const DetectorGeometry g{0.048, 21.77, {0.18, -0.15}, {1024, 1024}};
  const Vec3 K = ConeOf({0.1, -0.05, 1}, 0.4, 1.0);
  int below = 0, above = 0;
  for (double span = 1e-3; span < 6.3; span *= 1.1)
    for (int n : {3, 7, 64}) {
      const std::optional<RayMoments> m = PictureRayMoments(DrawCone(K, 1.0, 0.5, span, n, g), 0, 1.0, g);
      ASSERT_TRUE(m);
      const double measure = RayConeMeasure(*m);
      EXPECT_EQ(RaysDetermineCone(*m), measure >= kNoConeMeasure) << span << " " << n << " " << measure;
      (measure < kNoConeMeasure ? below : above)++;
    }
  EXPECT_GT(below, 10);
  EXPECT_GT(above, 10);
}

TEST(PictureRay, IsTheInverseOfTheProjection) {
  const DetectorGeometry g{0.048, 21.77, {0.18, -0.15}, {1024, 768}};
  const Vec3 directions[] = {{0.1, -0.2, -1}, {-0.3, 0.25, -1}, {0, 0, -1}, {0.02, 0.4, -0.7}};
  for (const Vec3& p : directions) {
    const std::array<double, 2> at = PictureOffset(p, g);
    const Vec3 ray = PictureRay(g.PatternSize[0] / 2.0 + at[0], g.PatternSize[1] / 2.0 + at[1], g);
    // The fitting-frame ray is the simulation-frame direction reversed, at camera length.
    const Vec3 expected = Unit({-p[0], -p[1], -p[2]});
    const Vec3 got = Unit(ray);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-15) << i;
    EXPECT_DOUBLE_EQ(ray[2], g.CameraLength);
  }
  // The picture centre lies on the ray through the pattern centre.
  const Vec3 centre = PictureRay(512, 384, g);
  EXPECT_EQ(centre, (Vec3{-0.18, 0.15, 21.77}));
}

TEST(PictureRayMoments, RefusesWhatGivesNoRays) {
  const DetectorGeometry g{0.048, 21.77, {0, 0}, {1024, 1024}};
  const std::vector<CanvasPoint> four{{100, 200}, {300, 250}, {500, 220}, {700, 150}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(PictureRayMoments(four, 0, 0.0, g));
  EXPECT_FALSE(PictureRayMoments(four, 0, -1.0, g));
  EXPECT_FALSE(PictureRayMoments(four, 0, nan, g));
  EXPECT_FALSE(PictureRayMoments(std::span(four).first(2), 0, 1.0, g));
  const std::vector<CanvasPoint> withNan{{100, 200}, {nan, 250}, {500, 220}};
  EXPECT_FALSE(PictureRayMoments(withNan, 0, 1.0, g));
  // The ray through the source point itself (a camera length of 0 at the pattern centre).
  const DetectorGeometry flat{0.048, 0.0, {0, 0}, {1024, 1024}};
  const std::vector<CanvasPoint> throughCentre{{512, 512}, {600, 512}, {512, 600}};
  EXPECT_FALSE(PictureRayMoments(throughCentre, 0, 1.0, flat));
}

TEST(PictureRayMoments, LeavesOutOnePointOnlyFromFourOrMore) {
  const DetectorGeometry g{0.048, 21.77, {0, 0}, {1024, 1024}};
  const std::vector<CanvasPoint> four{{100, 200}, {300, 250}, {500, 220}, {700, 150}};
  const std::vector<CanvasPoint> withoutSecond{four[0], four[2], four[3]};
  const std::optional<RayMoments> left = PictureRayMoments(four, 2, 1.0, g);
  const std::optional<RayMoments> three = PictureRayMoments(withoutSecond, 0, 1.0, g);
  ASSERT_TRUE(left && three);
  EXPECT_EQ(left->M, three->M);
  EXPECT_EQ(left->S, three->S);
  // Of three points none is left out.
  const std::optional<RayMoments> all = PictureRayMoments(withoutSecond, 2, 1.0, g);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->M, three->M);
}

TEST(ConeFrame, RaysLieAtTheHalfOpeningRoundTheAxis) {
  struct Case {
    Vec3 K;
    double scale;
  };
  const Case cases[] = {{{0.3, -0.4, 1.2}, 1.0}, {{0, 0, 1.5}, 1.0},      {{0, 0, -0.4}, 1.54061},
                        {{0.6, 0.2, -0.1}, 2.0}, {{-1.1, 0.0, 0.0}, 1.0}, {{0.2, 0.1, 0.05}, 0.0251}};
  for (const Case& c : cases) {
    const std::optional<ConeFrame> f = ConeFrameOf(c.K, c.scale);
    ASSERT_TRUE(f);
    const double cosine = c.scale * la::Norm(c.K) / 2;
    EXPECT_DOUBLE_EQ(f->Cos, cosine);
    EXPECT_NEAR(f->Sin * f->Sin + f->Cos * f->Cos, 1.0, 1e-15);
    const Vec3 a = Unit(c.K);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(f->Axis[i], a[i], 1e-15);
    EXPECT_NEAR(la::Dot(f->E1, f->Axis), 0, 1e-15);
    EXPECT_NEAR(la::Dot(f->E2, f->Axis), 0, 1e-15);
    EXPECT_NEAR(la::Dot(f->E1, f->E2), 0, 1e-15);
    EXPECT_NEAR(la::Norm(f->E1), 1, 1e-15);
    EXPECT_NEAR(la::Norm(f->E2), 1, 1e-15);
    for (double phi : {0.0, 0.7, 2.5, 4.0}) {
      const Vec3 u = f->RayAt(phi);
      EXPECT_NEAR(la::Norm(u), 1, 1e-15);
      EXPECT_NEAR(la::Dot(u, f->Axis), cosine, 1e-15);
    }
  }
  // An axis along z has no z × axis: E1 is then x.
  const std::optional<ConeFrame> z = ConeFrameOf({0, 0, 1.5}, 1.0);
  ASSERT_TRUE(z);
  EXPECT_EQ(z->E1, (Vec3{1, 0, 0}));
}

TEST(ConeFrame, NoneBeyondTheBraggLimitOrWithoutAnAxis) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // λ|g|/2 just above 1: no cone; exactly 1: the cone closes on its axis.
  EXPECT_FALSE(ConeFrameOf({0, 0, 2.0 / 1.54061 * (1 + 1e-12)}, 1.54061));
  const std::optional<ConeFrame> closed = ConeFrameOf({0, 0, 2.0}, 1.0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->Sin, 0.0);
  EXPECT_FALSE(ConeFrameOf({0, 0, 0}, 1.0));
  EXPECT_FALSE(ConeFrameOf({nan, 0, 1}, 1.0));
  EXPECT_FALSE(ConeFrameOf({0, 0, 1}, nan));
  EXPECT_FALSE(ConeFrameOf({0, 0, std::numeric_limits<double>::infinity()}, 1.0));
}

}  // namespace
}  // namespace mirvo
