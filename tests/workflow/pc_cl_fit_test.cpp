// "PCL" and "PC": the exchange file they write, the application of the corrections, the
// refusals that leave the geometry alone, and the round trip through the real fitting library:
// a pattern marked along the simulated cones of a known geometry, perturbed, comes back.
#include "workflow/pc_cl_fit.h"

#include "model/platform_services_double.h"
#include "common/number_text.h"
#include "outside/noxbrill/noxbrill.h"
#include "tests/support/test_folder.h"
#include "tests/workflow/marked_pattern.h"
#include "workflow/line_identification.h"
#include "workspace/marked_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using mirvo::Control;
using mirvo::ProgramState;
using mirvo::core::Hkl;
using mirvo::core::Mat3;
using mirvo::core::Vec3;
using mirvo::test::DetectorSetup;
using mirvo::test::SimulatedCrystal;
using mirvo::workflow::LiveGeometry;
using mirvo::workflow::NoxbrillEntries;
using mirvo::workflow::PatternCentreFit;
using mirvo::workflow::PcClBlock;

using mirvo::la::kDegree;

// The matrix is diagonal, so it reads the same whether the basis vectors are taken as its rows or
// its columns.
Mat3 Cubic(double a) { return Mat3{{{a, 0, 0}, {0, a, 0}, {0, 0, a}}}; }

// The tests mark lines with this crystal and later compare against the same values, so its Euler
// angles are the truth a round trip must return to.
SimulatedCrystal CopperLike() {
  SimulatedCrystal c;
  c.Lattice = Cubic(3.615);
  c.Euler = {30, 40, 50};
  c.Reflections = mirvo::test::LowIndexReflections(12, mirvo::test::FaceCentredAllowed);
  return c;
}

// The neighbours as the fit calls them.
struct RecordingNeighbours : mirvo::workflow::PcClNeighbours {
  // One entry per call, in the order made. Tests compare the whole list, so a repeated, missing or
  // reordered call fails, and an empty list shows that a refusal touched no neighbour.
  std::vector<std::string> calls;
  void DrawSimulation(bool Overlay) override {
    calls.push_back(Overlay ? "DrawSimulation(true)" : "DrawSimulation(false)");
  }
  void SetTuningControls(bool On) override {
    calls.push_back(On ? "SetTuningControls(true)" : "SetTuningControls(false)");
  }
  void CanvasRedrawAll() override { calls.push_back("CanvasRedrawAll"); }
};

// Fake library entries: they record the file they find and give scripted results.
struct FakeLibrary {
  // The entries are handed over as plain function addresses with no object behind them, so what
  // they record and what they answer has to be static. It therefore outlives a test, and Reset
  // must run before the next one.
  static inline int calls = 0;
  static inline std::string file;
  static inline std::array<double, 6> res{};
  // Stands in for the "PCL" entry. The exchange file is read during the call, so the text kept is
  // what the library would find at that moment, not what may lie there afterwards.
  static void Entry(const double*, const double*, const std::int32_t* zero, double* Res, double* Res2) {
    ++calls;
    EXPECT_EQ(*zero, 0);
    file = mirvo::test::ReadFile("PC_CL.dat");
    // As the apply cases below use them, the six values are the centre shift in x and y as
    // fractions of the camera length, the relative change of that length, and the three components
    // of the rotation.
    for (int i = 0; i < 6; ++i) Res[i] = res[i];
    Res2[0] = 0;
  }
  // The "PC" counterpart hands back three values only, so a scripted result for "PC" has to sit in
  // the first three places of res.
  static void Entry0(const double*, const double*, const std::int32_t*, double* Res, double* Res2) {
    ++calls;
    file = mirvo::test::ReadFile("PC_CL.dat");
    for (int i = 0; i < 3; ++i) Res[i] = res[i];
    Res2[0] = 0;
  }
  // Zero results mean no correction, so a test that scripts nothing gets its geometry back unmoved
  // by a click.
  static void Reset() {
    calls = 0;
    file.clear();
    res.fill(0);
  }
};

class PcClFitTest : public mirvo::test::TempFolderTest {
 protected:
  // The base class goes first because the shell is built from the folder it makes. The fake
  // library is cleared here because its static members still hold the last test's calls.
  void SetUp() override {
    TempFolderTest::SetUp();
    mirvo::SetDefaults(state);
    FakeLibrary::Reset();
    shell.emplace(services, Folder().string() + "/");
  }

  // The fit works on the fixture's own state, services, controls and neighbours, so a test reads
  // the outcome of a click from those members and not from the returned object.
  PatternCentreFit Fit(NoxbrillEntries entries) {
    return PatternCentreFit(state, services, *shell, controls, neighbours, std::move(entries));
  }
  // The third member, which turns a status into text, stays empty here; Real fills it.
  static NoxbrillEntries Fake() { return {&FakeLibrary::Entry, &FakeLibrary::Entry0, {}}; }
  static NoxbrillEntries Real() {
    // The status comes as a double while StatusText takes an integer, hence the cast in the small
    // wrapper.
    return {&Noxbrill, &Noxbrill0, [](double s) { return mirvo::noxbrill::StatusText(static_cast<int>(s)); }};
  }
  // A copy of the three quantities a fit may change. Taken before a click, it stays as it was and
  // can be compared with the state afterwards.
  LiveGeometry Live() const { return {state.PatternCenter, state.CameraLength, state.EulerAngles}; }

  ProgramState state;
  mirvo::RecordingPlatformServices services;
  std::optional<mirvo::ModuleShell> shell;  // made in SetUp, once the folder exists
  mirvo::RecordingControlPanel controls;
  RecordingNeighbours neighbours;
};

// ---------------------------------------------------------------------------------------------
// The exchange file.

TEST(PcClFile, TextAsTheLibraryReadsIt) {
  // A block is the count of its points, one row per point, then one row for the vector; a lone -1
  // ends the file. The rows differ by indent: nine spaces for a point, two for a vector. A nonzero
  // number fills 21 characters, so a minus sign or a signed exponent costs decimals: 1.5 keeps
  // sixteen, -0.25 only fourteen.
  const std::vector<PcClBlock> blocks{{{{1.5, -0.25}, {-12.0, 0.0}}, {0.5, -1.0, 2.0}}, {{{3.0, 4.0}}, {0, 0, 0}}};
  const std::string expected =
      "      2 \r\n"
      "         1.5000000000000000E00 -2.50000000000000E-01\r\n"
      "         -1.20000000000000E+01 0.00000000000000E00\r\n"
      "  5.000000000000000E-01 -1.000000000000000E00 2.0000000000000000E00\r\n"
      "      1 \r\n"
      "         3.0000000000000000E00 4.0000000000000000E00\r\n"
      "  0.00000000000000E00 0.00000000000000E00 0.00000000000000E00\r\n"
      "        -1\r\n";
  EXPECT_EQ(mirvo::workflow::PcClFileText(blocks), expected);
  // With no blocks the end mark is still written.
  EXPECT_EQ(mirvo::workflow::PcClFileText({}), "        -1\r\n");
}

TEST_F(PcClFitTest, PclWritesOnlyIndexedLinesAndItsRowsDoNotFollowThePatternCentre) {
  // The lines of the first two reflections, then three more of other reflections (marking goes
  // in list order); with only the first two listed, the other three are left out.
  SimulatedCrystal two = CopperLike();
  // Only the crystal used for marking is shortened here; its reflections later become the list
  // file, which decides what counts as indexed.
  two.Reflections.resize(2);
  // The number of lines is taken from the marking itself and not assumed to be two, and the second
  // marking then asks for three more than that.
  const int indexed = mirvo::test::MarkSimulatedPattern(state, two, DetectorSetup{}, Folder());
  ASSERT_GE(indexed, 2);
  ASSERT_EQ(mirvo::test::MarkSimulatedPattern(state, CopperLike(), DetectorSetup{}, Folder(), indexed + 3),
            indexed + 3);
  // This has to follow the second marking, which leaves a list of all the reflections behind. The
  // shorter list replaces it, and the click identifies the lines against what the file holds then.
  mirvo::test::WriteFile("List.HKL", mirvo::test::ListHklText(two.Reflections));
  auto fit = Fit(Fake());
  fit.cmdCorrect_PC_CL_Click();
  ASSERT_EQ(FakeLibrary::calls, 1);
  const std::string first = FakeLibrary::file;
  int blocks = 0;
  // The search stops at a line end followed by two spaces, and the character at offset 4 is the
  // third of that row. Count, point and end rows have a further space there; a vector row has a
  // digit or a minus sign. The first row has no line end before it, but it is a count row and
  // would not be counted anyway.
  for (std::size_t at = first.find("\r\n  "); at != std::string::npos; at = first.find("\r\n  ", at + 1))
    if (first.compare(at + 4, 1, " ") != 0) ++blocks;  // a vector row ("  " + number)
  EXPECT_EQ(blocks, indexed) << first;

  // The same marks with another pattern centre give the same rows (points from the picture centre).
  state.PatternCenter = {state.PatternCenter[0] + 0.05, state.PatternCenter[1] - 0.03};
  // The first click applied zero corrections, so the shift just made is the only difference
  // between the two files. It is small because the lines are identified again at the new centre,
  // and a line that lost its reflection would drop its rows.
  fit.cmdCorrect_PC_CL_Click();
  ASSERT_EQ(FakeLibrary::calls, 2);
  // Keeps the rows that start with nine spaces, which are the points. The end row has only eight
  // before its -1, and the vector rows are left out because they are not part of the comparison.
  const auto points = [](const std::string& text) {
    std::string rows;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
      if (text.compare(start, 9, "         ") == 0) rows += text.substr(start, end - start) + "\n";
    return rows;
  };
  // Without this, two files with no point rows would compare as equal.
  EXPECT_FALSE(points(first).empty());
  EXPECT_EQ(points(FakeLibrary::file), points(first));
}

// "PC" does not ask for indexed lines, so every marked line goes into the file and the vector row
// is filled with zeros.
TEST_F(PcClFitTest, PcWritesEveryLineWithZeroVectors) {
  ASSERT_GE(mirvo::test::MarkSimulatedPattern(state, CopperLike(), DetectorSetup{}, Folder(), 3), 3);
  // A fourth line of two points, which takes part in nothing but is written all the same.
  mirvo::AppendMarkedLine(state, {{100, 100}, {110, 104}}, nullptr);
  // Four lines are in the state now: three from the simulation and the one added by hand.
  auto fit = Fit(Fake());
  fit.cmdCorrect_PC_CL0_Click();
  ASSERT_EQ(FakeLibrary::calls, 1);
  // Computed after the click, which is sound only because the fake library's zero corrections left
  // the geometry alone.
  std::vector<PcClBlock> expected = mirvo::workflow::AllLineBlocks(state);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(FakeLibrary::file, mirvo::workflow::PcClFileText(expected));
  // The count row of the two-point line. The leading line end ties the match to the start of a
  // row.
  EXPECT_NE(FakeLibrary::file.find("\r\n      2 \r\n"), std::string::npos);
  const std::string zeros = "  0.00000000000000E00 0.00000000000000E00 0.00000000000000E00\r\n";
  // Three zeros in a row can only come from a vector row, since a point row holds two numbers.
  // Four matches therefore mean one zero vector per line.
  std::size_t count = 0;
  for (std::size_t at = FakeLibrary::file.find(zeros); at != std::string::npos;
       at = FakeLibrary::file.find(zeros, at + 1))
    ++count;
  EXPECT_EQ(count, 4u);
  // Points measured from the picture centre: the first point of the two-point line.
  EXPECT_NE(FakeLibrary::file.find("         " + mirvo::DblToSciText((100 - 512) * 0.05) + " " +
                                   mirvo::DblToSciText((100 - 512) * 0.05)),
            std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Applying the corrections.

struct ApplyCase {
  const char* name;
  // Same order as the library's answer: centre x, centre y, length, then the rotation.
  std::array<double, 6> res;
  LiveGeometry before;
  LiveGeometry after;
};

// Needs no fixture, as the correction is applied to a plain geometry without files or library.
class PcClApply : public ::testing::TestWithParam<ApplyCase> {};

// Each case starts from a copy of its geometry, applies the scripted result once and compares all
// three quantities, including those the result should leave alone.
TEST_P(PcClApply, ChangesTheGeometryAsTheLibraryMeansIt) {
  LiveGeometry g = GetParam().before;
  mirvo::workflow::ApplyCentreLengthOrientation(GetParam().res, g);
  const LiveGeometry& e = GetParam().after;
  EXPECT_NEAR(g.PatternCenter[0], e.PatternCenter[0], 1e-12);
  EXPECT_NEAR(g.PatternCenter[1], e.PatternCenter[1], 1e-12);
  EXPECT_NEAR(g.CameraLength, e.CameraLength, 1e-12);
  // Up to the rounding of the Euler-angle round trip (arccos of an element for Phi).
  EXPECT_LT(mirvo::test::MisorientationDegrees(g.EulerAngles, e.EulerAngles), 1e-5);
}

// The centre moves by the fraction times the camera length: 0.01 · 20 = 0.2. The second case fixes
// the order, as the shift uses the length before its own correction: 1 - 0.02 · 20 = 0.6, where
// the new length of 19 would give 0.62. The rotation is given as the tangent of half the angle, so
// tan(1°) turns by 2°.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcClApply,
    ::testing::Values(ApplyCase{"CentreXByCameraLength",
                                {0.01, 0, 0, 0, 0, 0},
                                {{0, 0}, 20, {10, 20, 30}},
                                {{0.2, 0}, 20, {10, 20, 30}}},
                      ApplyCase{"CentreYThenLengthFromBefore",
                                {0, -0.02, -0.05, 0, 0, 0},
                                {{1, 1}, 20, {10, 20, 30}},
                                {{1, 0.6}, 19, {10, 20, 30}}},
                      ApplyCase{"ZerosChangeNothing",
                                {0, 0, 0, 0, 0, 0},
                                {{0.3, -0.7}, 21.5, {123, 45, 300}},
                                {{0.3, -0.7}, 21.5, {123, 45, 300}}},
                      // G' = G Q with Q the rotation by 2 degrees about z: Z(10) R(z, 2) = Z(8) in Bunge terms.
                      ApplyCase{"RotationOnTheRight",
                                {0, 0, 0, 0, 0, std::tan(1 * kDegree)},
                                {{0, 0}, 20, {10, 0, 0}},
                                {{0, 0}, 20, {8, 0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The third value is deliberately not zero: read as a length change, 0.3 would turn 20 into 26.
// The centre moves by ±0.01 · 20 = ±0.2.
TEST(PcClApplyCentre, MovesOnlyThePatternCentre) {
  LiveGeometry g{{0.5, 0.5}, 20, {1, 2, 3}};
  mirvo::workflow::ApplyCentreOnly({0.01, -0.01, 0.3}, g);
  EXPECT_NEAR(g.PatternCenter[0], 0.7, 1e-12);
  EXPECT_NEAR(g.PatternCenter[1], 0.3, 1e-12);
  EXPECT_EQ(g.CameraLength, 20);
  EXPECT_EQ(g.EulerAngles, (std::array<double, 3>{1, 2, 3}));
}

// ---------------------------------------------------------------------------------------------
// Refusals: a message, and the geometry as it was.

struct Refusal {
  const char* name;
  bool pcl;    // "PCL" or "PC"
  int lines;   // simulated lines to mark
  int listed;  // reflections left in the list (-1: all; -2: no list file)
  // When false, the fit gets a set of entries with nothing in it, as if the library were absent.
  bool entryPresent;
  std::array<double, 6> res;  // the fake library's answer
  // Tells refusals made before the library runs from those that reject its answer.
  bool libraryCalled;
  // Only the beginning of the message is compared, so a case may stop wherever the wording no
  // longer matters to it.
  const char* messageStart;
};

// The fixture already derives from the test base class, so the parameter comes in through the
// interface class; TestWithParam would bring in that base a second time.
class PcClRefusal : public PcClFitTest, public ::testing::WithParamInterface<Refusal> {};

// The steps follow the order a user would meet them: mark the lines, alter or remove the list,
// choose the library's answer, then click one button.
TEST_P(PcClRefusal, ShowsAMessageAndChangesNothing) {
  const Refusal& c = GetParam();
  SimulatedCrystal crystal = CopperLike();
  mirvo::test::MarkSimulatedPattern(state, crystal, DetectorSetup{}, Folder(), c.lines);
  // A value of 0 writes a list without reflections, which is a different refusal from having no
  // file at all. With -1 the list left by the marking stays.
  if (c.listed >= 0) {
    crystal.Reflections.resize(c.listed);
    mirvo::test::WriteFile("List.HKL", mirvo::test::ListHklText(crystal.Reflections));
  } else if (c.listed == -2) {
    std::filesystem::remove("List.HKL");
  }
  FakeLibrary::res = c.res;
  NoxbrillEntries entries = Fake();
  if (!c.entryPresent) entries = {};
  auto fit = Fit(entries);
  const LiveGeometry before = Live();
  if (c.pcl)
    fit.cmdCorrect_PC_CL_Click();
  else
    fit.cmdCorrect_PC_CL0_Click();
  EXPECT_EQ(FakeLibrary::calls, c.libraryCalled ? 1 : 0);
  ASSERT_EQ(services.messages.size(), 1u);
  // Searching backwards from position 0 can only match at the very start, so this is a "starts
  // with" test.
  EXPECT_EQ(services.messages[0].text.rfind(c.messageStart, 0), 0u) << services.messages[0].text;
  EXPECT_EQ(services.messages[0].title, "MirvoCalc warning!");
  // Compared exactly, not within a tolerance: a refused fit must not even pass the angles through
  // a matrix and back, which could change their last bits.
  EXPECT_EQ(state.PatternCenter, before.PatternCenter);
  EXPECT_EQ(state.CameraLength, before.CameraLength);
  EXPECT_EQ(state.EulerAngles, before.EulerAngles);
  EXPECT_TRUE(neighbours.calls.empty());
}

// A NaN compares false with any bound, so a limit check of the form "larger than" would let it
// through. The cases using it need a check of their own for finite results.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The two bound cases trace to their messages: a relative change of 0.2 is 20.0 %, and tan(0.051)
// is half an angle of 0.102 rad, which is 5.84 degrees. The corrections in the round trips below,
// about 2 % and 0.3 degrees, have to stay inside the same bounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcClRefusal,
    ::testing::Values(
        Refusal{"PclNoIndexedLine", true, 8, 0, true, {}, false, "Fitting needs at least two indexed lines"},
        Refusal{"PclOneIndexedReflectionOneLine", true, 1, -1, true, {}, false, "Fitting needs at least two"},
        Refusal{"PcOneLine", false, 1, -1, true, {}, false, "Fitting the pattern centre needs"},
        Refusal{"PclNoReflectionList", true, 8, -2, true, {}, false, "The reflection list"},
        Refusal{"PclEntryMissing", true, 8, -1, false, {}, false, "The pattern-centre fitting library is not"},
        Refusal{"PcEntryMissing", false, 8, -1, false, {}, false, "The pattern-centre fitting library is not"},
        Refusal{"PclNotFinite", true, 8, -1, true, {0, 0, 0, kNaN, 0, 0}, true, "The fit gave no usable result"},
        Refusal{"PcNotFinite", false, 8, -1, true, {0, kNaN, 0, 0, 0, 0}, true, "The fit gave no usable result"},
        Refusal{"PclCameraLengthBeyondBound",
                true,
                8,
                -1,
                true,
                {0, 0, 0.2, 0, 0, 0},
                true,
                "The fitted camera-length change of 20.0 %"},
        Refusal{"PclRotationBeyondBound",
                true,
                8,
                -1,
                true,
                {0, 0, 0, 0, std::tan(0.051), 0},
                true,
                "The fitted orientation correction of 5.84 degrees"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PcClFitTest, AnUnwritableExchangeFileChangesNothing) {
  mirvo::test::MarkSimulatedPattern(state, CopperLike(), DetectorSetup{}, Folder(), 8);
  // A directory of that name makes opening the file for writing fail.
  std::filesystem::create_directory("PC_CL.dat");  // a folder where the file should go
  auto fit = Fit(Fake());
  const LiveGeometry before = Live();
  fit.cmdCorrect_PC_CL_Click();
  fit.cmdCorrect_PC_CL0_Click();
  EXPECT_EQ(FakeLibrary::calls, 0);
  // One message for each of the two clicks: the first failure does not keep the second button from
  // trying.
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_NE(services.messages[0].text.find("'PC_CL.dat' could not be written"), std::string::npos);
  EXPECT_EQ(state.PatternCenter, before.PatternCenter);
  EXPECT_EQ(state.CameraLength, before.CameraLength);
}

// ---------------------------------------------------------------------------------------------
// Round trips through the real library.

// The deviation (pixels) of every mark from the cone of its reflection under the state's
// geometry; the largest is returned.
double LargestMarkDeviation(const ProgramState& state, const std::filesystem::path& folder) {
  const mirvo::DetectorGeometry geometry = mirvo::DisplayedGeometry(state);
  double largest = 0;
  for (int i = 1; i <= state.CurrentLineCount; ++i) {
    // Lines are numbered from 1.
    const auto points = mirvo::LinePoints(state, i);
    const auto cone = mirvo::FitLineCone(points, 0, state.Wavelength, geometry);
    // A line whose points give no cone has no part in the maximum.
    if (!cone) continue;
    Vec3 g{};
    bool found = false;
    Hkl hkl{};
    // The reflection is looked up at the orientation now in the state and in the list kept in the
    // folder, so the perturbation must stay small enough for each line to find its own reflection.
    mirvo::workflow::IdentifyLineReflection(*cone, g, found, hkl, state.EulerAngles, state.LatticeBasis,
                                            state.ReciprocalBasis, folder);
    // If nothing was found, g would still be zero and the deviations below would mean nothing.
    EXPECT_TRUE(found);
    for (const auto& p : points)
      largest = std::max(largest, mirvo::PointConeDeviation(p, state.Wavelength, g, geometry) / 10);
  }
  return largest;
}

// Turns the orientation by angle (degrees) about a fixed, general axis.
std::array<double, 3> Turned(const std::array<double, 3>& euler, double angle) {
  const Mat3 G = mirvo::core::EulerToMatrix(euler[0] * kDegree, euler[1] * kDegree, euler[2] * kDegree);
  // The axis (1, -2, 3) has length √14, so dividing by it gives the vector a length of tan(angle /
  // 2). For 0.3° the factor is 0.002618 / 3.742, about 0.0007.
  const double t = std::tan(angle * kDegree / 2) / std::sqrt(14.0);
  Mat3 R;
  mirvo::core::RodriguesToMatrix({1 * t, -2 * t, 3 * t}, R);
  double a = 0, b = 0, c = 0;
  // The turn multiplies from the right, the side on which the fit applies its own rotation.
  mirvo::core::MatrixToEuler(mirvo::core::MatMul(G, R), a, b, c);
  return {a / kDegree, b / kDegree, c / kDegree};
}

TEST_F(PcClFitTest, PclBringsAPerturbedGeometryBackOntoTheMarks) {
  const SimulatedCrystal crystal = CopperLike();
  const DetectorSetup truth;
  // Marking comes before the perturbation, so the marks lie on the cones of the true geometry.
  ASSERT_GE(mirvo::test::MarkSimulatedPattern(state, crystal, truth, Folder()), 12);
  state.PatternCenter = {truth.PatternCenter[0] + 0.3, truth.PatternCenter[1] - 0.4};  // 0.5 mm
  state.CameraLength = truth.CameraLength * 1.02;
  state.EulerAngles = Turned(crystal.Euler, 0.3);
  // Makes the final check meaningful: the marks start more than 5 pixels off and must end within
  // 0.01.
  ASSERT_GT(LargestMarkDeviation(state, Folder()), 5.0) << "the perturbation must move the cones off the marks";

  auto fit = Fit(Real());
  fit.cmdCorrect_PC_CL_Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_NEAR(state.PatternCenter[0], truth.PatternCenter[0], 0.01);
  EXPECT_NEAR(state.PatternCenter[1], truth.PatternCenter[1], 0.01);
  EXPECT_NEAR(state.CameraLength / truth.CameraLength, 1.0, 0.0005);
  EXPECT_LT(mirvo::test::MisorientationDegrees(state.EulerAngles, crystal.Euler), 0.005);
  EXPECT_LT(LargestMarkDeviation(state, Folder()), 0.01) << "the simulated cones pass through the marks";
  // The simulation is redrawn first, at the new geometry, and the tuning controls are switched on
  // after it.
  EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"DrawSimulation(false)", "SetTuningControls(true)"}));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdClear));
  EXPECT_FALSE(controls.IsEnabled(Control::cmdShowHide));
}

TEST_F(PcClFitTest, PcBringsAPerturbedCentreBack) {
  const SimulatedCrystal crystal = CopperLike();
  const DetectorSetup truth;
  ASSERT_GE(mirvo::test::MarkSimulatedPattern(state, crystal, truth, Folder()), 12);
  // Marking left the camera length and orientation at the truth, so the centre is the only thing
  // "PC" has to recover.
  state.PatternCenter = {truth.PatternCenter[0] - 0.4, truth.PatternCenter[1] + 0.3};
  auto fit = Fit(Real());
  fit.cmdCorrect_PC_CL0_Click();
  ASSERT_TRUE(services.messages.empty()) << services.messages[0].text;
  EXPECT_NEAR(state.PatternCenter[0], truth.PatternCenter[0], 0.01);
  EXPECT_NEAR(state.PatternCenter[1], truth.PatternCenter[1], 0.01);
  // Exact equality, because "PC" must not write these two at all.
  EXPECT_EQ(state.CameraLength, truth.CameraLength);
  EXPECT_EQ(state.EulerAngles, crystal.Euler);
  EXPECT_LT(LargestMarkDeviation(state, Folder()), 0.01);
  // Unlike "PCL", no simulation is drawn: the tuning controls go off and the canvas alone is
  // redrawn.
  EXPECT_EQ(neighbours.calls, (std::vector<std::string>{"SetTuningControls(false)", "CanvasRedrawAll"}));
}

// With noise on the marks the fit scatters; its mean over 20 seeds stays within three standard
// errors of the truth (no bias), and every seed within three times the scatter.
class PcClNoise : public PcClFitTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PcClNoise, RecoveredValuesScatterAboutTheTruth) {
  const bool pcl = GetParam();
  const SimulatedCrystal crystal = CopperLike();
  const DetectorSetup truth;
  constexpr int kSeeds = 20;
  // Per seed: PC x, PC y (mm), relative CL error, misorientation (degrees).
  std::vector<std::array<double, 4>> errors;
  // The seeds are fixed, so each run draws the same noise and the statistical limits below cannot
  // fail by chance from one run to the next.
  for (int seed = 1; seed <= kSeeds; ++seed) {
    std::mt19937_64 random(seed);
    // Marks the pattern afresh for each seed, as the state is shared by the whole loop and still
    // holds the previous fit's result.
    mirvo::test::MarkSimulatedPattern(state, crystal, truth, Folder(), 32, 0.3, &random);
    state.PatternCenter = {truth.PatternCenter[0] + 0.3, truth.PatternCenter[1] - 0.4};
    if (pcl) {
      state.CameraLength = truth.CameraLength * 1.02;
      state.EulerAngles = Turned(crystal.Euler, 0.3);
    }
    auto fit = Fit(Real());
    if (pcl)
      fit.cmdCorrect_PC_CL_Click();
    else
      fit.cmdCorrect_PC_CL0_Click();
    // Stops at the first refusal, since a refused fit would leave the perturbed values in the
    // state and spoil the statistics.
    ASSERT_TRUE(services.messages.empty()) << seed << ": " << services.messages[0].text;
    errors.push_back({state.PatternCenter[0] - truth.PatternCenter[0], state.PatternCenter[1] - truth.PatternCenter[1],
                      state.CameraLength / truth.CameraLength - 1,
                      mirvo::test::MisorientationDegrees(state.EulerAngles, crystal.Euler)});
  }
  // "PC" stops after the two centre coordinates: it leaves the camera length alone, so that error
  // has no scatter and would fail the check for a positive one.
  for (int q = 0; q < (pcl ? 3 : 2); ++q) {  // the misorientation is a magnitude: no mean to test
    double mean = 0, square = 0;
    for (const auto& e : errors) mean += e[q] / kSeeds;
    for (const auto& e : errors) square += (e[q] - mean) * (e[q] - mean);
    // Divides by 19 and not 20, because the mean comes from the same values.
    const double scatter = std::sqrt(square / (kSeeds - 1));
    // No scatter at all would mean that the noise never reached the fit.
    EXPECT_GT(scatter, 0) << q;
    RecordProperty("scatter_" + std::to_string(q), std::to_string(scatter));
    // The standard error is the scatter over √20, so the mean may be off by about 0.67 of the
    // scatter.
    EXPECT_LT(std::fabs(mean), 3 * scatter / std::sqrt(double(kSeeds))) << "quantity " << q << " is biased";
    for (const auto& e : errors) EXPECT_LT(std::fabs(e[q]), 3 * scatter + 1e-12) << q;
  }
  // The centre stays well within a pixel (0.05 mm): with the cone vectors known it is pinned to
  // about the marks' noise (0.3 px); from the shapes of the cones alone less well.
  for (const auto& e : errors) EXPECT_LT(std::hypot(e[0], e[1]), pcl ? 0.015 : 0.06);
  if (pcl) {
    double rms = 0;
    // The misorientation cannot be negative, so its size is judged by the root mean square about
    // zero, not by the scatter about a mean.
    for (const auto& e : errors) rms += e[3] * e[3] / kSeeds;
    for (const auto& e : errors) EXPECT_LT(e[3], 3 * std::sqrt(rms)) << "misorientation";
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PcClNoise, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Pcl" : "Pc"); });

}  // namespace
