// Grenlap as the main program starts it: no arguments, in the folder of its input files,
// standard input closed. Exit status, console text and "RLV.idx" for each kind of input.
#include "common/free_format_reader.h"
#include "tests/converter/cone_synthesis.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvo::test {
namespace {

constexpr double kWavelength = 1.54;
constexpr double kCameraLength = 60;

// Well-spread reflections whose cones a detector of half-width 60 sees (1/angstrom).
const std::vector<Vec3> kReflections = {{0.3, -0.2, 0.5},   {-0.25, 0.1, 0.6}, {0.1, 0.35, 0.45},
                                        {-0.2, -0.3, 0.55}, {0.4, 0.05, 0.7},  {0.05, -0.1, 0.9}};

std::vector<Point> Line(const Vec3& g, int points) { return ConeArc(g, kWavelength, kCameraLength, -0.6, 0.6, points); }

std::vector<std::vector<Point>> Lines(int count, int points = 12) {
  std::vector<std::vector<Point>> lines;
  for (int i = 0; i < count; ++i)
    lines.push_back(Line(kReflections[static_cast<std::size_t>(i) % kReflections.size()], points));
  return lines;
}

std::vector<Vec3> ReadVectors(const std::string& file) {
  fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile(file, 1 << 20);
  reader.Skip(1);
  int count = 0;
  reader.Read(count);
  reader.Skip(1);
  std::vector<Vec3> vectors(static_cast<std::size_t>(count));
  for (Vec3& g : vectors) reader.Read(g[0], g[1], g[2]);
  EXPECT_EQ(reader.ReadRecord(), " _MinMaxVolumeOfPrimitiveCell");
  return vectors;
}

struct RunCase {
  const char* name;
  std::optional<std::string> bas_dat;  // no value: no file
  std::optional<std::string> kossel;
  int exit_status;
  const char* first_line;  // the console's first line, or "" for no output at all
  int vectors;             // -1: no "RLV.idx" afterwards
  const char* also = "";   // text the console must hold besides
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class GrenlapRuns : public TempFolderTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(GrenlapRuns, EndWithTheirStatusMessageAndOutput) {
  const RunCase& c = GetParam();
  if (c.bas_dat) WriteFile("BAS-DAT.FVK", *c.bas_dat);
  if (c.kossel) WriteFile("Kossel.lns", *c.kossel);
  WriteFile("RLV.idx", "stale input of an earlier run\r\n");
  const ProgramRun run = RunProgram("Grenlap");
  ASSERT_FALSE(run.timed_out) << "Grenlap waited for input";
  EXPECT_EQ(run.exit_status, c.exit_status) << run.output;
  if (std::string(c.first_line).empty()) {
    EXPECT_EQ(run.output, "");
  } else {
    EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.first_line) << run.output;
  }
  EXPECT_NE(run.output.find(c.also), std::string::npos) << run.output;
  if (c.vectors < 0) {
    EXPECT_FALSE(std::filesystem::exists("RLV.idx")) << "a stale or partial input stays for the indexing program";
  } else {
    EXPECT_EQ(static_cast<int>(ReadVectors("RLV.idx").size()), c.vectors);
  }
  // The converter never changes its inputs.
  if (c.kossel) {
    EXPECT_EQ(ReadFile("Kossel.lns"), *c.kossel);
  }
}

const std::string kGoodGeometry = BasDatText(kCameraLength, kWavelength, 45.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, GrenlapRuns,
    ::testing::Values(
        RunCase{"SixLines", kGoodGeometry, KosselLnsText(Lines(6)), 0, "", 6},
        RunCase{"TwentyLinesWarnsOfTheFourLeftOut", kGoodGeometry, KosselLnsText(Lines(20)), 0,
                " Warning: Kossel.lns holds 20 lines; only the first 16 are converted and 4 lines are left out.", 16},
        RunCase{
            "NoLines", kGoodGeometry, KosselLnsText({}), 1,
            " Error: only 0 of the 0 lines read gave a reciprocal-lattice vector (a line needs at least 3 well-spread points).",
            -1},
        RunCase{
            "ThreeUsableLines", kGoodGeometry,
            KosselLnsText({Line(kReflections[0], 12),
                           Line(kReflections[1], 2),
                           Line(kReflections[2], 12),
                           {},
                           Line(kReflections[3], 12)}),
            1,
            " Error: only 3 of the 5 lines read gave a reciprocal-lattice vector (a line needs at least 3 well-spread points).",
            -1},
        RunCase{"MissingGeometry", std::nullopt, KosselLnsText(Lines(6)), 1, "       Cannot open bas-dat.fvk. ", -1},
        RunCase{"TwoRecordGeometry", std::string("6.00000000000000E+01     0.0\r\n1.540000000000000E00\r\n"),
                KosselLnsText(Lines(6)), 1, "       Cannot read bas-dat.fvk. ", -1},
        RunCase{"MissingLines", kGoodGeometry, std::nullopt, 1, "       Cannot open kossel.lns.  ", -1},
        RunCase{"TruncatedLines", kGoodGeometry, KosselLnsText(Lines(6)).substr(0, 400), 1,
                "       Cannot read kossel.lns.  ", -1},
        RunCase{"LetterInLines", kGoodGeometry, std::string("   1 \r\n      3 \r\n 1.0 2.0\r\n 1.0 y\r\n"), 1,
                "       Cannot read kossel.lns.  ", -1},
        // A wavelength in nanometres: the vectors come out a thousand times too long, and a
        // component of -200 would fill its F12.7 field and run into the one before it.
        RunCase{"WavelengthInNanometres", BasDatText(kCameraLength, kWavelength / 1000, 45.0), KosselLnsText(Lines(6)),
                1, " Error: a reciprocal-lattice vector is too long for the 12 columns of RLV.idx.", -1,
                "the camera length or the wavelength in BAS-DAT.FVK is probably wrong."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TempFolderTest, GrenlapWritesTheConeAxesToSevenDecimals) {
  std::vector<std::vector<Point>> lines;
  for (const Vec3& g : kReflections) lines.push_back(Line(g, 16));
  WriteFile("BAS-DAT.FVK", kGoodGeometry);
  WriteFile("Kossel.lns", KosselLnsText(lines));
  const ProgramRun run = RunProgram("Grenlap");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::vector<Vec3> vectors = ReadVectors("RLV.idx");
  ASSERT_EQ(vectors.size(), kReflections.size());
  // The points carry 16 significant digits in the main program's text, the output 7 decimals:
  // each component is within half a unit of the seventh decimal, plus the fit's rounding.
  for (std::size_t i = 0; i < vectors.size(); ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(vectors[i][k], kReflections[i][k], 0.5e-7 + 1e-10) << i << " " << k;
}

}  // namespace
}  // namespace mirvo::test
