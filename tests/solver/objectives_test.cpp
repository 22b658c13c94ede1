// Cone geometry and the objective functions: small facts with independent oracles, and values
// that stay finite where the geometry has no answer.
#include "solver/cone_geometry.h"

#include "common/cone_geometry.h"
#include "common/exchange_files.h"
#include "common/free_format_reader.h"
#include "common/linalg_functions.h"
#include "common/processors.h"
#include "common/worker_pool.h"
#include "solver/data_reader.h"
#include "solver/intersection_objective.h"
#include "solver/line_intersections.h"
#include "solver/line_objective.h"
#include "tests/solver/forward_model.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace mirvo::solver {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Unit directions on a cone of half-angle alpha about z, scaled to `length`.
void Cone(double alpha, double length, int n, double* x, double* y, double* z) {
  for (int k = 0; k < n; ++k) {
    const double phi = 2 * std::numbers::pi * k / n + 0.1;
    x[k] = length * std::sin(alpha) * std::cos(phi);
    y[k] = length * std::sin(alpha) * std::sin(phi);
    z[k] = length * std::cos(alpha);
  }
}

TEST(ConeGeometry, ConeAxisOfSixtyDegreeCone) {
  double x[64], y[64], z[64];
  for (double length : {1.0, 2.0}) {
    Cone(60 * kDeg, length, 64, x, y, z);
    Vec3 axis{9, 9, 9};
    int status = -1;
    FIT_CONE_AXIS(64, x, y, z, axis, status);
    ASSERT_EQ(status, 0);
    EXPECT_NEAR(axis[0], 0, 1e-14);
    EXPECT_NEAR(axis[1], 0, 1e-14);
    EXPECT_NEAR(axis[2], length, 1e-14);  // 2 L cos(60 deg)
  }
  // Two directions give no cone; the axis is left as it was.
  Vec3 axis{7, 7, 7};
  int status = 0;
  FIT_CONE_AXIS(2, x, y, z, axis, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(axis, (Vec3{7, 7, 7}));
}

TEST(ConeGeometry, CommonRaysLieOnBothCones) {
  // Axis vectors of unit length: half-angles 60 degrees, axes 90 degrees apart.
  const Vec3 a{1, 0, 0}, b{0, 1, 0};
  Vec3 d1{}, d2{};
  int status = -1;
  CONE_PAIR_DIRECTIONS(a, b, status, d1, d2);
  ASSERT_EQ(status, 0);
  for (const Vec3& d : {d1, d2}) {
    EXPECT_NEAR(la::Dot(d, d), 1, 1e-15);
    EXPECT_NEAR(la::Dot(d, a), 0.5, 1e-15);
    EXPECT_NEAR(la::Dot(d, b), 0.5, 1e-15);
  }
  EXPECT_GT(std::fabs(d1[2] - d2[2]), 1);  // the two rays, one on each side
  // Parallel axes: no common ray, nothing written.
  Vec3 u{5, 5, 5};
  CONE_PAIR_DIRECTIONS(a, {2, 0, 0}, status, u, u);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(u, (Vec3{5, 5, 5}));
}

TEST(ConeGeometry, StrainedConesReduceToTheCartesianCaseForAUnitMetric) {
  const Mat3 I = la::Identity<3>();
  const Vec3 a{0.9, 0.2, 0.3}, b{-0.1, 0.8, 0.4};
  Vec3 c1{}, c2{}, s1{}, s2{};
  int sc = -1, ss = -1;
  CONE_PAIR_DIRECTIONS(a, b, sc, c1, c2);
  STRAINED_CONE_DIRECTIONS(a, b, I, I, 1.0, 1.0, s1, s2, ss);
  ASSERT_EQ(sc, 0);
  ASSERT_EQ(ss, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(s1[i], c1[i], 1e-14);
    EXPECT_NEAR(s2[i], c2[i], 1e-14);
  }
}

TEST(ConeGeometry, StrainedConesSatisfyBothBraggConditionsInASkewMetric) {
  const Mat3 basis{{{3.1, 0.0, 0.0}, {0.2, 3.5, 0.0}, {-0.1, 0.3, 4.2}}};
  Mat3 recip{};
  int status = 0;
  INVMAT(basis, recip, kTiny, status);
  const Mat3 G = la::MatMul(la::Transposed(recip), recip);
  Mat3 Ginv{};
  INVMAT(G, Ginv, kTiny, status);
  const double lambda = 1.4;
  const Vec3 h1{1, 1, 0}, h2{0, 1, 2};
  Vec3 d1{}, d2{};
  STRAINED_CONE_DIRECTIONS(h1, h2, G, Ginv, DET3(G), lambda, d1, d2, status);
  ASSERT_EQ(status, 0);
  for (const Vec3& d : {d1, d2}) {
    const Vec3 x = la::MatVec(recip, d);  // Cartesian direction
    const Vec3 g1 = la::MatVec(recip, h1), g2 = la::MatVec(recip, h2);
    EXPECT_NEAR(std::sqrt(la::Dot(x, x)) * lambda, 1, 1e-14);
    EXPECT_NEAR(2 * la::Dot(x, g1), la::Dot(g1, g1), 1e-14);
    EXPECT_NEAR(2 * la::Dot(x, g2), la::Dot(g2, g2), 1e-14);
  }
  // Nearly parallel reciprocal vectors of different lengths: coaxial cones of different
  // half-angles share no ray, which is a status, not a NaN.
  Vec3 u{3, 3, 3};
  STRAINED_CONE_DIRECTIONS(h1, {2, 2, 0.0001}, G, Ginv, DET3(G), lambda, u, u, status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(u, (Vec3{3, 3, 3}));
}

struct MeetCase {
  double alpha_deg, beta_deg, gamma_deg, tol;
  int status;
};

class ConesMeet : public ::testing::TestWithParam<MeetCase> {};

TEST_P(ConesMeet, MarginFromTangency) {
  const MeetCase& c = GetParam();
  const Vec3 a{0, 0, 2 * std::cos(c.alpha_deg * kDeg)};
  const double g = c.gamma_deg * kDeg, lb = 2 * std::cos(c.beta_deg * kDeg);
  const Vec3 b{lb * std::sin(g), 0, lb * std::cos(g)};
  int status = 5;
  ConesMeetWithin(a, b, c.tol, status);
  EXPECT_EQ(status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConesMeet,
    ::testing::Values(MeetCase{60, 60, 90, 0.5, 0},                                    // margin 30 degrees
                      MeetCase{40, 10, 35, 0.0512, 0},                                 // margin 5 degrees = 0.0873
                      MeetCase{40, 10, 35, 0.1, -1}, MeetCase{50, 30, 0, 0.0512, -1},  // parallel axes
                      MeetCase{50, 50, 0, 0.0512, -1},                                 // equal cones
                      MeetCase{60, 60, 180, 0.0512, -1}                                // antiparallel axes
                      ),
    [](const auto& info) {
      const MeetCase& c = info.param;
      return mirvo::test::CaseName(std::array<double, 4>{c.alpha_deg, c.beta_deg, c.gamma_deg, c.tol});
    });

TEST(ConeGeometry, CheckToleranceIsATenthOfThePatternHeight) {
  PatternData P;
  P.PAT_SIZE[1] = 1024 * 0.1;
  P.CAMLEN = 200;
  // Margin 5 degrees (0.0873) against tol 102.4 / 2000 = 0.0512: accepted.
  const Vec3 a{0, 0, 2 * std::cos(40 * kDeg)};
  const Vec3 b{2 * std::cos(10 * kDeg) * std::sin(35 * kDeg), 0, 2 * std::cos(10 * kDeg) * std::cos(35 * kDeg)};
  int status = -1;
  CONES_MEET_CHECK(a, b, P, status);
  EXPECT_EQ(status, 0);
  P.CAMLEN = 50;  // tol 0.2048
  CONES_MEET_CHECK(a, b, P, status);
  EXPECT_EQ(status, -1);
}

// --- The objectives' own copies of the shared mathematics, held to it -----------------------

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The exact path's rotation R(q) against the shared rotation of the Rodrigues vector -q: the same
// numerators, divided there and multiplied by the rounded 1 / (1 + |q|^2) here, so every element
// lies within four rounding units of the shared one, and is the same bits where 1 + |q|^2 is a
// power of two (its reciprocal exact).
void ExpectRotationHeldToTheShared(const Vec3& q) {
  const Mat3 R = ExactRotation(q);
  Mat3 shared{};
  la::RodriguesToMatrix({-q[0], -q[1], -q[2]}, shared);
  int exponent = 0;
  const bool exactReciprocal = std::frexp(1 + la::Dot(q, q), &exponent) == 0.5;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (exactReciprocal) {
        EXPECT_EQ(Bits(R[i][j]), Bits(shared[i][j])) << i << j;
      } else {
        EXPECT_LE(std::fabs(R[i][j] - shared[i][j]), 0x1p-51 * std::fabs(shared[i][j])) << i << j;
      }
    }
}

struct RotationCase {
  const char* name;
  Vec3 q;  // |q| = tan(angle / 2)
};

const RotationCase kRotations[] = {
    {"None", {0, 0, 0}},
    {"QuarterTurn", {0, 0, 1}},       // 1 + |q|^2 = 2
    {"TwoThirdsOfATurn", {1, 1, 1}},  // 1 + |q|^2 = 4
    {"FittedCorrection", {1.9e-3, -2.4e-3, 1.1e-3}},
    {"General", {0.3, -0.7, 0.2}},
    {"TinyAngle", {1e-9, -2e-9, 3e-9}},
    {"FarBelowRounding", {1e-150, 0, -1e-150}},
    {"HalfTurnLessAMilliradian", {2 * 666.66666625, 666.66666625, -2 * 666.66666625}},  // tan(pi/2 - 5e-4) / 3
    {"HalfTurnLessTenNanoradians", {0, 2e8, 0}},
};

class ExactPathRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(ExactPathRotation, IsTheSharedRotationButForTheLastBits) { ExpectRotationHeldToTheShared(GetParam().q); }

INSTANTIATE_TEST_SUITE_P(Table, ExactPathRotation, ::testing::ValuesIn(kRotations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExactPathRotation, IsTheSharedRotationOnRandomAxesAndAngles) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-1, 1), decade(-12, 8);
  for (int n = 0; n < 300; ++n) {
    const Vec3 axis{u(rng), u(rng), u(rng)};
    const double length = std::pow(10.0, decade(rng)) / la::Norm(axis);
    SCOPED_TRACE(n);
    ExpectRotationHeldToTheShared({axis[0] * length, axis[1] * length, axis[2] * length});
  }
}

// The lanes of strategy 5's cone fit (ConeAxisTerms) against the shared cone fit
// (ConeAxisFromSums, common/cone_geometry.h) on the same ray sums, turned by the same working
// orientation: on the lines whose rays determine a cone the term is the shared axis's, bit for
// bit; on rays in one plane or nearly so, where the shared fit finds none, it is that of INVMAT's
// arithmetic on the same sums (a null axis where INVMAT refuses), and never another line's.
enum class Rays { FullCones, ShortArcs, ThreeRays, NearlyStraight, Straight, Coincident, None };

struct LaneCase {
  const char* name;
  Rays rays;
  bool identityOrientation;
  bool sharedFits;  // the shared fit finds a cone on every line (or on none)
};

const LaneCase kLaneCases[] = {
    {"FullCones", Rays::FullCones, false, true},
    {"FullConesUnturned", Rays::FullCones, true, true},
    {"ShortArcs", Rays::ShortArcs, false, true},
    {"ThreeRays", Rays::ThreeRays, false, true},
    {"NearlyStraightLines", Rays::NearlyStraight, false, false},
    {"StraightLines", Rays::Straight, false, false},
    {"CoincidentRays", Rays::Coincident, false, false},
    {"NoRays", Rays::None, false, false},
};

// The rays of one line, length 1 / lambda: detector-frame directions (z towards the detector).
std::vector<Vec3> LineRays(Rays kind, std::mt19937_64& rng, Vec3& cone) {
  constexpr double lambda = 1.5406, cl = 20;
  std::uniform_real_distribution<double> u(-1, 1), unit(0, 1);
  std::vector<Vec3> rays;
  const auto scaled = [&](const Vec3& e) {
    const double f = 1 / (la::Norm(e) * lambda);
    return Vec3{e[0] * f, e[1] * f, e[2] * f};
  };
  if (kind == Rays::FullCones || kind == Rays::ShortArcs || kind == Rays::ThreeRays) {
    // A cone of half-opening alpha about an axis near z, traced over an arc of the azimuth.
    const double alpha = (kind == Rays::ShortArcs ? 80 + 5 * unit(rng) : 25 + 55 * unit(rng)) * kDeg;
    const double arc = kind == Rays::ShortArcs ? 8 * kDeg : 2 * std::numbers::pi;
    const int n = kind == Rays::ThreeRays ? 3 : 8 + static_cast<int>(56 * unit(rng));
    Vec3 axis{0.3 * u(rng), 0.3 * u(rng), 1};
    axis = scaled(axis);
    Vec3 e1{}, e2{};
    bool failed = false;
    UnitCrossProduct(axis, {0, 0, 1}, e1, failed);
    UnitCrossProduct(axis, e1, e2, failed);
    const double a = la::Norm(axis), start = 2 * std::numbers::pi * unit(rng);
    for (int k = 0; k < n; ++k) {
      const double phi = start + arc * k / (kind == Rays::ShortArcs ? n - 1 : n);
      const double c = std::cos(alpha), s = std::sin(alpha);
      rays.push_back({a * (s * (std::cos(phi) * e1[0] + std::sin(phi) * e2[0])) + c * axis[0],
                      a * (s * (std::cos(phi) * e1[1] + std::sin(phi) * e2[1])) + c * axis[1],
                      a * (s * (std::cos(phi) * e1[2] + std::sin(phi) * e2[2])) + c * axis[2]});
    }
    cone = {2 * std::cos(alpha) * axis[0], 2 * std::cos(alpha) * axis[1], 2 * std::cos(alpha) * axis[2]};
    return rays;
  }
  cone = {u(rng), u(rng), 1};  // any g' will do where there is no cone
  if (kind == Rays::None) return rays;
  // Points along a straight line of the picture (rays in one plane through the source), bent
  // off it by 1e-9 of their spread for the nearly straight ones.
  const double x0 = 4 * u(rng), y0 = 4 * u(rng), dx = u(rng), dy = u(rng);
  const double bend = kind == Rays::NearlyStraight ? 1e-9 : 0;
  const int n = 16;
  for (int k = 0; k < n; ++k) {
    const double t = kind == Rays::Coincident ? 0.5 : double(k) / (n - 1);
    const double off = bend * 4 * t * (1 - t);
    rays.push_back(scaled({x0 + 4 * t * dx - off * dy, y0 + 4 * t * dy + off * dx, cl}));
  }
  return rays;
}

class LaneConeAxis : public ::testing::TestWithParam<LaneCase> {};

TEST_P(LaneConeAxis, IsTheSharedConeFitOnTheSameSums) {
  const LaneCase& c = GetParam();
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi), noise(-1e-4, 1e-4);
  const Mat3 Mp = c.identityOrientation ? la::Identity<3>() : la::EulerToMatrix(angle(rng), angle(rng) / 2, angle(rng));
  // 13 lines: one vector of eight lanes and a part of the next.
  constexpr int lines = 13;
  double sums[9][kMaxLines] = {}, g[3][kMaxLines] = {}, terms[kMaxLines] = {};
  Mat3 N[lines];
  Vec3 b[lines];
  for (int m = 0; m < lines; ++m) {
    Vec3 cone{};
    RayMoments moments;
    for (const Vec3& r : LineRays(c.rays, rng, cone)) moments.Add(r);
    const double* from[9] = {&moments.M[0][0], &moments.M[0][1], &moments.M[0][2], &moments.M[1][1], &moments.M[1][2],
                             &moments.M[2][2], &moments.S[0],    &moments.S[1],    &moments.S[2]};
    for (int k = 0; k < 9; ++k) sums[k][m] = *from[k];
    // The crystal-frame sums as the shared fit takes them, and a g' near the turned cone vector.
    N[m] = la::MatMul(Mp, la::MatMul(moments.M, la::Transposed(Mp)));
    b[m] = la::MatVec(Mp, moments.S);
    const Vec3 gp = la::MatVec(Mp, cone);
    for (int k = 0; k < 3; ++k) g[k][m] = gp[k] * (1 + noise(rng));
  }
  ConeAxisTerms(lines, sums, Mp, g[0], g[1], g[2], terms);

  for (int m = 0; m < lines; ++m) {
    SCOPED_TRACE("line " + std::to_string(m));
    Vec3 shared{};
    int status = -1;
    ConeAxisFromSums(N[m], b[m], shared, status);
    EXPECT_EQ(status == 0, c.sharedFits) << "the shared fit";
    // INVMAT's arithmetic: v = N^-1 b, AXIS = 2 v / |v|^2, or a null axis.
    Vec3 axis{0, 0, 0};
    Mat3 inverse{};
    int invertible = -1;
    INVMAT(N[m], inverse, kTiny, invertible);
    if (invertible == 0) {
      const Vec3 v = la::MatVec(inverse, b[m]);
      const Vec3 h{v[0] / 2, v[1] / 2, v[2] / 2};
      const double hh = la::Dot(h, h);
      if (hh > 0 && std::isfinite(hh)) axis = {h[0] / hh, h[1] / hh, h[2] / hh};
    }
    if (status == 0) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Bits(axis[k]), Bits(shared[k])) << k;
    }
    const double d0 = g[0][m] - axis[0], d1 = g[1][m] - axis[1], d2 = g[2][m] - axis[2];
    EXPECT_EQ(Bits(terms[m]), Bits(d0 * d0 + d1 * d1 + d2 * d2));
  }
  // Lanes past the last line are left alone.
  for (int m = lines; m < kMaxLines; ++m) EXPECT_EQ(terms[m], 0);
}

INSTANTIATE_TEST_SUITE_P(Table, LaneConeAxis, ::testing::ValuesIn(kLaneCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Objectives : public mirvo::test::TempFolderTest {
 protected:
  std::unique_ptr<SolverWork> Read(int strategy) {
    std::vector<test::PatternTruth> p(2);
    p[1].euler_deg = {80, 50, 110};
    for (auto& t : p) t.cl_true = 18;
    test::WriteDataset(test::MakeDataset(p, {}));
    return test::ReadForStrategy(strategy);
  }
};

TEST_F(Objectives, SingularStrainGivesALargeFiniteValue) {
  for (int strategy : {0, 3, 5}) {
    auto w = Read(strategy);
    double X[66] = {-1.0};  // e11 = -1: I + E is singular
    const double f = strategy <= 2 ? FCN_INTERSECTIONS(*w, X) : FCN_LINES(*w, X);
    EXPECT_EQ(f, kObjectiveCeiling) << strategy;
  }
}

TEST_F(Objectives, IntersectionValueStaysFiniteWhereModelConesPartWays) {
  auto w = Read(0);
  double zero0[66] = {};
  FCN_INTERSECTIONS(*w, zero0);
  const std::vector<double> before(w->pat[0].MODEL_X, w->pat[0].MODEL_X + w->pat[0].NINTS);
  double X[66] = {-0.5, -0.5, -0.5};  // g' = 2 g: some strained cones vanish or part ways
  const double f = FCN_INTERSECTIONS(*w, X);
  EXPECT_TRUE(std::isfinite(f));
  int kept = 0;
  for (int n = 0; n < w->pat[0].NINTS; ++n) kept += (w->pat[0].MODEL_X[n] == before[n]);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, w->pat[0].NINTS);
  for (int n = 0; n < w->pat[0].NINTS; ++n) {
    EXPECT_TRUE(std::isfinite(w->pat[0].MODEL_X[n]));
    EXPECT_TRUE(std::isfinite(w->pat[0].INT_X[n]));
  }
  double zero[66] = {};
  EXPECT_LT(FCN_INTERSECTIONS(*w, zero), 1e-12);  // data without strain, from the truth
}

TEST_F(Objectives, RatioStrategiesIgnoreTheCameraLengthParameters) {
  for (int strategy : {1, 2}) {
    auto w = Read(strategy);
    double X[66] = {1e-4, 0, -2e-4, 0, 0, 1e-4, 1e-3, 0, 0};
    const double f0 = FCN_INTERSECTIONS(*w, X);
    X[8] = 0.01;    // pattern 1 camera length
    X[11] = -0.01;  // pattern 2
    EXPECT_EQ(FCN_INTERSECTIONS(*w, X), f0) << strategy;
  }
  auto w = Read(0);
  double X[66] = {};
  const double f0 = FCN_INTERSECTIONS(*w, X);
  X[8] = 0.01;
  EXPECT_GT(FCN_INTERSECTIONS(*w, X), f0 + 1e-6);
}

TEST_F(Objectives, DivisorCountsOrderedPairs) {
  auto w = Read(0);
  // Keep 3 and 4 intersections: D = 6 + 12 = 18 ordered pairs.
  w->pat[0].NINTS = 3;
  w->pat[1].NINTS = 4;
  double X[66] = {5e-4};
  // The sum over the pairs with the independent model positions: evaluate once to move and
  // model them, then recompute S from the stored positions.
  const double f = FCN_INTERSECTIONS(*w, X);
  double S = 0;
  for (int p = 0; p < 2; ++p) {
    const PatternData& P = w->pat[p];
    for (int i = 0; i < P.NINTS; ++i)
      for (int j = i + 1; j < P.NINTS; ++j) {
        const double dm = std::hypot(P.INT_X[i] - P.INT_X[j], P.INT_Y[i] - P.INT_Y[j]);
        const double dq = std::hypot(P.MODEL_X[i] - P.MODEL_X[j], P.MODEL_Y[i] - P.MODEL_Y[j]);
        S += (dq - dm) * (dq - dm);
      }
  }
  EXPECT_NEAR(f, 1000 * S / (18 * w->LENGTH_SCALE * w->LENGTH_SCALE), 1e-9 * f);
}

TEST_F(Objectives, LineDivisorIsTheNumberOfIndexedLinesForEveryStrategy) {
  for (int strategy : {3, 4, 5}) {
    auto w = Read(strategy);
    double X[66] = {3e-4};
    const double f = FCN_LINES(*w, X);
    // One line fewer in pattern 2 removes its term and one from the divisor: the value scales
    // by the line count, whatever the strategy counts (points or lines).
    const int L = w->pat[0].NLINES_IDX + w->pat[1].NLINES_IDX;
    w->pat[1].NPTS[w->pat[1].NLINES_IDX - 1] = 0;  // the last line contributes nothing now
    const double g = FCN_LINES(*w, X);
    w->pat[1].NLINES_IDX -= 1;
    const double h = FCN_LINES(*w, X);
    if (strategy != 5) {  // a line without points has no cone axis in strategy 5
      EXPECT_NEAR(h * (L - 1), g * L, 1e-12 * g * L);
    }
    EXPECT_GT(f, 0);
  }
}

struct ThreadCase {
  int mode;
  int strategy;
};

// The objective of a fit, its patterns spread over threads, against the plain one on one
// thread: the same bits for any number of threads. Five patterns of different sizes, so the
// patterns reach the threads in a different order from call to call, and trial points where
// every pattern's parameters differ.
class ThreadedLineObjective : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<ThreadCase> {};

TEST_P(ThreadedLineObjective, SameBitsForAnyNumberOfThreads) {
  const ThreadCase& c = GetParam();
  std::vector<test::PatternTruth> p(5);
  for (int i = 0; i < 5; ++i) {
    p[i].euler_deg = {10.0 + 47 * i, 30.0 + 6 * i, 20.0 + 31 * i};
    p[i].cl_true = 18;
    p[i].lines = 6 + 5 * i;
    p[i].points = 40 - 6 * i;
    p[i].normal = {0.1 * i, -0.05 * i, 1};
  }
  test::WriteDataset(test::MakeDataset(p, {8e-4, -5e-4, 3e-4, 2e-4, -4e-4, 6e-4}));
  auto w = std::make_unique<SolverWork>();
  w->MODE = c.mode;
  w->STRATEGY = c.strategy;
  w->IDENTITY = la::Identity<3>();
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) w->TMATRIX[i - 1][j - 1] = (i == j ? 1.0 : 0.02 * (i - j));
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
  READ_DATA_HEADER(in, *w);
  READ_PATTERN_LINES(in, *w);
  ASSERT_EQ(w->NPAT, 5);

  std::vector<std::unique_ptr<LineObjective>> threaded;
  for (int t : {1, 2, 3, 4, 8}) threaded.push_back(std::make_unique<LineObjective>(*w, t));
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-2e-3, 2e-3);
  for (int trial = 0; trial < 25; ++trial) {
    double X[66];
    for (double& x : X) x = u(rng);
    const double f = FCN_LINES(*w, X);
    ASSERT_GT(f, 0);
    ASSERT_LT(f, kObjectiveCeiling);
    for (const auto& o : threaded)
      EXPECT_EQ(std::bit_cast<std::uint64_t>((*o)(X)), std::bit_cast<std::uint64_t>(f))
          << o->Threads() << " threads, trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadedLineObjective,
                         ::testing::Values(ThreadCase{0, 3}, ThreadCase{1, 3}, ThreadCase{2, 3}, ThreadCase{0, 4},
                                           ThreadCase{1, 4}, ThreadCase{2, 4}, ThreadCase{0, 5}, ThreadCase{1, 5},
                                           ThreadCase{2, 5}),
                         [](const auto& info) {
                           return "Mode" + std::to_string(info.param.mode) + "Strategy" +
                                  std::to_string(info.param.strategy);
                         });

// Patterns of `lines` lines with `points` points each, for the thread-choice tests.
std::unique_ptr<SolverWork> LineData(int patterns, int lines, int points, int strategy) {
  std::vector<test::PatternTruth> p(static_cast<std::size_t>(patterns));
  for (int i = 0; i < patterns; ++i) {
    p[i].euler_deg = {10.0 + 37 * i, 30.0 + 4 * i, 20.0 + 53 * i};
    p[i].cl_true = 16;
    p[i].lines = lines;
    p[i].points = points;
  }
  test::WriteDataset(test::MakeDataset(p, {8e-4, -5e-4, 3e-4, 2e-4, -4e-4, 6e-4}));
  return test::ReadForStrategy(strategy);
}

// The threads an evaluation is worth: one for the few patterns of 16 lines that data usually
// have, where handing out parts costs more than it saves; more only at far larger data, never
// more than the processors.
struct ChoiceCase {
  const char* name;
  int patterns, lines, points, strategy, processors;
  int fewest, most;  // the threads chosen lie in [fewest, most]
};

class ObjectiveThreadChoice : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ObjectiveThreadChoice, SplitsOnlyLargeData) {
  const ChoiceCase& c = GetParam();
  auto w = LineData(c.patterns, c.lines, c.points, c.strategy);
  ASSERT_EQ(w->NPAT, c.patterns);
  const int threads = ObjectiveThreads(*w, c.processors);
  EXPECT_GE(threads, c.fewest);
  EXPECT_LE(threads, c.most);
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectiveThreadChoice,
                         ::testing::Values(ChoiceCase{"TwoPatternsOf16Lines", 2, 16, 16, 3, 8, 1, 1},
                                           ChoiceCase{"TenPatternsOf16Lines", 10, 16, 16, 3, 8, 1, 1},
                                           ChoiceCase{"TenPatternsOf16LinesStrategy5", 10, 16, 16, 5, 8, 1, 1},
                                           ChoiceCase{"CapacityOnTwoProcessors", 10, 32, 64, 3, 2, 2, 2},
                                           ChoiceCase{"CapacityOnOneProcessor", 10, 32, 64, 5, 1, 1, 1},
                                           ChoiceCase{"CapacityOnEight", 10, 32, 64, 5, 8, 3, kMaxObjectiveThreads}),
                         [](const auto& info) { return std::string(info.param.name); });

// Just below and just at the work that pays for a second thread (found by taking points off the
// lines one at a time until the choice drops to one thread), the objective a fit makes chooses
// one thread and then two, and gives the bits of FCN_LINES on either side.
class ThreadChoiceBoundary : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(ThreadChoiceBoundary, SameBitsJustBelowAndAtTheSplit) {
  auto w = LineData(10, 16, 64, GetParam());
  ASSERT_EQ(ObjectiveThreads(*w, 2), 2) << "the data must start above the split";
  int lastPattern = 0, lastLine = 0;
  while (ObjectiveThreads(*w, 2) == 2) {
    // The first line with the most points gives one up.
    lastPattern = lastLine = 0;
    for (int p = 0; p < w->NPAT; ++p)
      for (int m = 0; m < w->pat[p].NLINES_IDX; ++m)
        if (w->pat[p].NPTS[m] > w->pat[lastPattern].NPTS[lastLine]) lastPattern = p, lastLine = m;
    ASSERT_GT(w->pat[lastPattern].NPTS[lastLine], 3) << "no split found";
    --w->pat[lastPattern].NPTS[lastLine];
  }
  const int split = std::min(2, UsableProcessors());
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> u(-2e-3, 2e-3);
  for (const bool at : {false, true}) {
    if (at) ++w->pat[lastPattern].NPTS[lastLine];
    EXPECT_EQ(ObjectiveThreads(*w, 2), at ? 2 : 1);
    const LineObjective chosen(*w);
    EXPECT_EQ(chosen.Threads(), at ? std::min(split, WorkerPool::Shared().Threads()) : 1);
    for (int trial = 0; trial < 10; ++trial) {
      double X[66];
      for (double& x : X) x = u(rng);
      const double f = FCN_LINES(*w, X);
      ASSERT_LT(f, kObjectiveCeiling);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(chosen(X)), std::bit_cast<std::uint64_t>(f))
          << (at ? "at" : "below") << " the split, trial " << trial;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, ThreadChoiceBoundary, ::testing::Values(3, 4, 5),
                         [](const auto& info) { return "Strategy" + std::to_string(info.param); });

// The intersection objective spreads its patterns over the processors of the affinity mask once
// the pairs are many; held to one processor it runs them in turn. Both must give the same bits
// at every trial point, and since every evaluation moves the measured intersections, the same
// moved positions too. Eight patterns of 32 lines give enough pairs for two threads.
class ThreadedIntersectionObjective : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<int> {};

TEST_P(ThreadedIntersectionObjective, OneProcessorGivesTheSameBits) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "only one processor in the affinity mask";
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  std::vector<test::PatternTruth> p(8);
  for (int i = 0; i < 8; ++i) {
    p[i].euler_deg = {15.0 + 61 * i, 40.0 + 9 * i, 25.0 + 37 * i};
    p[i].cl_true = 18;
    p[i].lines = 32;
    p[i].points = 12;
  }
  test::WriteDataset(test::MakeDataset(p, {6e-4, -3e-4, 2e-4, 1e-4, -2e-4, 3e-4}));
  auto many = test::ReadForStrategy(GetParam());
  auto single = test::ReadForStrategy(GetParam());
  long pairs = 0;
  for (int k = 0; k < many->NPAT; ++k) pairs += static_cast<long>(many->pat[k].NINTS) * many->pat[k].NINTS / 2;
  ASSERT_GE(pairs, 150000) << "too few pairs to spread the patterns";
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1e-3, 1e-3);
  for (int trial = 0; trial < 6; ++trial) {
    double X[66];
    for (double& x : X) x = u(rng);
    const double f = FCN_INTERSECTIONS(*many, X);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const double g = FCN_INTERSECTIONS(*single, X);
    ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
    ASSERT_LT(f, kObjectiveCeiling);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(f), std::bit_cast<std::uint64_t>(g)) << "trial " << trial;
    for (int k = 0; k < many->NPAT; ++k)
      for (int n = 0; n < many->pat[k].NINTS; ++n) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(many->pat[k].INT_X[n]),
                  std::bit_cast<std::uint64_t>(single->pat[k].INT_X[n]));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(many->pat[k].MODEL_Y[n]),
                  std::bit_cast<std::uint64_t>(single->pat[k].MODEL_Y[n]));
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Strategies, ThreadedIntersectionObjective, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "Strategy" + std::to_string(info.param); });

}  // namespace
}  // namespace mirvo::solver
