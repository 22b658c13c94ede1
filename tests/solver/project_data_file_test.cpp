// The solver data file end to end: a project value written by the workspace's project-file writer
// and read back by the solver's data reader. Every value the solver takes is compared with the
// project value it came from, so a record read from the wrong position, a value taken from the
// wrong column, a unit or frame that differs between the two sides, or a record left over at the
// end shows up here. The oracles are independent of the reader: the Bunge matrix is built from
// its definition, the reciprocal vector is checked by a_i . g = h_i, and the cone axis of the
// solver's points is compared with the workspace's cone fit of the canvas points they came from.
#include "common/exchange_files.h"
#include "common/free_format_reader.h"
#include "solver/data_reader.h"
#include "solver/line_intersections.h"
#include "tests/support/test_folder.h"
#include "tests/workspace/project_fixtures.h"
#include "workspace/cone_fit.h"
#include "workspace/pattern_record.h"
#include "workspace/project_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace mirvo::solver {
namespace {

constexpr double kDeg = std::numbers::pi / 180;

// Relative agreement of a value read from a DblToSciText text (15 to 17 significant digits);
// a zero must read as zero.
void ExpectD(double read, double written, const std::string& what) {
  EXPECT_NEAR(read, written, 1e-14 * std::fabs(written)) << what;
}

// Points of a marked line on an ellipse-like loop around (cx, cy), in detector units from the
// image centre; the loop is not a straight line, so the rays span space.
std::vector<std::array<double, 2>> Loop(int n, double cx, double cy, double rx, double ry, double phase) {
  std::vector<std::array<double, 2>> points;
  for (int k = 0; k < n; ++k) {
    const double t = phase + 2 * std::numbers::pi * k / n * 0.8;  // an open arc of the loop
    points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
  }
  return points;
}

CurrentPattern Record(int number, const std::string& name, int seed) {
  CurrentPattern r;
  r.CpPatternNumber = static_cast<std::int16_t>(number);
  r.CpFileName = name;
  r.CpWavelength = 1.5406 + 0.01 * seed;
  r.CpCameraLength = 21.77 + 3.125 * seed;
  r.CpPatternCenter1 = -0.375 + 0.1 * seed;
  r.CpPatternCenter2 = 1.25 - 0.07 * seed;
  r.CpEulerAngle1 = 10.5 + 33 * seed;
  r.CpEulerAngle2 = 35.25 + 7 * seed;
  r.CpEulerAngle3 = -30.5 + 11 * seed;
  const double tx = (5 + seed) * kDeg, ty = -(2 + seed) * kDeg;
  r.CpNormal1 = std::sin(ty);
  r.CpNormal2 = -std::sin(tx) * std::cos(ty);
  r.CpNormal3 = std::cos(tx) * std::cos(ty);
  r.CpPatternSize1 = 1024 - 8 * seed;
  r.CpPatternSize2 = 768 + 4 * seed;
  return r;
}

void AddRecord(Project& p, CurrentPattern r, std::vector<SavedLine> lines) {
  r.CpNumberOfLines = static_cast<std::int16_t>(lines.size());
  p.SavedLineData.Lines(r.CpPatternNumber) = std::move(lines);
  p.PatternList.push_back(r.CpFileName);
  p.SavedPatterns.push_back(r);
}

// The settings before the pattern blocks; element e gets atoms[e] atoms.
void CommonPart(Project& p, const std::vector<int>& atoms) {
  p.LatticeBasis = {{{4.05, 0.0, -0.25}, {0.3333333333333333, 5.5, 0.0}, {-1.2, 0.7, 12.75}}};
  p.ElementCount = static_cast<std::int32_t>(atoms.size());
  for (int e = 0; e < p.ElementCount; ++e) {
    p.ElementNumbers[e] = 1 + (e * 13) % 211;
    p.AtomCount[e] = atoms[e];
    for (int t = 0; t < p.AtomCount[e]; ++t) {
      p.AtomXYZ[e][t] = {0.125f * (t % 8), -0.375f, 12.0f + t};
      p.Occupancy[e][t] = 0.25f + 0.5f * (t % 2);
    }
  }
  mirvo::test::SetRichSettings(p);
  p.IndexingP1 = 0.05f;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) p.StiffnessTensor[i][j] = i == j ? 246.5 + 10 * i : -1.5 * (i + 1) + 0.25 * j;
}

// Records saved out of number order, a record without lines, lines not indexed, indexed lines of
// two and of no points (left out by the solver), negative indices, a line of 64 points, a name
// with blanks and an apostrophe, a folder with an apostrophe, and saved lines of a pattern number
// that has no record (never written).
Project RichProject() {
  Project p;
  CommonPart(p, {3, 0, 2});  // an element without atoms
  p.PatternList = {"/home/o'brien/patterns 2026"};
  AddRecord(p, Record(4, "run 4 o'brien.bmp", 1),
            {{{1, 1, 1}, Loop(5, 0.5, -0.25, 3.0, 2.5, 0.1)},
             {{0, 0, 0}, Loop(7, -1.0, 2.0, 1.5, 1.0, 0.0)},
             {{-1, 2, -3}, Loop(64, 0.0, 0.0, 4.25, 3.75, 0.3)},
             {{2, 0, 0}, Loop(2, 1.0, 1.0, 1.0, 1.0, 0.0)},
             {{0, 0, 1}, {}},
             {{0, -2, 0}, Loop(3, -2.0, 0.5, 2.0, 2.0, 1.0)}});
  CurrentPattern first = Record(1, "first.bmp", 2);
  first.CpNormal1 = -2.5e-100;  // a three-digit exponent
  first.CpPatternCenter2 = 0;
  AddRecord(p, first, {});
  AddRecord(p, Record(7, "seventh.bmp", 3),
            {{{0, 0, 0}, {}},
             {{3, -1, 0}, Loop(12, 1.5, -1.5, 2.5, 3.5, 2.0)},
             {{1, 0, 0}, Loop(4, -0.5, 0.25, 1.75, 2.25, 0.5)}});
  p.SavedLineData.Lines(2) = {{{5, 5, 5}, Loop(9, 0, 0, 1, 1, 0)}};  // no record 2
  return p;
}

// At the capacity of the project and of the solver: 16 elements of 128 atoms, 10 patterns of
// 32 indexed lines of 64 points.
Project FullProject() {
  Project p;
  CommonPart(p, std::vector<int>(kMaxElements, kMaxAtomsPerElement));
  p.PatternList = {"/data"};
  for (int n = 1; n <= kMaxSavedPatterns; ++n) {
    std::vector<SavedLine> lines;
    for (int i = 0; i < kMaxSavedLines; ++i)
      lines.push_back({{i % 5 - 2, (i + 1) % 3, i / 5 + 1},
                       Loop(kMaxSavedPoints, 0.1 * i - 1, 0.05 * n, 2.0 + 0.125 * i, 1.5 + 0.1 * n, 0.2 * i)});
    AddRecord(p, Record(kMaxSavedPatterns + 1 - n, "p" + std::to_string(n) + ".bmp", n), std::move(lines));
  }
  return p;
}

// Rows (phi2) . X(Phi) . Z(phi1), Z(a) with rows (cos a, sin a, 0), (-sin a, cos a, 0),
// (0, 0, 1) and X(a) with rows (1, 0, 0), (0, cos a, sin a), (0, -sin a, cos a): the Bunge
// matrix taking detector-frame components to crystal-frame components.
std::array<std::array<double, 3>, 3> Bunge(double phi1, double Phi, double phi2) {
  using M = std::array<std::array<double, 3>, 3>;
  const auto Z = [](double a) { return M{{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; };
  const M X{{{1, 0, 0}, {0, std::cos(Phi), std::sin(Phi)}, {0, -std::sin(Phi), std::cos(Phi)}}};
  const auto mul = [](const M& a, const M& b) {
    M c{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
  };
  return mul(Z(phi2), mul(X, Z(phi1)));
}

struct Case {
  const char* name;
  std::function<Project()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ProjectDataFile : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<Case> {
 protected:
  std::unique_ptr<SolverWork> work = std::make_unique<SolverWork>();
};

TEST_P(ProjectDataFile, SolverTakesEveryValueFromItsRecord) {
  const Project project = GetParam().make();
  WriteSolverDataFile("MirvoCalc.dat", project);
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
  READ_DATA_HEADER(in, *work);
  READ_PATTERN_LINES(in, *work);
  EXPECT_TRUE(in.AtEnd()) << "records left after the last pattern block";
  const SolverWork& w = *work;

  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) ExpectD(w.BASIS[i - 1][j - 1], project.LatticeBasis[i - 1][j - 1], "lattice basis");
  const auto& a = project.LatticeBasis;
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  EXPECT_NEAR(w.LENGTH_SCALE, 0.125 / std::cbrt(std::fabs(det)), 1e-15);
  ASSERT_EQ(w.NELEM, project.ElementCount);
  for (int e = 0; e < w.NELEM; ++e) {
    EXPECT_EQ(w.ELEM_Z[e], project.ElementNumbers[e]) << "element " << e + 1;
    EXPECT_EQ(w.ELEM_NATOMS[e], project.AtomCount[e]) << "element " << e + 1;
  }
  // Written in single precision: both the entry and the divisor carry float rounding.
  const double c11 = project.StiffnessTensor[0][0];
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) {
      const double expected = project.StiffnessTensor[i - 1][j - 1] / c11;
      EXPECT_NEAR(w.STIFF[i - 1][j - 1], expected, 2e-7 * std::max(1.0, std::fabs(expected))) << "stiffness " << i << j;
    }
  ExpectD(w.PIXEL_SIZE, project.PixelSize, "pixel size");
  EXPECT_EQ(w.DATA_PATH, project.PatternList[0]);
  ASSERT_EQ(w.NPAT, static_cast<int>(project.SavedPatterns.size()));

  // Solver pattern p is the p-th record of SavedPatterns, whatever its pattern number.
  for (int p = 1; p <= w.NPAT; ++p) {
    const CurrentPattern& r = project.SavedPatterns[p - 1];
    const PatternData& P = w.pat[p - 1];
    const std::string which = "pattern " + std::to_string(p);
    ExpectD(P.WAVELEN, r.CpWavelength, which + " wavelength");
    ExpectD(P.CAMLEN, r.CpCameraLength, which + " camera length");
    ExpectD(P.PC_X, r.CpPatternCenter1, which + " centre x");
    ExpectD(P.PC_Y, r.CpPatternCenter2, which + " centre y");
    // The solver takes the direction of the normal: the unit vector of the written one.
    const double n = std::hypot(r.CpNormal1, r.CpNormal2, r.CpNormal3);
    ExpectD(P.NORMAL[0], r.CpNormal1 / n, which + " normal");
    ExpectD(P.NORMAL[1], r.CpNormal2 / n, which + " normal");
    ExpectD(P.NORMAL[2], r.CpNormal3 / n, which + " normal");
    EXPECT_EQ(P.PAT_SIZE[0], r.CpPatternSize1) << which;  // pixels on this path
    EXPECT_EQ(P.PAT_SIZE[1], r.CpPatternSize2) << which;
    const auto G = Bunge(r.CpEulerAngle1 * kDeg, r.CpEulerAngle2 * kDeg, r.CpEulerAngle3 * kDeg);
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        EXPECT_NEAR(P.ORIENT[i - 1][j - 1], G[i - 1][j - 1], 1e-14) << which << " orientation";

    // The kept lines: indexed (not 0 0 0) with the three points a cone axis needs, in file
    // order; indexed lines with fewer points are counted as left out.
    std::vector<const SavedLine*> kept;
    int left_out = 0;
    for (const SavedLine& line : project.SavedLineData.Lines(r.CpPatternNumber)) {
      if (line.Hkl == std::array<std::int32_t, 3>{0, 0, 0}) continue;
      if (line.Points.size() < 3)
        ++left_out;
      else
        kept.push_back(&line);
    }
    ASSERT_EQ(P.NLINES_IDX, static_cast<int>(kept.size())) << which;
    EXPECT_EQ(P.LINES_LEFT_OUT, left_out) << which;
    for (int m = 0; m < P.NLINES_IDX; ++m) {
      const SavedLine& line = *kept[m];
      for (int k = 0; k < 3; ++k) EXPECT_EQ(P.HKL[m][k], line.Hkl[k]) << which;
      // g = RECIP (h, k, l) with RECIP the inverse of the basis: a_i . g = h_i.
      for (int i = 0; i < 3; ++i) {
        const double dot = a[i][0] * P.GVEC[m][0] + a[i][1] * P.GVEC[m][1] + a[i][2] * P.GVEC[m][2];
        EXPECT_NEAR(dot, line.Hkl[i], 1e-12) << which << " line " << m + 1;
      }
      ASSERT_EQ(P.NPTS[m], static_cast<int>(line.Points.size())) << which;
      for (int k = 0; k < P.NPTS[m]; ++k) {
        ExpectD(P.PT_X[m][k], line.Points[k][0], which + " point x");
        ExpectD(P.PT_Y[m][k], line.Points[k][1], which + " point y");
      }
    }
  }
  for (int p = w.NPAT; p < kMaxPatterns; ++p) EXPECT_EQ(w.pat[p].NLINES_IDX, 0);
}

TEST_P(ProjectDataFile, IntersectionPathReadsTheSameBlocksWithSizesInDetectorUnits) {
  const Project project = GetParam().make();
  WriteSolverDataFile("MirvoCalc.dat", project);
  SolverWork& lines = *work;
  {
    fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
    READ_DATA_HEADER(in, lines);
    READ_PATTERN_LINES(in, lines);
  }
  auto crossing = std::make_unique<SolverWork>();
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
  READ_DATA_HEADER(in, *crossing);
  READ_PATTERN_INTERSECTIONS(in, *crossing, nullptr);
  EXPECT_TRUE(in.AtEnd()) << "records left after the last pattern block";
  ASSERT_EQ(crossing->NPAT, lines.NPAT);
  for (int p = 0; p < lines.NPAT; ++p) {
    const PatternData& L = lines.pat[p];
    const PatternData& X = crossing->pat[p];
    const CurrentPattern& r = project.SavedPatterns[p];
    EXPECT_DOUBLE_EQ(X.PAT_SIZE[0], r.CpPatternSize1 * project.PixelSize);
    EXPECT_DOUBLE_EQ(X.PAT_SIZE[1], r.CpPatternSize2 * project.PixelSize);
    EXPECT_EQ(X.PC_X, L.PC_X);
    EXPECT_EQ(X.CAMLEN, L.CAMLEN);
    ASSERT_EQ(X.NLINES_IDX, L.NLINES_IDX);
    EXPECT_EQ(X.LINES_LEFT_OUT, L.LINES_LEFT_OUT);
    for (int m = 0; m < L.NLINES_IDX; ++m) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(X.HKL[m][k], L.HKL[m][k]);
      ASSERT_EQ(X.NPTS[m], L.NPTS[m]);
      for (int k = 0; k < L.NPTS[m]; ++k) {
        EXPECT_EQ(X.PT_X[m][k], L.PT_X[m][k]);
        EXPECT_EQ(X.PT_Y[m][k], L.PT_Y[m][k]);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Projects, ProjectDataFile,
                         ::testing::Values(Case{"Rich", RichProject}, Case{"AtCapacity", FullProject}),
                         [](const auto& info) { return std::string(info.param.name); });

// Units and frames across the interface: marked points in canvas pixels are saved by the
// workspace ("Save data": detector units from the image centre), written, read by the solver,
// and the solver's cone axis of its points (rays from the pattern centre at the camera length)
// is the workspace's own cone fit of the canvas points (fitting frame, scale 1).
class ProjectDataFileFrames : public mirvo::test::TempFolderTest {
 protected:
  std::unique_ptr<SolverWork> work_ = std::make_unique<SolverWork>();
};

TEST_F(ProjectDataFileFrames, SolverConeAxisOfSavedPointsIsTheWorkspaceConeFit) {
  DisplayedPattern shown;
  shown.CurrentPatternIndex = 1;
  shown.FileName = "frames.bmp";
  shown.Wavelength = 1.2;
  shown.CameraLength = 18.5;
  shown.PatternCenter = {0.75, -1.125};
  shown.EulerAngles = {12, 34, 56};
  shown.SpecimenNormal = {0, 0, 1};
  shown.PatternSize = {800, 600};
  shown.PixelSize = 0.0275;
  // Two marked lines, off the picture centre and not symmetric about it, so that a flipped
  // axis, a missing centre offset or a pixel/detector-unit mix-up changes the axis.
  for (int l = 0; l < 2; ++l) {
    std::vector<CanvasPoint> line;
    for (int k = 0; k < 9; ++k) {
      const double t = 0.3 + 0.55 * k + l;
      line.push_back({560 + 140 * l + (180 - 40 * l) * std::cos(t), 190 + 120 * std::sin(t)});
    }
    shown.MarkedLines.push_back(line);
  }
  Project project;
  CommonPart(project, {1});
  project.PixelSize = shown.PixelSize;
  project.PatternList = {"/data", shown.FileName};
  const LineIdentifier identify = [](const ConeVector&) {
    return std::optional<std::array<std::int32_t, 3>>(std::array<std::int32_t, 3>{1, 1, 1});
  };
  ASSERT_EQ(SaveCurrentPatternData(project.SavedPatterns, project.SavedLineData, shown, identify, [] { return true; }),
            SaveOutcome::Saved);
  WriteSolverDataFile("MirvoCalc.dat", project);

  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
  READ_DATA_HEADER(in, *work_);
  READ_PATTERN_LINES(in, *work_);
  const PatternData& P = work_->pat[0];
  ASSERT_EQ(P.NLINES_IDX, 2);
  const DetectorGeometry geometry{shown.PixelSize, shown.CameraLength, shown.PatternCenter, shown.PatternSize};
  for (int m = 0; m < 2; ++m) {
    const std::optional<ConeVector> fitted = FitLineCone(shown.MarkedLines[m], 0, 1.0, geometry);
    ASSERT_TRUE(fitted.has_value());
    Vec3 axis{};
    ASSERT_EQ(LineConeAxis(P.NPTS[m], P.PT_X[m], P.PT_Y[m], P.PC_X, P.PC_Y, P.CAMLEN, axis), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(axis[k], (*fitted)[k], 1e-9) << "line " << m + 1;
  }
}

}  // namespace
}  // namespace mirvo::solver
