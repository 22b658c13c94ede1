// The cone detector of the Harbelux stand-in on synthetic patterns: cones traced by the
// simulation's conic tracing, drawn as bright one-pixel lines on noise, must be found within a
// pixel; the input parser reads what the pattern workspace writes.
#include "outside/harbelux/cone_detector.h"

#include "common/linalg.h"
#include "core/kossel_conics.h"
#include "tests/outside/stand_in_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>

namespace {

constexpr double kDeg = mirvo::la::kPi / 180;
constexpr int W = 512, H = 512;

mirvo::core::ConeGeometry Geometry() {
  mirvo::core::ConeGeometry g;
  g.Wavelength = 1.54061;
  g.CameraLength = 21.77;
  g.PixelSize = 0.048;
  g.PatternCenter = {0.25, -0.4};
  g.PatternSize = {W, H};
  return g;
}

std::array<double, 3> Unit(std::array<double, 3> a) {
  const double n = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / n, a[1] / n, a[2] / n};
}

// Exact trace points of a cone (axis a, half-angle alpha) inside the picture, every step radians.
std::vector<std::array<double, 2>> TracePoints(const std::array<double, 3>& a, double alpha, double step) {
  const auto g = Geometry();
  const double c = std::cos(alpha), b = std::sin(alpha);
  std::array<double, 3> e1{a[1], -a[0], 0};  // a x z
  double n = std::hypot(e1[0], e1[1]);
  if (n < 1e-9)
    e1 = {1, 0, 0};
  else
    e1 = {e1[0] / n, e1[1] / n, 0};
  const std::array<double, 3> e2 =
      Unit({a[1] * e1[2] - a[2] * e1[1], a[2] * e1[0] - a[0] * e1[2], a[0] * e1[1] - a[1] * e1[0]});
  std::vector<std::array<double, 2>> pts;
  for (double phi = 0; phi < 2 * mirvo::la::kPi; phi += step) {
    std::array<double, 3> p;
    for (int i = 0; i < 3; ++i) p[i] = b * (std::cos(phi) * e1[i] + std::sin(phi) * e2[i]) + c * a[i];
    if (p[2] > -0.05) continue;
    const double x = W / 2.0 + (g.CameraLength * p[0] / p[2] + g.PatternCenter[0]) / g.PixelSize;
    const double y = H / 2.0 + (g.CameraLength * p[1] / p[2] + g.PatternCenter[1]) / g.PixelSize;
    if (x > 3 && x < W - 4 && y > 3 && y < H - 4) pts.push_back({x, y});
  }
  return pts;
}

struct TrueCone {
  std::array<double, 3> axis;
  double alpha;
};

// The pattern: uniform noise 80 ... 120 and the traced cones at grey LineGrey.
harbelux::Pattern Synthetic(const std::vector<TrueCone>& cones, float LineGrey = 160.0f) {
  harbelux::Pattern p;
  p.Width = W;
  p.Height = H;
  const auto g = Geometry();
  p.CameraLength = g.CameraLength;
  p.PixelSize = g.PixelSize;
  p.PatternCenterX = g.PatternCenter[0];
  p.PatternCenterY = g.PatternCenter[1];
  std::uint32_t seed = 12345;
  for (int i = 0; i < W * H; ++i) {
    seed = seed * 1664525u + 1013904223u;
    p.Grey.push_back(80.0f + 40.0f * static_cast<float>(seed >> 8) / 16777216.0f);
  }
  for (const TrueCone& c : cones) {
    // The simulation's tracing of the reflection whose cone this is: g = a * 2 cos(alpha) / lambda.
    const double len = 2 * std::cos(c.alpha) / g.Wavelength;
    const auto trace =
        mirvo::core::TraceReflectionCone(g, {c.axis[0] * len, c.axis[1] * len, c.axis[2] * len}, {1, 1, 1});
    EXPECT_TRUE(trace.drawn);
    for (const auto& chain : trace.chains)
      for (std::size_t k = 1; k < chain.size(); ++k) {
        const double x0 = chain[k - 1].x, y0 = chain[k - 1].y, x1 = chain[k].x, y1 = chain[k].y;
        const int steps = static_cast<int>(std::ceil(4 * std::hypot(x1 - x0, y1 - y0))) + 1;
        for (int s = 0; s <= steps; ++s) {
          const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * s / steps));
          const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * s / steps));
          if (x >= 0 && x < W && y >= 0 && y < H) p.Grey[static_cast<std::size_t>(y) * W + x] = LineGrey;
        }
      }
  }
  return p;
}

// The largest distance of the true trace from the detected one, in pixels.
double TraceDistance(const TrueCone& truth, const harbelux::DetectedCone& found) {
  const double len = std::sqrt(found.Vector[0] * found.Vector[0] + found.Vector[1] * found.Vector[1] +
                               found.Vector[2] * found.Vector[2]);
  const auto a = Unit(found.Vector);
  const auto detected = TracePoints(a, std::acos(len / 2), 0.02 * kDeg);
  double worst = 0;
  for (const auto& t : TracePoints(truth.axis, truth.alpha, 0.5 * kDeg)) {
    double best = 1e9;
    for (const auto& d : detected) best = std::min(best, std::hypot(t[0] - d[0], t[1] - d[1]));
    worst = std::max(worst, best);
  }
  return worst;
}

class HarbeluxLines : public ::testing::TestWithParam<float> {};

TEST_P(HarbeluxLines, FindsTheDrawnConesWithinAPixelAndNothingForAnUnusedAngle) {
  const std::vector<TrueCone> truth{
      {Unit({0.05, -0.1, -1}), 20 * kDeg}, {Unit({1, 0.2, -0.45}), 55 * kDeg}, {Unit({-0.3, 1, 0.1}), 80 * kDeg}};
  for (const auto& t : truth) ASSERT_GT(TracePoints(t.axis, t.alpha, 0.5 * kDeg).size(), 40u);
  const harbelux::Pattern pattern = Synthetic(truth, GetParam());
  const std::vector<double> angles{20 * kDeg, 55 * kDeg, 80 * kDeg, 40 * kDeg};
  const auto found = harbelux::DetectCones(pattern, angles);
  ASSERT_EQ(found.size(), truth.size());
  for (const auto& t : truth) {
    double best = 1e9;
    for (const auto& f : found) best = std::min(best, TraceDistance(t, f));
    EXPECT_LE(best, 1.0) << "cone of half-angle " << t.alpha / kDeg;
  }
  for (const auto& f : found) {
    const double len = std::sqrt(f.Vector[0] * f.Vector[0] + f.Vector[1] * f.Vector[1] + f.Vector[2] * f.Vector[2]);
    bool listed = false;
    for (double a : angles) listed |= std::fabs(len - 2 * std::cos(a)) < 1e-9;
    EXPECT_TRUE(listed);
  }
}

// Bright lines (160 on noise 80 ... 120) and dark lines (40).
INSTANTIATE_TEST_SUITE_P(Polarity, HarbeluxLines, ::testing::Values(160.0f, 40.0f), [](const auto& info) {
  return info.param > 100 ? std::string("Bright") : std::string("Dark");
});

TEST(HarbeluxDetector, APatternOfNoiseAloneGivesNoCone) {
  const harbelux::Pattern pattern = Synthetic({});
  harbelux::DetectorSettings settings;
  settings.AxisGrid = 8000;
  const auto found = harbelux::DetectCones(pattern, {30 * kDeg, 60 * kDeg}, settings);
  EXPECT_TRUE(found.empty()) << found.size() << " cones in noise";
}

TEST(HarbeluxInput, ReadsLocaleNumbersLeadingDotsAndTheGreyValuesColumnByColumn) {
  std::string text =
      " 0 \r\n 1 \r\n 2 \r\n 0 \r\n 8 \r\n 5 \r\n,35 \r\n 0 \r\n 0 \r\n 3 \r\n 2 \r\n 21,77 \r\n-,25 \r\n 1.5 \r\n,048 \r\n 1 \r\n 1,25 \r\n \r\n";
  for (int v : {1, 2, 3, 4, 5, 6}) text += " " + std::to_string(v) + " \r\n";
  const auto in = harbelux::ParseDetectionInput(text);
  EXPECT_EQ(in.MaxCones, 5);
  EXPECT_EQ(in.Image.Width, 3);
  EXPECT_EQ(in.Image.Height, 2);
  EXPECT_DOUBLE_EQ(in.Image.CameraLength, 21.77);
  EXPECT_DOUBLE_EQ(in.Image.PatternCenterX, -0.25);
  EXPECT_DOUBLE_EQ(in.Image.PixelSize, 0.048);
  ASSERT_EQ(in.HalfAngles.size(), 1u);
  EXPECT_DOUBLE_EQ(in.HalfAngles[0], 1.25);
  // Column x = 0 holds 1 (top) and 2, column 1 holds 3 and 4, column 2 holds 5 and 6.
  EXPECT_EQ(in.Image.Grey, (std::vector<float>{1, 3, 5, 2, 4, 6}));
  EXPECT_THROW(harbelux::ParseDetectionInput(text.substr(0, text.size() - 6)), harbelux::DetectionInputError);
  // Cut inside the last record: its value is whole here, but nothing tells a cut "6" from "65".
  try {
    harbelux::ParseDetectionInput(text.substr(0, text.size() - 3));
    ADD_FAILURE() << "a file cut inside its last record was read";
  } catch (const harbelux::DetectionInputError& e) {
    EXPECT_STREQ(e.what(), "\"Harbel.dat\" ends inside a record: it may be truncated.");
  }
  EXPECT_THROW(harbelux::ParseDetectionInput("x\r\n"), harbelux::DetectionInputError);
}

// Half-angles of no cone that the workspace lists (it writes acos(lambda |g| / 2) of
// reflections) are refused, naming their line; those just inside are read.
TEST(HarbeluxInput, HalfAnglesOutsideZeroToARightAngleAreRefused) {
  // A 2 x 1 pattern with one half-angle, on line 17.
  const auto text = [](const std::string& angle) {
    return " 0 \r\n 1 \r\n 2 \r\n 0 \r\n 8 \r\n 5 \r\n,35 \r\n 0 \r\n 0 \r\n 2 \r\n 1 \r\n 21,77 \r\n 0 \r\n 0 \r\n"
           ",048 \r\n 1 \r\n " +
           angle + " \r\n \r\n 7 \r\n 9 \r\n";
  };
  for (const char* angle : {"720,5", "-1", "0", "1,5708", "-2147483648"}) {
    try {
      harbelux::ParseDetectionInput(text(angle));
      ADD_FAILURE() << angle << " was read";
    } catch (const harbelux::DetectionInputError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Line 17 of \"Harbel.dat\" holds the half-angle ") + angle +
                                           ", which is not between 0 and pi/2.");
    }
  }
  for (const char* angle : {",0001", "1,5707"})
    EXPECT_EQ(harbelux::ParseDetectionInput(text(angle)).HalfAngles.size(), 1u) << angle;
}

// Harbelux as the pattern workspace runs it, on an 8 x 8 "Harbel.dat" with one grey value
// edited. A grey value outside 0 ... 65535 (1e39 does not even fit a float, and turned into one
// would give unrelated cones) is refused with a message and status 1, and the result file of an
// earlier run is gone, so that it cannot be taken for this run's; the limits themselves are grey
// values.
struct GreyCase {
  const char* name;
  const char* grey;
  int status;
  const char* message;  // "": none
};

void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.name; }

class HarbeluxGreyValues : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<GreyCase> {};

TEST_P(HarbeluxGreyValues, OutsideTheirRangeAreRefused) {
  const GreyCase& c = GetParam();
  std::string text =
      " 0 \r\n 1 \r\n 2 \r\n 0 \r\n 8 \r\n 5 \r\n 35 \r\n 0 \r\n 0 \r\n 8 \r\n 8 \r\n 21.77 \r\n 0 \r\n 0 \r\n .048 \r\n 1 \r\n 1.2 \r\n \r\n";
  for (int i = 0; i < 64; ++i)
    text += i == 37 ? std::string(" ") + c.grey + " \r\n" : (i % 2 ? " 65535 \r\n" : " 0 \r\n");
  mirvo::test::WriteFile("Harbel.dat", text);
  mirvo::test::WriteFile("DetermiedCones.res", "cones of an earlier run\r\n");
  const mirvo::test::ProgramRun run = mirvo::test::RunProgram("Harbelux");
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_status, c.status) << run.output;
  if (c.status == 0) {
    EXPECT_EQ(mirvo::test::ReadFile("DetermiedCones.res"), " 0 \r\n") << "nothing lies along a cone in a checkerboard";
  } else {
    EXPECT_EQ(run.output, std::string("Harbelux: ") + c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists("DetermiedCones.res"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HarbeluxGreyValues,
    ::testing::Values(GreyCase{"BeyondSinglePrecision", "1e39", 1,
                               "Line 56 of \"Harbel.dat\" holds the grey value 1e39, outside 0 ... 65535."},
                      GreyCase{"LargestSingle", "3e38", 1,
                               "Line 56 of \"Harbel.dat\" holds the grey value 3e38, outside 0 ... 65535."},
                      GreyCase{"Negative", "-0,5", 1,
                               "Line 56 of \"Harbel.dat\" holds the grey value -0,5, outside 0 ... 65535."},
                      GreyCase{"JustAboveSixteenBits", "65536", 1,
                               "Line 56 of \"Harbel.dat\" holds the grey value 65536, outside 0 ... 65535."},
                      GreyCase{"SixteenBitLimit", "65535", 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Harbelux as the pattern workspace runs it, on an 8 x 8 checkerboard with `angles` half-angles
// between 0.05 and 1.5 rad, in a folder that holds an earlier run's "DetermiedCones.res". As many
// half-angles as the workspace lists are searched; more are refused at once, before the search
// that takes some 0.08 s an angle.
std::string CheckerboardWithHalfAngles(int angles) {
  std::string text =
      " 0 \r\n 1 \r\n 2 \r\n 0 \r\n 8 \r\n 32 \r\n .35 \r\n 0 \r\n 0 \r\n 8 \r\n 8 \r\n 21.77 \r\n 0 \r\n 0 \r\n"
      " .048 \r\n " +
      std::to_string(angles) + " \r\n";
  for (int i = 0; i < angles; ++i) text += " " + std::to_string(0.05 + 1.45 * i / std::max(angles - 1, 1)) + " \r\n";
  text += " \r\n";
  for (int i = 0; i < 64; ++i) text += i % 2 ? " 65535 \r\n" : " 0 \r\n";
  return text;
}

// The text with the pattern size of lines 10 and 11 replaced.
std::string SizedAs(std::string text, const std::string& width, const std::string& height) {
  const std::string size = " 0 \r\n 0 \r\n 8 \r\n 8 \r\n 21.77";
  text.replace(text.find(size), size.size(), " 0 \r\n 0 \r\n " + width + " \r\n " + height + " \r\n 21.77");
  return text;
}

std::vector<mirvo::test::StandInRun> HarbeluxRunCases() {
  return {
      {"as_many_half_angles_as_the_workspace_lists",
       {{"Harbel.dat", CheckerboardWithHalfAngles(harbelux::kMaxHalfAngles)}},
       {},
       0,
       "0 cones detected."},
      {"one_half_angle_more",
       {{"Harbel.dat", CheckerboardWithHalfAngles(harbelux::kMaxHalfAngles + 1)}},
       {},
       1,
       "Harbelux: \"Harbel.dat\" lists 21 half-angles; at most 20 can be searched."},
      {"a_thousand_half_angles",
       {{"Harbel.dat", CheckerboardWithHalfAngles(1000)}},
       {},
       1,
       "Harbelux: \"Harbel.dat\" lists 1000 half-angles; at most 20 can be searched."},
      // The 64 grey values of 8 x 8 under the largest size taken, 8192 x 8192: refused as a file
      // that ends early, before the 256 MB of its pattern are taken.
      {"a_size_far_beyond_its_grey_values",
       {{"Harbel.dat", SizedAs(CheckerboardWithHalfAngles(1), "8192", "8192")}},
       {},
       1,
       "Harbelux: \"Harbel.dat\" ends early, at line 83."},
  };
}

class HarbeluxRuns : public mirvo::test::TempFolderTest,
                     public ::testing::WithParamInterface<mirvo::test::StandInRun> {};

TEST_P(HarbeluxRuns, LeaveTheirOwnOutputOrNone) {
  mirvo::test::ExpectStandInRun("Harbelux", {"DetermiedCones.res"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, HarbeluxRuns, ::testing::ValuesIn(HarbeluxRunCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
