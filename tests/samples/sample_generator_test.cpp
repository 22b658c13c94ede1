// The sample generator against independent oracles: the marked points lie on the true cones of
// the solver's exact line condition, the pictures show each line where its cone is, the build's
// projects read back with the truth's geometry and with the indices "Save data" would give, the
// specimen frame is the same for every tilt (so one plane stress holds for all patterns), the
// truth file says what the generator used, and a second run gives the build's files byte for
// byte.
#include "samples/sample_files.h"
#include "samples/sample_picture.h"

#include "core/crystal_math.h"
#include "core/kossel_conics.h"
#include "core/reflection_list.h"
#include "solver/linpack_lu.h"
#include "solver/orientation_math.h"
#include "tests/support/test_folder.h"
#include "workflow/line_identification.h"
#include "workspace/cone_fit.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace mirvo::samples {
namespace {

namespace fs = std::filesystem;
using mirvo::test::ProgramDir;

using la::kDegree;

fs::path BuiltSample(const std::string& name) { return ProgramDir() / "Samples" / name; }

// --- Independent oracles ------------------------------------------------------------------

// The detector-frame ray of picture position (x, y) for the true geometry of p (not normalised).
Vec3 TrueRay(const PatternTruth& p, double x, double y) {
  return {(x - 512.0) * 0.048 - p.TruePatternCenter[0], (y - 512.0) * 0.048 - p.TruePatternCenter[1],
          p.TrueCameraLength};
}

// The solver's strained reciprocal vector of (h k l): (I + E)^-1 g with g of the cubic cell.
Vec3 StrainedVector(const Six& e, const core::Hkl& hkl) {
  const core::Mat3 stretch{{{1 + e[0], e[5], e[4]}, {e[5], 1 + e[1], e[3]}, {e[4], e[3], 1 + e[2]}}};
  const Vec3 g{hkl[0] / 3.615, hkl[1] / 3.615, hkl[2] / 3.615};
  return core::MatVec(core::MatInverse3(stretch), g);
}

// The angle (radians) by which the ray of (x, y), turned into the crystal by the true orientation,
// misses the Bragg condition 2 v.g' = |g'|^2 of the line: positive towards the cone axis.
double ConeMiss(const PatternTruth& p, const Six& strain, const core::Hkl& hkl, double x, double y) {
  const Vec3 e = TrueRay(p, x, y);
  const Vec3 v = core::MatVec(p.TrueOrientation, e);
  const Vec3 g = StrainedVector(strain, hkl);
  const double sinTheta = 1.54061 * core::Norm(g) / 2.0;
  return std::asin(core::Dot(v, g) / (core::Norm(v) * core::Norm(g))) - std::asin(sinTheta);
}

// An upper bound of the distance on the picture (pixels) that an angular miss stands for: a ray
// of length R sweeps at most R^2 / CL detector units per radian.
double MissInPixels(const PatternTruth& p, double miss, double x, double y) {
  const double R = core::Norm(TrueRay(p, x, y));
  return std::fabs(miss) * R * R / (p.TrueCameraLength * 0.048);
}

// Grey value at (x, y), bilinear between the pixels (pixel (c, r) sits at (c, r)).
double GreyAt(const QImage& image, double x, double y) {
  const int c = static_cast<int>(std::floor(x)), r = static_cast<int>(std::floor(y));
  const double fx = x - c, fy = y - r;
  auto at = [&](int cc, int rr) {
    cc = std::clamp(cc, 0, image.width() - 1);
    rr = std::clamp(rr, 0, image.height() - 1);
    return static_cast<double>(image.constScanLine(rr)[cc]);
  };
  return (1 - fy) * ((1 - fx) * at(c, r) + fx * at(c + 1, r)) + fy * ((1 - fx) * at(c, r + 1) + fx * at(c + 1, r + 1));
}

// --- The two sample sets ------------------------------------------------------------------

struct SetCase {
  const char* name;
  SampleSet (*make)();
  const char* project;  // the marked project of the set
};

void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

const SetCase kSetCases[] = {
    {"Strain", &StrainSample, kMarkedProject},
    {"PlaneStress", &StressSample, kStressProject},
};

class SampleSetTest : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<SetCase> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    listFolder_ = Folder() / "list";
    list_ = SampleReflectionList(ProgramDir() / "f0_WaasKirf.dat", listFolder_);
    set_ = GenerateSet(GetParam().make(), list_);
  }

  fs::path listFolder_;
  std::vector<ListedReflection> list_;
  GeneratedSet set_;
};

TEST_P(SampleSetTest, MarkedPointsLieOnTheTrueConesAndScatterByAThirdOfAPixel) {
  const SampleSet& truth = set_.Truth;
  ASSERT_EQ(truth.Patterns.size(), 3u);
  double worst = 0, squares = 0;
  int points = 0;
  for (std::size_t n = 0; n < truth.Patterns.size(); ++n) {
    const PatternTruth& p = truth.Patterns[n];
    const auto& lines = set_.Marked[n];
    EXPECT_GE(lines.size(), 12u) << "pattern " << n + 1;
    EXPECT_LE(lines.size(), 16u) << "pattern " << n + 1;
    for (const MarkedLine& line : lines) {
      EXPECT_GE(line.Exact.size(), 16u);
      EXPECT_LE(line.Exact.size(), 64u);
      ASSERT_EQ(line.Marked.size(), line.Exact.size());
      for (std::size_t k = 0; k < line.Exact.size(); ++k) {
        const auto [x, y] = line.Exact[k];
        EXPECT_TRUE(x >= 0 && x <= 1023 && y >= 0 && y <= 1023) << x << " " << y;
        const double miss = MissInPixels(p, ConeMiss(p, truth.CrystalStrain, line.hkl, x, y), x, y);
        worst = std::max(worst, miss);
        const double dx = line.Marked[k][0] - x, dy = line.Marked[k][1] - y;
        squares += dx * dx + dy * dy;
        ++points;
      }
    }
  }
  EXPECT_LT(worst, 1e-6) << "pixels off the true cone";
  // Scatter of about 2000 points: the estimate of the standard deviation is good to 2 %.
  EXPECT_NEAR(std::sqrt(squares / points), kMarkScatter, 0.03) << points << " points";
}

TEST_P(SampleSetTest, PicturesShowEveryDrawnLineOnItsCone) {
  const SampleSet& truth = set_.Truth;
  for (std::size_t n = 0; n < truth.Patterns.size(); ++n) {
    const PatternTruth& p = truth.Patterns[n];
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(BuiltSample(p.FileName).string()), "BMP")) << p.FileName;
    ASSERT_EQ(image.format(), QImage::Format_Indexed8);
    ASSERT_EQ(image.width(), 1024);
    ASSERT_EQ(image.height(), 1024);
    ASSERT_TRUE(image.isGrayscale());
    for (int i = 0; i < 256; ++i) ASSERT_EQ(image.color(i), qRgb(i, i, i));

    const auto& drawn = set_.Drawn[n];
    EXPECT_GE(drawn.size(), 20u);
    EXPECT_LE(drawn.size(), 30u);
    int crossingTheEdge = 0;
    double faintest = 1e9, shallowest = 1e9;
    for (const PatternLine& line : drawn) {
      // The line's sampled run, seen through the oracle: bright on the cone, dark 2 px outside,
      // background 6 px inside (the inward normal from the oracle's gradient).
      double bright = 0, dark = 0, background = 0;
      bool touchesEdge = false;
      const std::size_t step = std::max<std::size_t>(1, line.RunPoints.size() / 200);
      int samples = 0;
      for (std::size_t k = 0; k < line.RunPoints.size(); k += step) {
        const auto [x, y] = line.RunPoints[k];
        touchesEdge = touchesEdge || x < 1 || y < 1 || x > 1022 || y > 1022;
        const double h = 0.5;
        const double gx =
            ConeMiss(p, truth.CrystalStrain, line.hkl, x + h, y) - ConeMiss(p, truth.CrystalStrain, line.hkl, x - h, y);
        const double gy =
            ConeMiss(p, truth.CrystalStrain, line.hkl, x, y + h) - ConeMiss(p, truth.CrystalStrain, line.hkl, x, y - h);
        const double g = std::hypot(gx, gy);
        const double nx = gx / g, ny = gy / g;
        bright += GreyAt(image, x, y);
        dark += GreyAt(image, x - 2.0 * nx, y - 2.0 * ny);
        background += GreyAt(image, x + 6.0 * nx, y + 6.0 * ny);
        ++samples;
      }
      crossingTheEdge += touchesEdge;
      bright /= samples;
      dark /= samples;
      background /= samples;
      const std::string which = p.FileName + " (" + core::ReflectionLabel(line.hkl) + ")";
      EXPECT_GT(bright - background, 3.0) << which << ": bright " << bright << ", background " << background;
      EXPECT_LT(dark - background, -3.0) << which << ": dark " << dark << ", background " << background;
      faintest = std::min(faintest, bright - background);
      shallowest = std::min(shallowest, background - dark);
    }
    std::printf("%s: %zu lines, the faintest %.1f grey above the background, the shallowest deficit %.1f below\n",
                p.FileName.c_str(), drawn.size(), faintest, shallowest);
    EXPECT_GE(crossingTheEdge, 5) << p.FileName;
  }
}

TEST_P(SampleSetTest, ProjectReadsBackWithTheTruthsGeometryAndMarks) {
  const SampleSet& truth = set_.Truth;
  const ProjectReadResult read = ReadProjectFile(BuiltSample(GetParam().project).string());
  ASSERT_TRUE(read.Ok);
  EXPECT_TRUE(read.Messages.empty());
  const Project& project = read.Data;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(project.LatticeBasis[i][j], i == j ? 3.615 : 0.0);
  EXPECT_EQ(project.ElementCount, 1);
  EXPECT_EQ(project.ElementNumbers[0], 62);
  EXPECT_EQ(project.AtomCount[0], 4);
  EXPECT_EQ(project.LaueGroup, 1);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const double expected = i < 3 && j < 3 ? (i == j ? 168400.0 : 121400.0) : (i == j ? 75400.0 : 0.0);
      EXPECT_EQ(project.StiffnessTensor[i][j], expected) << i << " " << j;
    }
  EXPECT_EQ(project.PixelSize, 0.048);
  ASSERT_EQ(project.SavedPatterns.size(), 3u);

  const core::Mat3 Gs = core::EulerToMatrix(truth.SpecimenEuler[0] * kDegree, truth.SpecimenEuler[1] * kDegree,
                                            truth.SpecimenEuler[2] * kDegree);
  for (int n = 0; n < 3; ++n) {
    const PatternTruth& p = truth.Patterns[n];
    const CurrentPattern& r = project.SavedPatterns[n];
    EXPECT_EQ(r.CpPatternNumber, n + 1);
    EXPECT_EQ(r.CpFileName, GetParam().make().Stem + "_" + std::to_string(n + 1) + ".bmp");
    EXPECT_EQ(r.CpWavelength, 1.54061);
    EXPECT_EQ(r.CpCameraLength, p.NominalCameraLength);
    EXPECT_EQ(r.CpPatternCenter1, p.NominalPatternCenter[0]);
    EXPECT_EQ(r.CpPatternCenter2, p.NominalPatternCenter[1]);
    EXPECT_EQ(r.CpPatternSize1, 1024);
    EXPECT_EQ(r.CpPatternSize2, 1024);
    // The normal of the tilts: (0, 0, 1) turned by -tX about x, then by -tY about y.
    const double tX = p.TiltX * kDegree, tY = p.TiltY * kDegree;
    EXPECT_NEAR(r.CpNormal1, -std::cos(tX) * std::sin(tY), 1e-15);
    EXPECT_NEAR(r.CpNormal2, std::sin(tX), 1e-15);
    EXPECT_NEAR(r.CpNormal3, std::cos(tX) * std::cos(tY), 1e-15);

    // The stored orientation, corrected as "Update" corrects it (Rodrigues vector -q), is the
    // true one, and the solver's specimen frame of every pattern is the crystal's one Gs.
    const core::Mat3 nominal =
        core::EulerToMatrix(r.CpEulerAngle1 * kDegree, r.CpEulerAngle2 * kDegree, r.CpEulerAngle3 * kDegree);
    core::Mat3 R;
    const Vec3& q = p.RotationParameters;
    core::RodriguesToMatrix({-q[0], -q[1], -q[2]}, R);
    const core::Mat3 corrected = core::MatMul(nominal, R);
    double t1 = 0, t2 = 0;
    solver::NORMAL_TO_TILTS({r.CpNormal1, r.CpNormal2, r.CpNormal3}, t1, t2);
    solver::Mat3 T{};
    solver::SAMPLE_TO_CRYSTAL_MATRIX(0.0, t1, t2, p.TrueOrientation, T);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(corrected[i][j], p.TrueOrientation[i][j], 1e-14) << "pattern " << n + 1;
        EXPECT_NEAR(T[i][j], Gs[i][j], 1e-14) << "pattern " << n + 1;
      }
    // Nominal and true orientations differ by a few tenths of a degree.
    const core::Mat3 delta = core::MatMul(core::Transposed(nominal), p.TrueOrientation);
    const double angle = std::acos(std::min(1.0, (delta[0][0] + delta[1][1] + delta[2][2] - 1) / 2)) / kDegree;
    EXPECT_GT(angle, 0.2) << "pattern " << n + 1;
    EXPECT_LT(angle, 0.5) << "pattern " << n + 1;

    // The marks: the generator's scattered points in mm from the picture centre.
    const auto& saved = project.SavedLineData.Lines(n + 1);
    ASSERT_EQ(saved.size(), set_.Marked[n].size());
    EXPECT_EQ(r.CpNumberOfLines, static_cast<int>(saved.size()));
    for (std::size_t m = 0; m < saved.size(); ++m) {
      EXPECT_EQ(saved[m].Hkl, set_.Marked[n][m].hkl);
      ASSERT_EQ(saved[m].Points.size(), set_.Marked[n][m].Marked.size());
      for (std::size_t k = 0; k < saved[m].Points.size(); ++k)
        for (int c = 0; c < 2; ++c)
          EXPECT_NEAR(saved[m].Points[k][c], (set_.Marked[n][m].Marked[k][c] - 512.0) * 0.048, 1e-13);
    }
  }
}

TEST_P(SampleSetTest, LinesCarryTheIndicesSaveDataGivesThem) {
  // "Save data": each line's cone fitted with the wavelength as scale under the displayed
  // (nominal) geometry, identified in the project's reflection list.
  const ProjectReadResult read = ReadProjectFile(BuiltSample(GetParam().project).string());
  ASSERT_TRUE(read.Ok);
  const Project& project = read.Data;
  const core::Mat3 reciprocal = core::MatInverse3(project.LatticeBasis);
  int lines = 0;
  for (const CurrentPattern& r : project.SavedPatterns) {
    DetectorGeometry geometry;
    geometry.PixelSize = project.PixelSize;
    geometry.CameraLength = r.CpCameraLength;
    geometry.PatternCenter = {r.CpPatternCenter1, r.CpPatternCenter2};
    geometry.PatternSize = {1024, 1024};
    for (const SavedLine& line : project.SavedLineData.Lines(r.CpPatternNumber)) {
      std::vector<CanvasPoint> canvas;
      for (const auto& q : line.Points) canvas.push_back({q[0] / 0.048 + 512.0, q[1] / 0.048 + 512.0});
      const auto cone = FitLineCone(canvas, 0, r.CpWavelength, geometry);
      ASSERT_TRUE(cone.has_value());
      Vec3 g{};
      bool found = false;
      core::Hkl hkl{};
      workflow::IdentifyLineReflection(*cone, g, found, hkl, {r.CpEulerAngle1, r.CpEulerAngle2, r.CpEulerAngle3},
                                       project.LatticeBasis, reciprocal, listFolder_);
      EXPECT_TRUE(found) << core::ReflectionLabel(line.Hkl);
      EXPECT_EQ(hkl, line.Hkl);
      ++lines;
    }
  }
  EXPECT_GE(lines, 36);
}

// "Simulate pattern" on each pattern of the marked project, with the project's settings and its
// nominal geometry, draws the cone of every marked line, the {420} and {331} lines near back
// reflection among them, and on pattern 1 lines of both families.
TEST_P(SampleSetTest, TheSimulationDrawsEveryMarkedLine) {
  const ProjectReadResult read = ReadProjectFile(BuiltSample(GetParam().project).string());
  ASSERT_TRUE(read.Ok);
  const Project& project = read.Data;
  const auto family = [](const core::Hkl& h) {
    std::array<int, 3> f{std::abs(h[0]), std::abs(h[1]), std::abs(h[2])};
    std::sort(f.begin(), f.end());
    return f;
  };
  std::set<std::array<int, 3>> marked;  // families
  for (const CurrentPattern& r : project.SavedPatterns) {
    core::SimulationSettings settings;
    settings.geometry.Wavelength = r.CpWavelength;
    settings.geometry.CameraLength = r.CpCameraLength;
    settings.geometry.PixelSize = project.PixelSize;
    settings.geometry.PatternCenter = {r.CpPatternCenter1, r.CpPatternCenter2};
    settings.geometry.PatternSize = {static_cast<int>(r.CpPatternSize1), static_cast<int>(r.CpPatternSize2)};
    settings.EulerAngles = {r.CpEulerAngle1, r.CpEulerAngle2, r.CpEulerAngle3};
    settings.ReciprocalBasis = core::MatInverse3(project.LatticeBasis);
    settings.NumberOfReflections = project.NumberOfReflections;
    core::ReflectionListReader list = core::OpenReflectionList(listFolder_);
    const core::SimulatedPattern simulated = core::ComputeSimulatedCones(settings, list);
    for (const SavedLine& line : project.SavedLineData.Lines(r.CpPatternNumber)) {
      marked.insert(family(line.Hkl));
      // The simulation draws a line as the cone of the opposite reflection (its frame is the
      // detector frame with every axis reversed).
      const core::Hkl cone{-line.Hkl[0], -line.Hkl[1], -line.Hkl[2]};
      EXPECT_TRUE(std::any_of(simulated.cones.begin(), simulated.cones.end(),
                              [&](const core::ConeTrace& t) { return t.hkl == cone; }))
          << r.CpFileName << ": " << core::ReflectionLabel(line.Hkl) << " is marked but not drawn";
    }
    if (r.CpPatternNumber == 1) {
      std::set<std::array<int, 3>> drawn;
      for (const core::ConeTrace& t : simulated.cones) drawn.insert(family(t.hkl));
      EXPECT_TRUE(drawn.count({1, 3, 3})) << "no {331} line drawn on " << r.CpFileName;
      EXPECT_TRUE(drawn.count({0, 2, 4})) << "no {420} line drawn on " << r.CpFileName;
    }
  }
  EXPECT_TRUE(marked.count({1, 3, 3})) << "no {331} line marked";
  EXPECT_TRUE(marked.count({0, 2, 4})) << "no {420} line marked";
}

INSTANTIATE_TEST_SUITE_P(Sets, SampleSetTest, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

TEST(SampleProjects, TheUnmarkedProjectIsTheMarkedOneWithoutLines) {
  const ProjectReadResult plain = ReadProjectFile(BuiltSample(kSampleProject).string());
  const ProjectReadResult marked = ReadProjectFile(BuiltSample(kMarkedProject).string());
  ASSERT_TRUE(plain.Ok);
  ASSERT_TRUE(marked.Ok);
  ASSERT_EQ(plain.Data.SavedPatterns.size(), marked.Data.SavedPatterns.size());
  for (std::size_t n = 0; n < plain.Data.SavedPatterns.size(); ++n) {
    CurrentPattern expected = marked.Data.SavedPatterns[n];
    expected.CpNumberOfLines = 0;
    EXPECT_EQ(plain.Data.SavedPatterns[n], expected);
    EXPECT_TRUE(plain.Data.SavedLineData.Lines(static_cast<int>(n) + 1).empty());
  }
  EXPECT_EQ(plain.Data.LatticeBasis, marked.Data.LatticeBasis);
  EXPECT_EQ(plain.Data.StiffnessTensor, marked.Data.StiffnessTensor);
}

TEST(SampleTruth, PlaneStressStrainIsTheSolversForEveryPattern) {
  // The solver's model: stress / C11 turned into the crystal by each pattern's specimen frame,
  // then the compliance (tensor shear) of the stiffness over C11 with its shear columns doubled.
  const SampleSet truth = StressSample();
  solver::Mat6 C{};
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) {
      const double c = i <= 3 && j <= 3 ? (i == j ? kC11 : kC12) : (i == j ? kC44 : 0.0);
      C[i - 1][j - 1] = c / kC11 * (j >= 4 ? 2.0 : 1.0);
    }
  double lu[36];  // LINPACK's column-major array
  mirvo::la::ToColumnMajor(C, lu);
  int pivots[6];
  int info = 0;
  solver::LU_FACTOR(lu, 6, 6, pivots, info);
  ASSERT_EQ(info, 0);
  double det[2], work[6];
  solver::LU_INVERT(lu, 6, 6, pivots, det, work, 1);
  const solver::Mat6 A = mirvo::la::FromColumnMajor<6>(lu);
  const Six& s = truth.StressOverC11;
  EXPECT_EQ(s[2], 0.0);
  EXPECT_EQ(s[3], 0.0);
  EXPECT_EQ(s[4], 0.0);
  const solver::Mat3 S{{{s[0], s[5], s[4]}, {s[5], s[1], s[3]}, {s[4], s[3], s[2]}}};
  for (const PatternTruth& p : truth.Patterns) {
    solver::Mat3 E{};
    solver::STRESS_TO_CRYSTAL_STRAIN(S, p.TrueOrientation, p.Normal, 0.0, A, E);
    const Six e{E[0][0], E[1][1], E[2][2], E[1][2], E[0][2], E[0][1]};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(e[i], truth.CrystalStrain[i], 1e-15) << p.FileName << " " << i;
  }
  // A few 1e-4, all six components.
  for (double e : truth.CrystalStrain) {
    EXPECT_GT(std::fabs(e), 1e-5);
    EXPECT_LT(std::fabs(e), 1e-3);
  }
}

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> values;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    double v = 0;
    const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
    EXPECT_TRUE(ec == std::errc() && end == item.data() + item.size()) << item;
    values.push_back(v);
  }
  return values;
}

template <typename Values>
std::vector<double> Vector(const Values& v) {
  return std::vector<double>(std::begin(v), std::end(v));
}

TEST(SampleTruth, TruthFileHoldsTheValuesThePicturesWereDrawnWith) {
  const auto sections = mirvo::test::ReadKeyedSections(BuiltSample(kTruthFile));
  const auto& common = sections.at("");
  EXPECT_EQ(Numbers(common.at("Lattice parameter (Angstrom)")), std::vector<double>{3.615});
  EXPECT_EQ(Numbers(common.at("Wavelength (Angstrom)")), std::vector<double>{1.54061});
  EXPECT_EQ(Numbers(common.at("Stiffness C11 C12 C44 (MPa)")), (std::vector<double>{168400, 121400, 75400}));

  const std::pair<std::string, SampleSet> sets[] = {{"[Sample.mcpr SampleMarked.mcpr]", StrainSample()},
                                                    {"[SampleStress.mcpr]", StressSample()}};
  for (const auto& [head, truth] : sets) {
    ASSERT_TRUE(sections.count(head)) << head;
    const auto& keys = sections.at(head);
    EXPECT_EQ(Numbers(keys.at("Strain (crystal frame, 11 22 33 23 13 12, tensor shear)")), Vector(truth.CrystalStrain));
    if (truth.PlaneStress) {
      EXPECT_EQ(Numbers(keys.at("Stress / C11 (specimen frame, 11 22 33 23 13 12)")), Vector(truth.StressOverC11));
    }
    for (std::size_t n = 0; n < truth.Patterns.size(); ++n) {
      const PatternTruth& p = truth.Patterns[n];
      const std::string key = "Pattern " + std::to_string(n + 1) + " ";
      EXPECT_EQ(keys.at(key + "file"), p.FileName);
      EXPECT_EQ(Numbers(keys.at(key + "tilts X Y (degrees)")), (std::vector<double>{p.TiltX, p.TiltY}));
      EXPECT_EQ(Numbers(keys.at(key + "true Euler angles (degrees)")), Vector(p.TrueEuler));
      EXPECT_EQ(Numbers(keys.at(key + "nominal Euler angles (degrees)")), Vector(p.NominalEuler));
      EXPECT_EQ(Numbers(keys.at(key + "rotation parameters q (true = nominal R(q))")), Vector(p.RotationParameters));
      EXPECT_EQ(Numbers(keys.at(key + "true pattern centre (mm)")), Vector(p.TruePatternCenter));
      EXPECT_EQ(Numbers(keys.at(key + "nominal pattern centre (mm)")), Vector(p.NominalPatternCenter));
      EXPECT_EQ(Numbers(keys.at(key + "true camera length (mm)")), std::vector<double>{p.TrueCameraLength});
      EXPECT_EQ(Numbers(keys.at(key + "nominal camera length (mm)")), std::vector<double>{p.NominalCameraLength});
      EXPECT_EQ(Numbers(keys.at(key + "solver parameters PC x, PC y, CL")), Vector(p.PatternParameters()));
    }
  }
}

class SampleFolder : public mirvo::test::TempFolderTest {};

TEST_F(SampleFolder, ASecondRunWritesTheBuildsFilesByteForByte) {
  const fs::path output = Folder() / "Samples";
  WriteSamples(output, ProgramDir() / "f0_WaasKirf.dat", Folder() / "scratch");
  int files = 0;
  for (const auto& entry : fs::directory_iterator(output)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(mirvo::test::ReadFile(entry.path()) == mirvo::test::ReadFile(BuiltSample(name))) << name;
    ++files;
  }
  EXPECT_EQ(files, 10);
}

}  // namespace
}  // namespace mirvo::samples
