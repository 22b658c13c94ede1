// The solver's data-file reader on files written by the program's project-file writer, and its
// refusals of files beyond the working data's capacities or out of the writer's layout.
#include "solver/data_reader.h"

#include "common/exchange_files.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/linalg.h"
#include "solver/line_intersections.h"
#include "tests/solver/forward_model.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

namespace mirvo::solver {
namespace {

using test::Dataset;
using test::MakeDataset;
using test::PatternTruth;
using test::WriteDataset;

std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> r;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    r.push_back(line);
  }
  return r;
}

std::string Join(const std::vector<std::string>& r) {
  std::string s;
  for (const auto& line : r) s += line + "\r\n";
  return s;
}

int Find(const std::vector<std::string>& r, const std::string& caption, int from = 0) {
  for (int i = from; i < static_cast<int>(r.size()); ++i)
    if (r[i] == caption) return i;
  ADD_FAILURE() << "no record " << caption;
  return -1;
}

class DataReader : public mirvo::test::TempFolderTest {
 protected:
  std::unique_ptr<SolverWork> work = std::make_unique<SolverWork>();

  // Reads the common part and the pattern blocks of "MirvoCalc.dat".
  void ReadLines() {
    fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
    READ_DATA_HEADER(in, *work);
    READ_PATTERN_LINES(in, *work);
  }
  std::vector<std::string> WrittenRecords() { return Records(mirvo::test::ReadFile("MirvoCalc.dat")); }
};

TEST_F(DataReader, ReadsTheWritersLayout) {
  Dataset d = MakeDataset({PatternTruth{}, PatternTruth{{80, 50, 110}}}, {});
  d.add_unusable_lines = true;
  d.atoms_per_element = {3, 1};
  d.stiffness[0][0] = 250;
  d.stiffness[0][1] = 150;
  const std::vector<int> counts = WriteDataset(d);
  ReadLines();
  const SolverWork& w = *work;
  EXPECT_EQ(w.NELEM, 2);
  EXPECT_EQ(w.ELEM_NATOMS[0], 3);
  EXPECT_EQ(w.ELEM_NATOMS[1], 1);
  EXPECT_EQ(w.STIFF[0][0], 1.0);
  EXPECT_DOUBLE_EQ(w.STIFF[0][1], 0.6);
  EXPECT_DOUBLE_EQ(w.STIFF[3][3], 0.2);
  EXPECT_DOUBLE_EQ(w.PIXEL_SIZE, d.pixel);
  EXPECT_EQ(w.DATA_PATH, d.folder);
  ASSERT_EQ(w.NPAT, 2);
  const Mat3 product = la::MatMul(w.BASIS, w.RECIP);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(product[i - 1][j - 1], i == j ? 1 : 0, 1e-15);
  EXPECT_NEAR(w.LENGTH_SCALE, 0.125 / std::cbrt(DET3(d.basis)), 1e-15);

  // Pattern 1 also holds a line that is not indexed (skipped) and an indexed line of two points
  // (left out, counted); the kept lines keep their file order.
  EXPECT_EQ(w.pat[0].NLINES_IDX, counts[0]);
  EXPECT_EQ(w.pat[0].LINES_LEFT_OUT, 1);
  EXPECT_EQ(w.pat[1].NLINES_IDX, counts[1]);
  EXPECT_EQ(w.pat[1].LINES_LEFT_OUT, 0);
  for (int p = 0; p < 2; ++p) {
    const PatternData& P = w.pat[p];
    const PatternTruth& T = d.patterns[p];
    EXPECT_DOUBLE_EQ(P.WAVELEN, T.wavelength);
    EXPECT_DOUBLE_EQ(P.CAMLEN, T.cl_true);
    EXPECT_EQ(P.PAT_SIZE[0], T.width);  // pixels on the line path
    Mat3 G{};
    EULER_TO_MATRIX(T.euler_deg[0] * la::kDegree, T.euler_deg[1] * la::kDegree, T.euler_deg[2] * la::kDegree, G);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(P.ORIENT[i][j], G[i][j], 1e-15);
    for (int m = 0; m < P.NLINES_IDX; ++m) {
      const Vec3 g = la::MatVec(w.RECIP, {double(P.HKL[m][0]), double(P.HKL[m][1]), double(P.HKL[m][2])});
      for (int i = 0; i < 3; ++i) EXPECT_EQ(P.GVEC[m][i], g[i]);
      EXPECT_EQ(P.NPTS[m], T.points);
    }
  }
  // Slots beyond N hold no lines.
  EXPECT_EQ(w.pat[2].NLINES_IDX, 0);
}

TEST_F(DataReader, PathRecordMayHoldApostrophesAndCommas) {
  WriteDataset(MakeDataset({PatternTruth{}}, {}));
  auto r = WrittenRecords();
  const int path = Find(r, "Path : ") + 1;
  r[path] = "              'C:\\O'Brien, data\\'";
  mirvo::test::WriteFile("MirvoCalc.dat", Join(r));
  ReadLines();
  EXPECT_EQ(work->DATA_PATH, "C:\\O'Brien, data\\");
  EXPECT_EQ(work->NPAT, 1);
  EXPECT_GT(work->pat[0].NLINES_IDX, 5);
}

TEST_F(DataReader, LeftHandedBasisHasThePositiveLengthScale) {
  Dataset d = MakeDataset({PatternTruth{}}, {});
  WriteDataset(d);
  ReadLines();
  const double right = work->LENGTH_SCALE;
  for (int j = 1; j <= 3; ++j) d.basis[2][j - 1] = -d.basis[2][j - 1];
  WriteDataset(d);
  work = std::make_unique<SolverWork>();
  ReadLines();
  EXPECT_LT(DET3(work->BASIS), 0);
  EXPECT_DOUBLE_EQ(work->LENGTH_SCALE, right);
  EXPECT_TRUE(std::isfinite(work->LENGTH_SCALE));
}

TEST_F(DataReader, CoplanarBasisIsRefusedAndLeavesNoStaleReciprocalBasis) {
  WriteDataset(MakeDataset({PatternTruth{}}, {}));
  auto r = WrittenRecords();
  const int lattice = Find(r, "Lattice parameters : ");
  r[lattice + 3] = r[lattice + 1];  // c := a
  mirvo::test::WriteFile("MirvoCalc.dat", Join(r));
  try {
    ReadLines();
    FAIL() << "a coplanar basis was accepted";
  } catch (const SolverFailure& e) {
    EXPECT_EQ(std::string(e.what()),
              "Determinant in SUBROUTINE INVMAT = 0. Vectors of the crystal basis are coplanar.");
  }
}

// Each case edits the writer's text of a one-pattern file.
struct Refusal {
  const char* name;
  void (*edit)(std::vector<std::string>&);
  bool io_error;  // FortranIoError (short or malformed) rather than a refusal by content
};

void SetPatternCount(std::vector<std::string>& r, const char* n) {
  r[Find(r, "Number of analyzed patterns : ") + 1] = std::string("              ") + n;
}

const Refusal kRefusals[] = {
    {"NoPattern", [](std::vector<std::string>& r) { SetPatternCount(r, "0"); }, false},
    {"ElevenPatterns", [](std::vector<std::string>& r) { SetPatternCount(r, "11"); }, false},
    {"TwoPatternsButOneBlock", [](std::vector<std::string>& r) { SetPatternCount(r, "2"); }, true},
    {"SeventeenElements", [](std::vector<std::string>& r) { r[Find(r, "Number of elements : ") + 1] = "  17"; }, false},
    {"NegativeAtomCount", [](std::vector<std::string>& r) { r[Find(r, "          Number of atoms : ") + 1] = " -2"; },
     false},
    {"LettersForANumber", [](std::vector<std::string>& r) { r[Find(r, "Pixel size : ") + 1] = "   five"; }, true},
    {"Truncated", [](std::vector<std::string>& r) { r.resize(r.size() - 5); }, true},
    {"SixtyFivePoints",
     [](std::vector<std::string>& r) {
       const int head = Find(r, "Number of lines : ");
       const int count = head + 4;  // hkl record at head + 3, count at head + 4
       const int n = std::stoi(r[count]);
       r[count] = "     65";
       r.insert(r.begin() + count + 1, 65 - n, r[count + 1]);
     },
     false},
    {"ThirtyThreeIndexedLines",
     [](std::vector<std::string>& r) {
       const int head = Find(r, "Number of lines : ");
       const int lines = std::stoi(r[head + 1]);
       // Copies of the first line group after the last one.
       const int first = head + 3;
       const int n = std::stoi(r[first + 1]);
       std::vector<std::string> group(r.begin() + first, r.begin() + first + 2 + n);
       for (int k = lines; k < 33; ++k) r.insert(r.end(), group.begin(), group.end());
       r[head + 1] = "              33";
     },
     false},
};

class DataReaderRefusal : public DataReader, public ::testing::WithParamInterface<Refusal> {};

TEST_P(DataReaderRefusal, RefusesTheFile) {
  WriteDataset(MakeDataset({PatternTruth{}}, {}));
  auto r = WrittenRecords();
  GetParam().edit(r);
  mirvo::test::WriteFile("MirvoCalc.dat", Join(r));
  if (GetParam().io_error)
    EXPECT_THROW(ReadLines(), fio::FortranIoError);
  else
    EXPECT_THROW(ReadLines(), SolverFailure);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataReaderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Indexed line groups appended to the first pattern block: each that determines no cone is left
// out and listed with its number in the block, its indices and why; the lines before it are read
// as they were. The points are detector units from the picture centre (the picture is 51.2
// wide).
struct AppendedLine {
  int hkl[3];
  std::vector<std::array<double, 2>> points;
};

// Points on the straight line from (x0, y0) to (x1, y1), unevenly spaced.
std::vector<std::array<double, 2>> Straight(double x0, double y0, double x1, double y1, int n) {
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i < n; ++i) {
    const double t = std::pow(static_cast<double>(i) / (n - 1), 1.4);
    points.push_back({x0 + t * (x1 - x0), y0 + t * (y1 - y0)});
  }
  return points;
}

// The writer's pattern centre and camera length (PatternTruth's).
constexpr double kPcX = 0.4, kPcY = -0.3, kCameraLength = 30;

// Points of a circle about the pattern centre (a cone about the ray normal to the picture), from
// azimuth a0 to a1.
std::vector<std::array<double, 2>> Arc(double r, double a0, double a1, int n) {
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i < n; ++i) {
    const double a = a0 + (a1 - a0) * i / (n - 1);
    points.push_back({kPcX + r * std::cos(a), kPcY + r * std::sin(a)});
  }
  return points;
}

// Points of the cone of cosine c about the picture's x axis from y = -h to h: a nearly flat cone
// whose trace is nearly straight, bowed by c (sqrt(h^2 + L^2) - L).
std::vector<std::array<double, 2>> FlatCone(double c, double h, int n) {
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i < n; ++i) {
    const double y = -h + 2 * h * i / (n - 1);
    points.push_back({kPcX + c * std::sqrt(y * y + kCameraLength * kCameraLength) / std::sqrt(1 - c * c), kPcY + y});
  }
  return points;
}

struct LeftOutCase {
  const char* name;
  std::vector<AppendedLine> lines;
  std::vector<LeftOutReason> left_out;  // of the appended lines, in order; the others are kept
};

void PrintTo(const LeftOutCase& c, std::ostream* os) { *os << c.name; }

const LeftOutCase kLeftOut[] = {
    {"TwoPoints", {{{1, 1, 1}, {{1.0, 1.0}, {2.0, 1.5}}}}, {LeftOutReason::TooFewPoints}},
    {"StraightLineAcrossThePicture", {{{2, 0, 0}, Straight(-20, 4, 18, -9, 16)}}, {LeftOutReason::NoCone}},
    {"StraightLineOfSixtyFourPoints", {{{0, 2, 0}, Straight(-25, -25, 25, 25, 64)}}, {LeftOutReason::NoCone}},
    {"StraightLineOfMicrometres", {{{1, 1, 1}, Straight(0.3, 0.2, 0.3004, 0.2031, 5)}}, {LeftOutReason::NoCone}},
    {"StraightLineFarOutside", {{{2, 2, 0}, Straight(-4e3, 2.5e3, 9e3, 7e3, 7)}}, {LeftOutReason::NoCone}},
    {"ThreeCoincidentPoints", {{{1, 1, 1}, {{3.0, 4.0}, {3.0, 4.0}, {3.0, 4.0}}}}, {LeftOutReason::NoCone}},
    // A real cone's points, indexed as a reflection beyond lambda |g| / 2 = 1 (a = 3.6 A: 6 0 0
    // gives 1.28 at 1.5406 A).
    {"ReflectionBeyondTheBraggLimit", {{{6, 0, 0}, Arc(12, 0.2, 1.4, 9)}}, {LeftOutReason::BeyondBraggLimit}},
    {"StraightLineAndReflectionBeyondTheBraggLimit",
     {{{6, 0, 0}, Straight(-20, 4, 18, -9, 16)}, {{2, 0, 0}, Straight(-20, 4, 18, -9, 16)}},
     {LeftOutReason::BeyondBraggLimit, LeftOutReason::NoCone}},
    // Controls: an arc of 24 pixels, and the trace of a cone of 89.7 degrees bowed by 0.6 pixel
    // over 800, are kept.
    {"ShortArcIsKept", {{{1, 1, 1}, Arc(12, 0.5, 0.6, 4)}}, {}},
    {"NearlyStraightTraceOfAFlatConeIsKept", {{{2, 0, 0}, FlatCone(0.005, 20, 12)}}, {}},
};

class LinesLeftOut : public DataReader, public ::testing::WithParamInterface<LeftOutCase> {};

TEST_P(LinesLeftOut, AreListedWithTheirNumberIndicesAndReason) {
  const LeftOutCase& c = GetParam();
  WriteDataset(MakeDataset({PatternTruth{}}, {}));
  auto r = WrittenRecords();
  ReadLines();
  const PatternData plain = work->pat[0];
  ASSERT_EQ(plain.LINES_LEFT_OUT, 0);
  const double lambda = plain.WAVELEN;

  const int head = Find(r, "Number of lines : ");
  const int lines = std::stoi(r[head + 1]);
  int end = head + 3;
  for (int l = 0; l < lines; ++l) end += 2 + std::stoi(r[end + 1]);
  std::vector<std::string> added;
  for (const AppendedLine& line : c.lines) {
    char text[96];
    std::snprintf(text, sizeof text, "  %d  %d  %d", line.hkl[0], line.hkl[1], line.hkl[2]);
    added.push_back(text);
    added.push_back("       " + std::to_string(line.points.size()));
    for (const auto& p : line.points) {
      std::snprintf(text, sizeof text, "          %.15E  %.15E", p[0], p[1]);
      added.push_back(text);
    }
  }
  r.insert(r.begin() + end, added.begin(), added.end());
  r[head + 1] = "              " + std::to_string(lines + static_cast<int>(c.lines.size()));
  mirvo::test::WriteFile("MirvoCalc.dat", Join(r));
  work = std::make_unique<SolverWork>();
  ReadLines();
  const PatternData& P = work->pat[0];

  ASSERT_EQ(P.LINES_LEFT_OUT, static_cast<int>(c.left_out.size()));
  int next = 0;
  for (std::size_t k = 0; k < c.lines.size(); ++k) {
    const AppendedLine& line = c.lines[k];
    const Vec3 g = la::MatVec(work->RECIP, {double(line.hkl[0]), double(line.hkl[1]), double(line.hkl[2])});
    const bool beyond = lambda * la::Norm(g) / 2 > 1;
    const int number = lines + static_cast<int>(k) + 1;
    const bool kept = next >= P.LINES_LEFT_OUT || P.LEFT_OUT[next].LINE != number;
    if (kept) {
      EXPECT_FALSE(beyond) << "line " << number;
      continue;
    }
    const LeftOutLine& out = P.LEFT_OUT[next];
    EXPECT_EQ(out.WHY, c.left_out[static_cast<std::size_t>(next)]) << "line " << number;
    EXPECT_EQ(beyond, out.WHY == LeftOutReason::BeyondBraggLimit) << "line " << number;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.HKL[i], line.hkl[i]);
    ++next;
  }
  EXPECT_EQ(next, P.LINES_LEFT_OUT);
  // The file's own lines as before, and the kept appended ones after them.
  ASSERT_EQ(P.NLINES_IDX, plain.NLINES_IDX + static_cast<int>(c.lines.size() - c.left_out.size()));
  for (int m = 0; m < plain.NLINES_IDX; ++m) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(P.HKL[m][i], plain.HKL[m][i]);
    ASSERT_EQ(P.NPTS[m], plain.NPTS[m]);
    for (int k = 0; k < P.NPTS[m]; ++k) {
      EXPECT_EQ(P.PT_X[m][k], plain.PT_X[m][k]);
      EXPECT_EQ(P.PT_Y[m][k], plain.PT_Y[m][k]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinesLeftOut, ::testing::ValuesIn(kLeftOut),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BraggCone, ExistsUpToHalfTheWavelengthTimesTheReciprocalVector) {
  // A cubic cell of 4 A: |g| of (2 0 0) is 0.5 / A, so its cone closes at lambda = 4 A.
  const Mat3 RECIP{{{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.25}}};
  const int h200[3] = {2, 0, 0}, h111[3] = {1, 1, 1}, h000[3] = {0, 0, 0};
  EXPECT_TRUE(HasBraggCone(RECIP, h200, 1.5406));
  EXPECT_TRUE(HasBraggCone(RECIP, h200, 4.0));
  EXPECT_FALSE(HasBraggCone(RECIP, h200, 4.000001));
  EXPECT_TRUE(HasBraggCone(RECIP, h111, 4.0));  // |g| = 0.433 / A
  EXPECT_FALSE(HasBraggCone(RECIP, h111, 4.7));
  EXPECT_TRUE(HasBraggCone(RECIP, h000, 50.0));
  EXPECT_FALSE(HasBraggCone(RECIP, h200, std::nan("")));
}

TEST_F(DataReader, IntersectionPathHasCrossingsInsideThePattern) {
  Dataset d = MakeDataset({PatternTruth{}}, {});
  d.add_unusable_lines = true;
  const std::vector<int> counts = WriteDataset(d);
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat", kMaxProjectFileBytes);
  READ_DATA_HEADER(in, *work);
  READ_PATTERN_INTERSECTIONS(in, *work, nullptr);
  const PatternData& P = work->pat[0];
  EXPECT_EQ(P.NLINES_IDX, counts[0]);
  EXPECT_EQ(P.LINES_LEFT_OUT, 1);
  EXPECT_DOUBLE_EQ(P.PAT_SIZE[1], 1024 * d.pixel);  // detector units on this path
  ASSERT_GT(P.NINTS, 10);
  for (int n = 0; n < P.NINTS; ++n) {
    EXPECT_LT(P.INT_LINE1[n], P.INT_LINE2[n]);
    EXPECT_LE(std::fabs(P.INT_X[n] + P.PC_X), P.PAT_SIZE[0] / 2);
    EXPECT_LE(std::fabs(P.INT_Y[n] + P.PC_Y), P.PAT_SIZE[1] / 2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(P.INT_HKL1[n][k], P.HKL[P.INT_LINE1[n] - 1][k]);
  }
}

// A data file that is a named pipe, a link to a device, a folder or longer than any project:
// refused at once, naming the file and the reason.
class SpecialDataFiles : public mirvo::test::TempFolderTest,
                         public ::testing::WithParamInterface<mirvo::test::SpecialFile> {};

TEST_P(SpecialDataFiles, AreRefusedUnread) {
  mirvo::test::ExpectRefusedUnread({"OpenDataFile", "Mirvo.dat", kMaxProjectFileBytes,
                                    [] {
                                      try {
                                        OpenDataFile("Mirvo.dat");
                                      } catch (const fio::FortranIoError& e) {
                                        if (e.kind() != fio::FortranIoError::Kind::Refused)
                                          return std::string("not refused");
                                        return std::string(e.what());
                                      }
                                      return std::string();
                                    }},
                                   GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialDataFiles, ::testing::ValuesIn(mirvo::test::kSpecialFiles),
                         mirvo::test::KindName);

}  // namespace
}  // namespace mirvo::solver
