// Tests of the orientation conversion library: the specimen frame against TiltsToNormal, the
// beam direction against the lattice, and the screen rotations against the drawn pattern.
#include "core/orientation_conversion.h"

#include "core/kossel_conics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

namespace core = mirvo::core;
using core::Mat3;
using core::Pi;
using core::Vec3;

double MaxDiff(const Mat3& A, const Mat3& B) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

Vec3 Column(const Mat3& M, int j) { return {M[0][j], M[1][j], M[2][j]}; }

struct TiltCase {
  double rotation, tiltX, tiltY;  // degrees
};

class SpecimenFrame : public ::testing::TestWithParam<TiltCase> {};

TEST_P(SpecimenFrame, ThirdAxisIsTheNormalOfTheTilts) {
  const TiltCase& t = GetParam();
  Mat3 T;
  core::addMagneticRotAndTilts(t.rotation * Pi / 180, t.tiltX * Pi / 180, t.tiltY * Pi / 180, core::Identity<3>(), T);
  const Vec3 normal = core::TiltsToNormal(t.tiltX, t.tiltY);
  const Vec3 z = Column(T, 2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(z[i], normal[i], 1e-15);
  EXPECT_LT(MaxDiff(core::MatMul(T, core::Transposed(T)), core::Identity<3>()), 1e-15);
  EXPECT_NEAR(core::Det3(T), 1.0, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(Table, SpecimenFrame,
                         ::testing::Values(TiltCase{0, 30, 20}, TiltCase{0, -15, 40}, TiltCase{0, 70, -10},
                                           TiltCase{25, 30, 20}, TiltCase{-90, 5, 5}, TiltCase{0, 0, 0}),
                         [](const ::testing::TestParamInfo<TiltCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

TEST(SpecimenFrame, AddAndSubtractUndoEachOther) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> angle(-1.2, 1.2), euler(0, 2 * Pi);
  for (int i = 0; i < 200; ++i) {
    const Mat3 G = core::EulerToMatrix(euler(gen), euler(gen) / 2, euler(gen));
    const double w = angle(gen), tX = angle(gen), tY = angle(gen);
    Mat3 Gs, back;
    core::addMagneticRotAndTilts(w, tX, tY, G, Gs);
    core::subtractMagneticRotAndTilts(w, tX, tY, Gs, back);
    EXPECT_LT(MaxDiff(back, G), 1e-14);
    EXPECT_LT(MaxDiff(core::MatMul(Gs, core::Transposed(Gs)), core::Identity<3>()), 1e-14);
    // The specimen normal in crystal components is G·TiltsToNormal: G_s maps specimen z onto it.
    const Vec3 n = core::MatVec(G, core::TiltsToNormal(tX * 180 / Pi, tY * 180 / Pi));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(Gs[k][2], n[k], 1e-14);
  }
  const Mat3 G = core::EulerToMatrix(0.1, 0.2, 0.3);
  Mat3 same;
  core::addMagneticRotAndTilts(0, 0, 0, G, same);
  EXPECT_EQ(same, G);
}

// Hexagonal cell (3, 3, 5, 90°, 90°, 120°), a along x: a cubic cell would hide A⁻¹ against A⁻ᵀ.
const Mat3 kHexagonal = {{{3, 0, 0}, {-1.5, 2.598076211353316, 0}, {0, 0, 5}}};

TEST(BeamDirection, IsTheLatticeDirectionAlongTheMicroscopeZAxis) {
  std::mt19937 gen(12);
  std::uniform_real_distribution<double> d360(0, 360), d180(1, 179);
  for (int i = 0; i < 200; ++i) {
    const double phi1 = d360(gen), Phi = d180(gen), phi2 = d360(gen);
    Vec3 zone{};
    std::int32_t status = -1;
    core::ConvEToZ(phi1, Phi, phi2, kHexagonal, zone, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(std::max({std::fabs(zone[0]), std::fabs(zone[1]), std::fabs(zone[2])}), 1.0, 1e-15);
    // u·a + v·b + w·c must point along G·e3, the beam axis in crystal components.
    const Mat3 G = core::EulerToMatrix(phi1 * Pi / 180, Phi * Pi / 180, phi2 * Pi / 180);
    const Vec3 direction = core::MatVec(core::Transposed(kHexagonal), zone);
    const Vec3 beam = Column(G, 2);
    EXPECT_NEAR(core::Dot(direction, beam) / core::Norm(direction), 1.0, 1e-12);

    double backPhi = -1, backPhi2 = -1;
    core::ConvZToE(zone, kHexagonal, backPhi, backPhi2, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(backPhi, Phi, 1e-9);
    EXPECT_NEAR(backPhi2, phi2, 1e-9);
  }
}

TEST(BeamDirection, OfTheStartOrientationIsTheCubeAxis) {
  Vec3 zone{};
  std::int32_t status = -1;
  const Mat3 cubic = {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}};
  core::ConvEToZ(0, 0, 0, cubic, zone, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(zone[0], 0, 1e-15);
  EXPECT_NEAR(zone[1], 0, 1e-15);
  EXPECT_EQ(zone[2], 1);
  // [1 1 1]: Phi = arccos(1/√3), phi2 = 45°.
  double Phi = 0, phi2 = 0;
  core::ConvZToE({1, 1, 1}, cubic, Phi, phi2, status);
  EXPECT_NEAR(Phi, std::acos(1 / std::sqrt(3.0)) * 180 / Pi, 1e-12);
  EXPECT_NEAR(phi2, 45, 1e-12);
}

TEST(BeamDirection, RefusesWhatCannotBeConverted) {
  double Phi = 7, phi2 = 8;
  std::int32_t status = 0;
  core::ConvZToE({0, 0, 0}, kHexagonal, Phi, phi2, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(Phi, 7);
  EXPECT_EQ(phi2, 8);
  Vec3 zone{5, 6, 7};
  core::ConvEToZ(10, 20, 30, Mat3{}, zone, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(zone, (Vec3{5, 6, 7}));
}

// Where the simulation draws a crystal direction: a cone with λ|g|/2 = 1 collapses onto its axis,
// so its label marks the point where the axis meets the picture.
core::CanvasPoint SpotOf(const Vec3& crystalDirection, const Vec3& euler) {
  core::ConeGeometry g;  // defaults: camera length 21.77, pixel size 0.048, 1024 × 1024
  g.Wavelength = 2.0;
  const Mat3 M = core::EulerToMatrix(euler[0] * Pi / 180, euler[1] * Pi / 180, euler[2] * Pi / 180);
  Vec3 G = crystalDirection;  // unit length: |G| = 2/λ
  core::RotateVector(G, M);
  const core::ConeTrace trace = core::TraceReflectionCone(g, G, {0, 0, 1});
  EXPECT_TRUE(trace.drawn);
  return trace.labelTopLeft;
}

struct ScreenRotationCase {
  const char* name;
  double angle;
  std::int32_t axis;
  int dx, dy;  // expected direction of motion on the picture
};

class ScreenRotation : public ::testing::TestWithParam<ScreenRotationCase> {};

TEST_P(ScreenRotation, MovesThePatternAsTheArrowsSay) {
  // The tuning arrows pass: left arrow a negative angle about axis 1 ("Moves the simulated pattern
  // left"), right arrow a positive one, up arrow a positive angle about axis 0 ("Moves the
  // simulated pattern up"), down arrow a negative one.
  const ScreenRotationCase& c = GetParam();
  const Vec3 euler = {40, 35, 70};
  const Mat3 G = core::EulerToMatrix(euler[0] * Pi / 180, euler[1] * Pi / 180, euler[2] * Pi / 180);
  // A crystal direction that meets the picture near its centre.
  Vec3 d = core::MatVec(G, {0.02, -0.01, -1});
  const double n = core::Norm(d);
  d = {d[0] / n, d[1] / n, d[2] / n};

  Vec3 rotated = euler;
  std::int32_t status = -1;
  core::XYRotat(rotated[0], rotated[1], rotated[2], c.angle, c.axis, status);
  ASSERT_EQ(status, 0);
  const core::CanvasPoint before = SpotOf(d, euler), after = SpotOf(d, rotated);
  const double shift = 21.77 * std::tan(std::fabs(c.angle) * Pi / 180) / 0.048;  // pixels
  EXPECT_NEAR(after.x - before.x, c.dx * shift, 1.5);
  EXPECT_NEAR(after.y - before.y, c.dy * shift, 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenRotation,
    ::testing::Values(ScreenRotationCase{"Left", -3, 1, -1, 0}, ScreenRotationCase{"Right", 3, 1, 1, 0},
                      ScreenRotationCase{"Up", 3, 0, 0, -1}, ScreenRotationCase{"Down", -3, 0, 0, 1}),
    [](const ::testing::TestParamInfo<ScreenRotationCase>& info) { return std::string(info.param.name); });

TEST(ScreenRotation, TurnsTheCrystalAboutTheMicroscopeAxis) {
  // The microscope-frame image of the crystal turns right-handedly: G1ᵀ = R(axis, angle)·G0ᵀ.
  const double a = 10 * Pi / 180, c = std::cos(a), s = std::sin(a);
  const Mat3 aboutY = {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
  const Mat3 aboutX = {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
  const Mat3 G0 = core::EulerToMatrix(40 * Pi / 180, 35 * Pi / 180, 70 * Pi / 180);
  for (const auto& [axis, R] : {std::pair<std::int32_t, Mat3>{1, aboutY}, std::pair<std::int32_t, Mat3>{0, aboutX}}) {
    double phi1 = 40, Phi = 35, phi2 = 70;
    std::int32_t status = -1;
    core::XYRotat(phi1, Phi, phi2, 10, axis, status);
    ASSERT_EQ(status, 0);
    const Mat3 G1 = core::EulerToMatrix(phi1 * Pi / 180, Phi * Pi / 180, phi2 * Pi / 180);
    EXPECT_LT(MaxDiff(core::Transposed(G1), core::MatMul(R, core::Transposed(G0))), 1e-12) << "axis " << axis;
  }
  double phi1 = 40, Phi = 35, phi2 = 70;
  std::int32_t status = 0;
  core::XYRotat(phi1, Phi, phi2, 1, 5, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(phi1, 40);
}

}  // namespace
