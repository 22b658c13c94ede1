// The solver's data-file reader on files written by the program's project-file writer, and its
// refusals of files beyond the working data's capacities or out of the writer's layout.
#include "solver/data_reader.h"

#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/linalg.h"
#include "solver/line_intersections.h"
#include "tests/solver/forward_model.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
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
    fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat");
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

TEST_F(DataReader, IntersectionPathHasCrossingsInsideThePattern) {
  Dataset d = MakeDataset({PatternTruth{}}, {});
  d.add_unusable_lines = true;
  const std::vector<int> counts = WriteDataset(d);
  fio::FreeFormatReader in = fio::FreeFormatReader::FromFile("MirvoCalc.dat");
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

}  // namespace
}  // namespace mirvo::solver
