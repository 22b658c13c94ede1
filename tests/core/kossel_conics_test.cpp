// Tests of the simulated Kossel conics: every drawn point must lie on its Bragg cone (back-projected
// through the detector geometry), plus the centred circle, the drawing limit and the centre disc.
#include "core/kossel_conics.h"

#include "common/exchange_files.h"
#include "core/reflection_list.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace core = mirvo::core;
using core::CanvasPoint;
using core::Hkl;
using core::Mat3;
using core::Pi;
using core::RecordingCanvas;
using core::Vec3;
using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

void WriteList(const std::vector<Hkl>& entries) {
  std::string text = "Test list\r\n" + std::to_string(entries.size()) + " entries\r\n  h k l\r\n";
  for (const Hkl& h : entries)
    text += std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) + " rest\r\n";
  WriteFile(mirvo::kListHkl, text);
}

Mat3 CubicReciprocal(double a) { return {{{1 / a, 0, 0}, {0, 1 / a, 0}, {0, 0, 1 / a}}}; }

// The lines of each labelled cone, in drawing order (the label follows its lines).
struct DrawnCone {
  std::string label;
  CanvasPoint labelAt;
  std::vector<std::pair<CanvasPoint, CanvasPoint>> lines;
};

std::vector<DrawnCone> Cones(const RecordingCanvas& canvas) {
  std::vector<DrawnCone> cones;
  DrawnCone current;
  for (const auto& f : canvas.Figures()) {
    if (f.kind == RecordingCanvas::Kind::Line) current.lines.push_back({f.a, f.b});
    if (f.kind == RecordingCanvas::Kind::Text) {
      current.label = f.text;
      current.labelAt = f.a;
      cones.push_back(current);
      current = DrawnCone{};
    }
  }
  EXPECT_TRUE(current.lines.empty()) << "lines without a label";
  return cones;
}

Hkl ParseLabel(const std::string& label) {
  std::istringstream in(label.substr(1));
  Hkl h{};
  in >> h[0] >> h[1] >> h[2];
  return h;
}

// Direction of the ray that meets the picture at pixel (x, y), in the microscope frame (r₃ < 0).
Vec3 BackProject(const core::ConeGeometry& g, double x, double y) {
  const double X = ((x - g.PatternSize[0] / 2.0) * g.PixelSize - g.PatternCenter[0]) / g.CameraLength;
  const double Y = ((y - g.PatternSize[1] / 2.0) * g.PixelSize - g.PatternCenter[1]) / g.CameraLength;
  const double n = std::sqrt(X * X + Y * Y + 1);
  return {-X / n, -Y / n, -1 / n};
}

struct BraggCase {
  const char* name;
  core::ConeGeometry geometry;
  Vec3 euler;
};

class KosselBragg : public TempFolderTest, public ::testing::WithParamInterface<BraggCase> {};

TEST_P(KosselBragg, EveryDrawnVertexLiesOnItsCone) {
  const BraggCase& c = GetParam();
  const double a = 3.62;
  WriteList({{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {1, -1, 1}, {0, 2, 2}, {1, 3, -1}, {2, -2, 2}, {4, 0, 0}});
  core::SimulationSettings s;
  s.geometry = c.geometry;
  s.EulerAngles = c.euler;
  s.ReciprocalBasis = CubicReciprocal(a);
  s.NumberOfReflections = 256;
  RecordingCanvas canvas(c.geometry.PatternSize[0], c.geometry.PatternSize[1]);
  core::DrawSimulatedCones(canvas, s, Folder());

  // Independent path to the microscope-frame vector: Gᵀ·g, G the Bunge matrix.
  const Mat3 Gt =
      core::Transposed(core::EulerToMatrix(c.euler[0] * Pi / 180, c.euler[1] * Pi / 180, c.euler[2] * Pi / 180));
  // Half a pixel in each direction, seen from the source, bounds the angular error of a vertex.
  const double tolerance = 0.75 * c.geometry.PixelSize / c.geometry.CameraLength;
  const auto cones = Cones(canvas);
  EXPECT_GE(cones.size(), 4u);
  std::size_t vertices = 0;
  for (const DrawnCone& cone : cones) {
    const Hkl h = ParseLabel(cone.label);
    EXPECT_EQ(cone.label, core::ReflectionLabel(h));
    const Vec3 g = core::MatVec(Gt, {h[0] / a, h[1] / a, h[2] / a});
    const double length = core::Norm(g);
    const double opening = std::acos(c.geometry.Wavelength * length / 2);
    auto check = [&](CanvasPoint p) {
      const Vec3 r = BackProject(c.geometry, p.x, p.y);
      const double angle = std::acos(core::Dot(r, g) / length);
      EXPECT_NEAR(angle, opening, tolerance) << cone.label << " at " << p.x << "," << p.y;
      ++vertices;
    };
    ASSERT_FALSE(cone.lines.empty());
    bool labelOnVertex = false;
    for (const auto& [from, to] : cone.lines) {
      check(from);
      check(to);
      labelOnVertex = labelOnVertex || to == cone.labelAt || from == cone.labelAt;
    }
    EXPECT_TRUE(labelOnVertex) << cone.label;
  }
  EXPECT_GT(vertices, 100u);
}

core::ConeGeometry Geometry(double cameraLength, double pixelSize, int size, double pc1, double pc2) {
  core::ConeGeometry g;
  g.Wavelength = 1.54061;
  g.CameraLength = cameraLength;
  g.PixelSize = pixelSize;
  g.PatternSize = {size, size};
  g.PatternCenter = {pc1, pc2};
  return g;
}

INSTANTIATE_TEST_SUITE_P(
    Table, KosselBragg,
    ::testing::Values(BraggCase{"DefaultDetector", Geometry(21.77, 0.048, 1024, 0.3, -0.2), {10, 30, 50}},
                      BraggCase{"OffCentre", Geometry(30, 0.05, 800, -2.5, 1.5), {200, 75, 310}},
                      // A detector seen under a wide angle: rays on the source side then project into
                      // the window, and a chord from one of them would leave the cone.
                      BraggCase{"WideAngle", Geometry(0.5, 0.048, 1024, 0, 0), {10, 30, 50}}),
    [](const ::testing::TestParamInfo<BraggCase>& info) { return std::string(info.param.name); });

class KosselCones : public TempFolderTest {};

TEST_F(KosselCones, AReflectionAlongTheBeamGivesACircleAboutThePatternCentre) {
  WriteList({{0, 0, 4}});
  core::SimulationSettings s;
  s.geometry = Geometry(10, 0.048, 512, 10 * 0.048, 0);
  s.ReciprocalBasis = CubicReciprocal(3.62);
  RecordingCanvas canvas(512, 512);
  core::DrawSimulatedCones(canvas, s, Folder());
  const auto cones = Cones(canvas);
  // (0 0 4) points to the source side and draws nothing; (0 0 -4) is a full circle.
  ASSERT_EQ(cones.size(), 1u);
  EXPECT_EQ(cones[0].label, "(0 0 -4)");
  const double b = 1.54061 * (4 / 3.62) / 2;
  const double radius = 10 * std::sqrt(1 - b * b) / b / 0.048;
  const double cx = 256 + 10, cy = 256;
  double nearest = 1e9;
  for (const auto& [from, to] : cones[0].lines)
    for (CanvasPoint p : {from, to}) {
      EXPECT_NEAR(std::hypot(p.x - cx, p.y - cy), radius, 0.71);
      nearest = std::min(nearest, std::hypot(p.x - 256.0, p.y - 256.0));
    }
  EXPECT_GT(cones[0].lines.size(), 700u);  // the whole circle, 720 segments
  // The label sits at the drawn vertex nearest the picture centre (not the pattern centre).
  EXPECT_NEAR(std::hypot(cones[0].labelAt.x - 256.0, cones[0].labelAt.y - 256.0), nearest, 1.0);
  EXPECT_NEAR(cones[0].labelAt.x, cx - radius, 1.0);
}

struct LimitCase {
  const char* name;
  std::vector<Hkl> list;
  int limit;
  std::vector<std::string> labels;
};

class KosselLimit : public TempFolderTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(KosselLimit, TestsTheLimitBeforeEachEntry) {
  const LimitCase& c = GetParam();
  WriteList(c.list);
  core::SimulationSettings s;
  s.geometry = Geometry(21.77, 0.048, 1024, 0, 0);
  // g = 0.3·hkl: (1 0 0) and (0 1 0) lie across the beam, and both members of each pair show.
  s.ReciprocalBasis = {{{0.3, 0, 0}, {0, 0.3, 0}, {0, 0, 0.3}}};
  s.NumberOfReflections = c.limit;
  RecordingCanvas canvas(1024, 1024);
  core::DrawSimulatedCones(canvas, s, Folder());
  std::vector<std::string> labels;
  for (const auto& f : canvas.FiguresOf(RecordingCanvas::Kind::Text)) labels.push_back(f.text);
  EXPECT_EQ(labels, c.labels);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KosselLimit,
    ::testing::Values(
        LimitCase{"OneEntryCanExceedTheLimit", {{1, 0, 0}, {0, 1, 0}}, 1, {"(1 0 0)", "(-1 0 0)"}},
        LimitCase{"LimitZeroStillDrawsTheFirstEntry", {{1, 0, 0}, {0, 1, 0}}, 0, {"(1 0 0)", "(-1 0 0)"}},
        LimitCase{"LimitTwoReadsTheSecond", {{1, 0, 0}, {0, 1, 0}}, 2, {"(1 0 0)", "(-1 0 0)", "(0 1 0)", "(0 -1 0)"}},
        // λ|g|/2 > 1: nothing drawn, nothing counted; (0 0 0) has no cone.
        LimitCase{
            "UndiffractedEntriesDoNotCount", {{9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, {"(1 0 0)", "(-1 0 0)"}}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(KosselCones, PlacesTheCentreDiscRoundingHalvesToEven) {
  struct Case {
    int width;
    double pc1;
    int diskSize;
    CanvasPoint centre;
    int radius;
  };
  WriteList({});
  // Pixel size 0.5, so that the centre offsets are exact halves.
  for (const Case& c : {Case{513, 0, 2, {256, 256}, 4}, Case{512, 0.75, 3, {258, 256}, 5},
                        Case{512, 0.25, 1, {256, 256}, 3}, Case{512, -0.75, 1, {254, 256}, 3}}) {
    core::SimulationSettings s;
    s.geometry = Geometry(21.77, 0.5, c.width, c.pc1, 0);
    s.geometry.PatternSize[1] = 512;
    s.DiskSize = c.diskSize;
    s.ReciprocalBasis = CubicReciprocal(3.62);
    RecordingCanvas canvas(c.width, 512);
    canvas.SetDrawColour(0x0000FF);
    canvas.SetFillColour(0x00FF00);
    canvas.SetLineWidth(3);
    core::DrawSimulatedCones(canvas, s, Folder());
    EXPECT_EQ(canvas.LineWidth(), 1);
    const auto discs = canvas.FiguresOf(RecordingCanvas::Kind::FilledCircle);
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0].a, c.centre);
    EXPECT_EQ(discs[0].radius, c.radius);
    EXPECT_EQ(discs[0].drawColour, 0x0000FF);
    EXPECT_EQ(discs[0].fillColour, 0x00FF00);
  }
}

// Pattern centres and pixel sizes that put the centre beyond any picture, or whose quotient is
// infinite: the disc is held far off the picture in the centre's direction, and the cones drawn
// stay within the picture's window.
TEST_F(KosselCones, HoldsAFarOffCentreDiscOutsideThePicture) {
  constexpr int kFar = static_cast<int>(core::kCanvasFar);
  const struct {
    const char* name;
    double pixelSize, pc1, pc2;
    CanvasPoint centre;
  } cases[] = {
      {"centre 1e11 away", 0.048, 99999999999, 0, {kFar, 256}},
      {"centre 1e11 away, negative", 0.048, 0, -99999999999, {256, -kFar}},
      {"subnormal pixel", 1e-320, 1, -1, {kFar, -kFar}},
      {"subnormal pixel, centre at the middle", 1e-320, 0, 0, {256, 256}},
      {"largest centre, tiny pixel", 1e-12, 1e308, -1e308, {kFar, -kFar}},
  };
  WriteList({{1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {2, 0, 0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::SimulationSettings s;
    s.geometry = Geometry(21.77, c.pixelSize, 512, c.pc1, c.pc2);
    s.EulerAngles = {10, 30, 50};
    s.ReciprocalBasis = CubicReciprocal(3.62);
    RecordingCanvas canvas(512, 512);
    core::DrawSimulatedCones(canvas, s, Folder());
    const auto discs = canvas.FiguresOf(RecordingCanvas::Kind::FilledCircle);
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0].a, c.centre);
    for (const auto& f : canvas.FiguresOf(RecordingCanvas::Kind::Line))
      for (const CanvasPoint& p : {f.a, f.b}) {
        EXPECT_LT(std::abs(p.x), 2 * 512);
        EXPECT_LT(std::abs(p.y), 2 * 512);
      }
  }
}

TEST_F(KosselCones, AMissingListEndsWithAMessageAndStillShowsTheCentre) {
  core::SimulationSettings s;
  s.ReciprocalBasis = CubicReciprocal(3.62);
  RecordingCanvas canvas(1024, 1024);
  EXPECT_THROW(core::DrawSimulatedCones(canvas, s, Folder()), core::ReflectionListError);
  EXPECT_EQ(canvas.FiguresOf(RecordingCanvas::Kind::FilledCircle).size(), 1u);
  EXPECT_TRUE(canvas.FiguresOf(RecordingCanvas::Kind::Line).empty());
}

TEST(KosselTrace, ConePointAtIsTheTracersPointBeforeRounding) {
  const core::ConeGeometry g = Geometry(21.77, 0.048, 1024, 0.3, -0.2);
  // A (1 1 1) cone (half-opening 68 degrees) whose axis is 40 degrees off the detector normal:
  // part of it points to the source side.
  const double length = std::sqrt(3.0) / 3.62;
  const Vec3 G{length * std::sin(40 * Pi / 180), 0.0, -length * std::cos(40 * Pi / 180)};
  const double opening = std::acos(g.Wavelength * core::Norm(G) / 2);
  std::set<std::pair<int, int>> rounded;
  int onTheSourceSide = 0;
  for (int i = 0; i < 721; ++i) {
    const auto p = core::ConePointAt(g, G, i * Pi / 360.0);
    if (!p) {
      ++onTheSourceSide;
      continue;
    }
    rounded.insert({static_cast<int>(std::nearbyint((*p)[0])), static_cast<int>(std::nearbyint((*p)[1]))});
    const Vec3 r = BackProject(g, (*p)[0], (*p)[1]);
    EXPECT_NEAR(std::acos(core::Dot(r, G) / core::Norm(G)), opening, 1e-12);
  }
  EXPECT_GT(onTheSourceSide, 0);
  const core::ConeTrace trace = core::TraceReflectionCone(g, G, {1, 1, 1});
  ASSERT_TRUE(trace.drawn);
  for (const auto& chain : trace.chains)
    for (const CanvasPoint& p : chain) EXPECT_TRUE(rounded.count({p.x, p.y})) << p.x << "," << p.y;
  // No cone, no point.
  EXPECT_FALSE(core::ConePointAt(g, {0, 0, 0}, 0.0));
  EXPECT_FALSE(core::ConePointAt(g, {0, 0, 2.0}, 0.0));
}

TEST(KosselTrace, ConesThatCannotDiffractOrStayOffTheDetectorAreEmpty) {
  const core::ConeGeometry g = Geometry(21.77, 0.048, 1024, 0, 0);
  int drawn = 0;
  RecordingCanvas canvas(1024, 1024);
  // b > 1; g = 0; and a narrow cone about +z (all rays towards the source).
  core::TraceReflectionCone(canvas, g, {0, 0, 1.4}, {0, 0, 1}, drawn);
  core::TraceReflectionCone(canvas, g, {0, 0, 0}, {0, 0, 0}, drawn);
  core::TraceReflectionCone(canvas, g, {0, 0, 1.2}, {0, 0, 2}, drawn);
  EXPECT_EQ(drawn, 0);
  EXPECT_TRUE(canvas.Figures().empty());
  core::TraceReflectionCone(canvas, g, {0, 0, -1.2}, {0, 0, -2}, drawn);
  EXPECT_EQ(drawn, 1);
}

TEST(KosselTrace, LabelsReadLikeMillerIndices) {
  EXPECT_EQ(core::ReflectionLabel({1, -1, 2}), "(1 -1 2)");
  EXPECT_EQ(core::ReflectionLabel({-1, -1, -1}), "(-1 -1 -1)");
}

}  // namespace
