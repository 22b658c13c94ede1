// The files of ab-initio indexing: the converter's two inputs, the candidate captions, the cell
// line as the indexing program's own writer puts it, the lattice-symmetry listing as our
// stand-in writes it, and the orientation of a chosen solution.
#include "workflow/abinitio_files.h"

#include "indexer/result_files.h"
#include "outside/lepage/bravais_lattice.h"
#include "outside/lepage/lepage_job.h"
#include "tests/support/test_folder.h"
#include "tests/workflow/marked_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace {

using mirvo::TextItemReader;
using mirvo::core::Mat3;
using mirvo::core::Vec3;
using mirvo::core::LatticeParameters;
using namespace mirvo::workflow;

using mirvo::la::kDegree;

// The check is an EXPECT because ASSERT cannot be used in a function that returns a value; after a
// failure the case goes on with whatever A holds.
Mat3 Basis(const LatticeParameters& cell) {
  Mat3 A;
  EXPECT_EQ(mirvo::core::ParamToAbas(cell, A), mirvo::core::CellStatus::Ok);
  return A;
}

// The basis of a cell as the solution gives it: ParamToAbas without the rounding noise of
// cos 90° (a right angle leaves an exact 0).
Mat3 CleanBasis(const LatticeParameters& cell) {
  Mat3 A = Basis(cell);
  // The bound is relative to the row's length: for a row of length 3.6 it is 3.6e-12, far above
  // the noise of cos 90° (about 6e-17 times the length) and far below a real component.
  for (auto& row : A)
    for (double& x : row)
      if (std::fabs(x) < 1e-12 * mirvo::core::Norm(row)) x = 0;
  return A;
}

TEST(AbInitioFiles, BasDatFvkAsTheConverterReadsIt) {
  // The third line starts with half the diagonal, scaled: 1280 * 0.05 / 2 = 32. Numbers in E
  // notation fill 21 characters, so an exponent with a sign ("E+01") leaves one decimal fewer than
  // "E00".
  EXPECT_EQ(BasDatFvkText(20.5, 1.54, 0.05, {1024, 768}),
            "2.050000000000000E+01     0.0\r\n"
            "1.5400000000000000E00\r\n"
            "3.200000000000000E+01    0. 0. 0. 0. \r\n"  // sqrt(1024^2 + 768^2) = 1280 pixels
            "    3.0\r\n");
}

TEST(AbInitioFiles, KosselLnsMeasuresPointsFromThePatternCentre) {
  const std::vector<std::vector<mirvo::CanvasPoint>> lines{{{100, 200}, {612, 384}, {700.5f, 90.25f}}, {{512, 384}}};
  // The shift is subtracted after the scaling, not in pixels. For the first point x = (100 - 512)
  // * 0.05 - 0.5 = -21.1 and y = (200 - 384) * 0.05 + 0.25 = -8.95. The y value ends in a 1 from
  // binary rounding; the text is compared exactly, so reordering the arithmetic can break this
  // case.
  EXPECT_EQ(KosselLnsText(lines, 0.05, {1024, 768}, {0.5, -0.25}),
            "   2 \r\n"
            "      3 \r\n"
            "         -2.11000000000000E+01 -8.950000000000001E00\r\n"
            "         4.5000000000000000E00 2.500000000000000E-01\r\n"
            "         8.9250000000000007E00 -1.44375000000000E+01\r\n"
            "      1 \r\n"
            "         -5.00000000000000E-01 2.500000000000000E-01\r\n");
}

// "LePage.inp" as the indexing program writes it, for n random reduced cells.
std::string TessalJobFile(int n, std::vector<tessal::CellParameters>* cells = nullptr) {
  std::ostringstream console;
  tessal::IndexingRun run(console);
  run.s.SaveLePage = 10;
  run.store.SolutionCount = n;
  // Seeded with n, so that a given n yields the same cells on each call and a failure can be
  // repeated.
  std::mt19937_64 random(n);
  std::uniform_real_distribution<double> length(2.5, 9.5), angle(62, 118);
  for (int k = 0; k < n; ++k) {
    // With the middle angle at 90 a cell exists while cos² of the other two sums to less than 1.
    // At the ends of the range, 62 and 118, the sum is about 0.44, so no draw gives an impossible
    // cell.
    run.store.SavedBasis[k] = Basis({length(random), length(random), length(random), angle(random), 90, angle(random)});
    // The expected parameters are taken from the stored basis, the same one the writer works from,
    // and not from the random numbers.
    if (cells) cells->push_back(tessal::CELL_PARAMETERS(run.store.SavedBasis[k]));
  }
  tessal::WRITE_LEPAGE_INPUT(run);
  return mirvo::test::ReadFile("LePage.inp");
}

// A folder of its own is needed because TessalJobFile reads "LePage.inp" by a relative path, from
// the current folder.
class AbInitioTessalFiles : public mirvo::test::TempFolderTest {};

TEST_F(AbInitioTessalFiles, CellLinesReadBackFromTheIndexingProgramsWriter) {
  std::vector<tessal::CellParameters> cells;
  const TextItemReader job = TextItemReader::FromText(TessalJobFile(4, &cells));
  for (int n = 1; n <= 4; ++n) {
    // Cells are numbered from 1 here, while the vector of expected cells starts at 0.
    const auto line = ChosenCellLine(job, n);
    ASSERT_TRUE(line) << n;
    EXPECT_EQ(line->substr(0, 4), "CELL");
    const LatticeParameters p = CellOfCellLine(*line);
    const tessal::CellParameters& e = cells[n - 1];
    const double expected[6] = {e.a, e.b, e.c, e.alpha, e.beta, e.gamma};
    // The tolerances are half a unit of the last printed digit: six decimals for lengths (5e-7),
    // four for angles (5e-5).
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p[i], expected[i], i < 3 ? 5e-7 : 5e-5) << "cell " << n << " value " << i;
  }
  // One past the last cell and number 0 both give an empty result, not the nearest cell.
  EXPECT_FALSE(ChosenCellLine(job, 5));
  EXPECT_FALSE(ChosenCellLine(job, 0));
}

// A number of blocks in the job file and the number of captions it must give; the two differ only
// beyond ten.
struct CaptionCase {
  int blocks;
  std::size_t captions;
};

class AbInitioCaptions : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(AbInitioCaptions, AreTheCellLineAndTheBlocksLastItem) {
  const std::string text =
      GetParam().blocks == 11 ? TessalJobFile(10) + TessalJobFile(1) : TessalJobFile(GetParam().blocks);
  const TextItemReader job = TextItemReader::FromText(text);
  const auto captions = CandidateCaptions(job);
  ASSERT_EQ(captions.size(), GetParam().captions);
  for (std::size_t k = 0; k < captions.size(); ++k) {
    // Each caption is checked against ChosenCellLine for the same block, so the line picked from
    // the list is the one later handed on. Eight blanks part it from "QUIT".
    EXPECT_EQ(captions[k], *ChosenCellLine(job, static_cast<int>(k) + 1) + "        QUIT");
    EXPECT_EQ(captions[k].substr(0, 4), "CELL");
  }
}

// No blocks give an empty list, and the eleventh block is left out: 11 blocks still give 10
// captions.
INSTANTIATE_TEST_SUITE_P(Blocks, AbInitioCaptions,
                         ::testing::Values(CaptionCase{0, 0}, CaptionCase{1, 1}, CaptionCase{10, 10},
                                           CaptionCase{11, 10}),
                         [](const auto& info) { return std::to_string(info.param.blocks); });

// Blanks or tabs after a cell line or after "QUIT" (a megabyte of them would make the candidate
// window millions of pixels wide) are not part of the caption, nor of the cell line taken for
// LePage.
TEST(AbInitioCaptions, AreTrimmedToTheirText) {
  // The primitive cell of a face-centred cube of edge 3.615: its edges are 3.615 / sqrt(2) =
  // 2.556191, with angles of 60 degrees.
  const std::string cell = "CELL      2.556191    2.556191    2.556191      60.0000   60.0000   60.0000  P";
  const std::string megabyte(1 << 20, ' ');
  const struct {
    const char* what;
    std::string job;
  } cases[] = {
      {"blanks after the cell line",
       "  NOSCREEN\r\n  METR      0.3\r\n  " + cell + megabyte + "\r\n  CALC\r\n  QUIT\r\n"},
      {"tabs after QUIT", "  NOSCREEN\r\n  METR      0.3\r\n  " + cell + "\r\n  CALC\r\n  QUIT\t\t  \r\n"},
      {"blanks after both",
       "  NOSCREEN\n  METR      0.3\n  " + cell + " \t " + megabyte + "\n  CALC\n  QUIT" + megabyte + "\n"},
  };
  // The table also mixes line ends: the last job uses a bare "\n", the first two "\r\n", and all
  // three must give the same caption and cell line.
  for (const auto& c : cases) {
    const TextItemReader job = TextItemReader::FromText(c.job, "LePage.inp");
    // Compared as truth values: a failure prints the lengths, not a megabyte of blanks.
    const std::vector<std::string> captions = CandidateCaptions(job);
    ASSERT_EQ(captions.size(), 1u) << c.what;
    EXPECT_TRUE(captions[0] == cell + "        QUIT") << c.what << ": " << captions[0].size() << " characters";
    const std::optional<std::string> line = ChosenCellLine(job, 1);
    ASSERT_TRUE(line) << c.what;
    EXPECT_TRUE(*line == cell) << c.what << ": " << line->size() << " characters";
    // The trimmed line goes into a new job with "\r\n" line ends, whatever ends the file read had.
    EXPECT_TRUE(LePageJobText(*line) == "  NOSCREEN\r\n  METR      0.3\r\n  " + cell + "\r\n  CALC\r\n  QUIT\r\n")
        << c.what;
  }
}

TEST(AbInitioFiles, LePageJobForTheChosenCell) {
  // The cell line is put in as it stands, with its inner blanks kept; only the two leading blanks
  // and the line end are added.
  EXPECT_EQ(LePageJobText("CELL  1 2 3 90 90 90  P"),
            "  NOSCREEN\r\n  METR      0.3\r\n  CELL  1 2 3 90 90 90  P\r\n  CALC\r\n  QUIT\r\n");
}

// The listing of our lattice-symmetry stand-in for an fcc primitive cell.
std::string FccListing() {
  mirvo::lepage::LePageSection s;
  s.Job.Input = {2.556191, 2.556191, 2.556191, 60, 60, 60};
  // The tolerance is the 0.3 that the job text carries on its METR line.
  s.Result = mirvo::lepage::FindBravaisLattice(s.Job.Input, 0.3);
  return mirvo::lepage::ListingText({s});
}

TEST(AbInitioListing, ReadsTheTransformationAndTheConventionalCell) {
  mirvo::lepage::LePageSection s;
  s.Job.Input = {2.556191, 2.556191, 2.556191, 60, 60, 60};
  // The same input and tolerance as in FccListing, so s.Result holds the matrix that the listing
  // was written from and can serve as the expected value.
  s.Result = mirvo::lepage::FindBravaisLattice(s.Job.Input, 0.3);
  const auto listing = ReadLePageListing(TextItemReader::FromText(FccListing()));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->T, s.Result.T);
  // The cube's edge comes back from the primitive one: 2.556191 * sqrt(2) = 3.615. The margin
  // allows for rounding in the listing.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(listing->Conventional[i], 3.615, 5e-4);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(listing->Conventional[i], 90, 5e-4);
  EXPECT_EQ(listing->InputCellItem.substr(0, 5), "INPUT");
  // "cF" is the usual symbol of the face-centred cubic lattice.
  EXPECT_EQ(listing->ConventionalCellItem.substr(0, 15), "CONVENTIONAL cF");
  // The "Cells" box reads the same two items.
  const auto items = ReadCellItems(TextItemReader::FromText(FccListing()));
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0], listing->InputCellItem);
  EXPECT_EQ((*items)[1], listing->ConventionalCellItem);
}

// Reading goes by counting items after a heading, not by row labels, so a listing with other
// spacing is read without an error but with wrong rows. This case pins that down; a change of the
// listing's layout must keep the counts.
TEST(AbInitioListing, ItemCountsShiftWithAnInsertedBlankLine) {
  // One blank line more after the matrix heading: the five items skipped end with it, so the
  // text line before the rows and rows 1 and 2 are taken for the matrix.
  std::string text = FccListing();
  const std::size_t heading = text.find("=== TRANSFORMATION");
  // The + 2 steps over the heading's own "\r\n", so the new blank line comes right after it.
  text.insert(text.find("\r\n", heading) + 2, "\r\n");
  const auto listing = ReadLePageListing(TextItemReader::FromText(text));
  ASSERT_TRUE(listing);
  const auto good = ReadLePageListing(TextItemReader::FromText(FccListing()));
  // The text line yields no numbers and counts as a row of zeros. The true rows 1 and 2 then stand
  // one place too low, and row 3 is lost.
  EXPECT_EQ(listing->T[0], (Vec3{0, 0, 0}));
  EXPECT_EQ(listing->T[1], good->T[0]);
  EXPECT_EQ(listing->T[2], good->T[1]);
  // A blank line inside the cell table moves the cells by one item as well.
  text = FccListing();
  text.insert(text.find("LAT0 LATT") + std::string(kCellTableKey).size() + 2, "\r\n");
  const auto cells = ReadCellItems(TextItemReader::FromText(text));
  ASSERT_TRUE(cells);
  // In an intact listing "INPUT" is item 0 and the conventional cell item 1; after the shift the
  // input cell stands in the place of the conventional one.
  EXPECT_EQ((*cells)[1].substr(0, 5), "INPUT");
}

TEST(AbInitioListing, MissingHeadingsGiveNothing) {
  EXPECT_FALSE(ReadLePageListing(TextItemReader::FromText("no listing here\r\n")));
  // The heading of the matrix does not help ReadCellItems, which looks for the cell table.
  EXPECT_FALSE(ReadCellItems(TextItemReader::FromText("=== TRANSFORMATION MATRIX: INPUT (A,B\r\n")));
  std::string cut = FccListing();
  // The heading and the first row remain, but the matrix is incomplete: the result must be empty,
  // not a matrix with missing rows.
  cut.resize(cut.find("ROW 2"));
  EXPECT_FALSE(ReadLePageListing(TextItemReader::FromText(cut)));
}

TEST(AbInitioResults, TheNthDirectBasisOfTheResultsFile) {
  const std::string text =
      "  Solution nr   1 out of   2.\r\n\r\n"
      "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n  transforms RL vectors to Miller indices :\r\n"
      "           1.00000000    0.00000000    0.00000000\r\n           0.00000000    2.00000000    0.00000000\r\n"
      "           0.00000000    0.00000000    3.00000000\r\n\r\n"
      "  Solution nr   2 out of   2.\r\n\r\n"
      "  Direct basis vectors (in rows) = inverse of UB matrix;\r\n  transforms RL vectors to Miller indices :\r\n"
      "           4.00000000    0.50000000    0.00000000\r\n          -0.25000000    5.00000000    0.00000000\r\n"
      "           0.00000000    0.00000000    6.00000000\r\n";
  const TextItemReader results = TextItemReader::FromText(text);
  // The basis is found by counting from 1 through the blocks of the file, so 2 must skip the whole
  // first block.
  const auto second = ReadDirectBasis(results, 2);
  ASSERT_TRUE(second);
  // Exact comparison is possible because 0.5, -0.25 and the whole numbers have exact binary
  // values.
  EXPECT_EQ(*second, (Mat3{{{4, 0.5, 0}, {-0.25, 5, 0}, {0, 0, 6}}}));
  EXPECT_EQ((*ReadDirectBasis(results, 1))[2], (Vec3{0, 0, 3}));
  // Asking for a third basis in a file of two gives nothing, and not the last one.
  EXPECT_FALSE(ReadDirectBasis(results, 3));
}

// ---------------------------------------------------------------------------------------------
// The orientation of a solution.

struct OrientationCase {
  // A cell turned by the angles in euler, in degrees. The angles in expected can differ from
  // these, since several triples describe one rotation.
  const char* name;
  LatticeParameters cell;
  std::array<double, 3> euler;     // the truth
  std::array<double, 3> expected;  // the angles MatrixToEuler gives for it
};

class AbInitioOrientation : public ::testing::TestWithParam<OrientationCase> {};

Mat3 Orientation(const std::array<double, 3>& e) {
  // EulerToMatrix takes radians, while the tables hold degrees.
  return mirvo::core::EulerToMatrix(e[0] * kDegree, e[1] * kDegree, e[2] * kDegree);
}

TEST_P(AbInitioOrientation, DirectBasisOfACellInAnOrientationGivesTheOrientationBack) {
  const OrientationCase& c = GetParam();
  // D = A G: the lattice vectors taken into the microscope frame (rows d_i = G^T a_i).
  const Mat3 D = mirvo::core::MatMul(Basis(c.cell), Orientation(c.euler));
  // Turning all three vectors round changes the handedness of the basis but not the lattice, so
  // both signs must lead to the same orientation and the same cell.
  Mat3 minusD = D;
  for (auto& row : minusD)
    for (double& x : row) x = -x;
  for (const Mat3& d : {D, minusD}) {
    const SolutionOrError s = SolutionFromBasis(d, c.cell);
    ASSERT_TRUE(s.Solution) << s.Error;
    for (int i = 0; i < 3; ++i) {
      // The difference is taken modulo 360, so that 359.999999 counts as 0.000001 away from 0 and
      // not as a full turn.
      const double diff = std::remainder(s.Solution->EulerAngles[i] - c.expected[i], 360.0);
      // Near 0 an arccos magnifies rounding: an error of 1e-16 in the cosine becomes about 1.4e-8
      // radians, or 8e-7 degrees, hence the wide margin.
      EXPECT_NEAR(diff, 0, 1e-5) << i;  // Phi near 0 comes from an arccos
    }
    // The lattice must be the cell's own unrotated basis, equal to the last bit for either sign of
    // d.
    EXPECT_EQ(s.Solution->Lattice, CleanBasis(c.cell));
  }
}

// Angles are expected back between 0 and 360: -20 becomes 340 and 370 becomes 10. With Phi = 0
// only the sum counts, 40 + 35 = 75.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbInitioOrientation,
    ::testing::Values(OrientationCase{"General", {4.1, 5.3, 6.2, 80, 97, 105}, {30, 40, 50}, {30, 40, 50}},
                      OrientationCase{"AnglesBeyond360", {3.6, 3.6, 3.6, 90, 90, 90}, {-20, 120, 370}, {340, 120, 10}},
                      // Phi = 0: phi1 and phi2 are one rotation, given as phi1 with phi2 = 0.
                      OrientationCase{"PhiZero", {2.95, 2.95, 4.68, 90, 90, 120}, {40, 0, 35}, {75, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AbInitioOrientation, FccPrimitiveBasisWithTheTransformationToCubic) {
  const double a = 3.615;
  const std::array<double, 3> euler{12, 34, 56};
  // The primitive vectors (0 1/2 1/2), (1/2 0 1/2), (1/2 1/2 0) of the cube, in the microscope frame.
  const Mat3 cube{{{a, 0, 0}, {0, a, 0}, {0, 0, a}}};
  const Mat3 P{{{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}};
  // The rows of D are the primitive vectors after the turn. Since T P = I, T D is the turned cube
  // itself, from which the orientation can be taken.
  const Mat3 D = mirvo::core::MatMul(mirvo::core::MatMul(P, cube), Orientation(euler));
  // First row as an example: -(0, 1/2, 1/2) + (1/2, 0, 1/2) + (1/2, 1/2, 0) = (1, 0, 0).
  const Mat3 T{{{-1, 1, 1}, {1, -1, 1}, {1, 1, -1}}};  // T P = I
  const SolutionOrError s = SolutionFromConventional(D, T, {a, a, a, 90, 90, 90});
  ASSERT_TRUE(s.Solution) << s.Error;
  EXPECT_EQ(s.Solution->Lattice, (Mat3{{{a, 0, 0}, {0, a, 0}, {0, 0, a}}}));
  EXPECT_LT(mirvo::test::MisorientationDegrees(s.Solution->EulerAngles, euler), 1e-7);
}

// One set of input that must give no solution; error is a part of the message expected, not its
// whole text.
struct BadSolution {
  const char* name;
  Mat3 D;
  Mat3 T;
  LatticeParameters cell;
  const char* error;
};

class AbInitioBadSolution : public ::testing::TestWithParam<BadSolution> {};

TEST_P(AbInitioBadSolution, IsRefusedWithTheReason) {
  const BadSolution& c = GetParam();
  const SolutionOrError s = SolutionFromConventional(c.D, c.T, c.cell);
  // A refusal leaves Solution empty and puts the reason in Error; the two are checked together.
  EXPECT_FALSE(s.Solution);
  EXPECT_NE(s.Error.find(c.error), std::string::npos) << s.Error;
}

const Mat3 kUnit{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// FlatBasis has a third row that is the sum of the first two, so its volume is 0. OtherLattice
// sets an edge of 1 against 1.2. In NoCell the angles add up to 450, more than the 360 at which
// three edges already lie flat. That cell does not match the unit basis either, so the expected
// words also fix which check speaks first.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbInitioBadSolution,
    ::testing::Values(
        BadSolution{"ZeroBasis", {}, kUnit, {1, 1, 1, 90, 90, 90}, "zero or singular"},
        BadSolution{"FlatBasis", {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, kUnit, {1, 1, 1, 90, 90, 90}, "zero or singular"},
        BadSolution{"ZeroMatrix", kUnit, {}, {1, 1, 1, 90, 90, 90}, "transformation matrix is zero"},
        BadSolution{
            "FractionalMatrix", kUnit, {{{0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {1, 1, 1, 90, 90, 90}, "not integral"},
        BadSolution{"OtherLattice", kUnit, kUnit, {1.2, 1, 1, 90, 90, 90}, "different lattices"},
        BadSolution{"NoCell", kUnit, kUnit, {1, 1, 1, 150, 150, 150}, "no lattice"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
