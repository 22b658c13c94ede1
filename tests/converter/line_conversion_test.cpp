// The conversion in-process: cone fits against exact cone points, the readers of both input
// files, the output records and the failure messages.
#include "converter/line_conversion.h"

#include "common/free_format_reader.h"
#include "common/linalg.h"
#include "solver/eispack_eigen.h"
#include "tests/converter/cone_synthesis.h"
#include "tests/support/refused_files.h"
#include "common/exchange_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace mirvo::converter {
namespace {

using test::BasDatText;
using test::ConeArc;
using test::KosselLnsText;
using test::VisibleCone;

using la::kDegree;

double Distance(const solver::Vec3& a, const solver::Vec3& b) {
  double s = 0;
  for (int i = 0; i < 3; ++i) s += (a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(s);
}

double Length(const solver::Vec3& a) { return std::sqrt(la::Dot(a, a)); }

struct ConeCase {
  const char* name;
  solver::Vec3 g;     // 1/angstrom
  double wavelength;  // angstrom
  double camera_length;
  double arc_degrees;  // 0: the part a detector of half-width camera_length sees
  int points;
};

void PrintTo(const ConeCase& c, std::ostream* os) { *os << c.name; }

class ConeRoundTrip : public ::testing::TestWithParam<ConeCase> {};

// The condition number of the ray matrix sum V V^T of the points (rays scaled to 1/lambda).
double RayMatrixCondition(const std::vector<Point>& points, const Geometry& geometry) {
  solver::Mat3 M{};
  for (const Point& p : points) {
    solver::Vec3 V{p.x, p.y, geometry.camera_length};
    const double length = std::sqrt(la::Dot(V, V));
    for (double& c : V) c /= geometry.wavelength * length;
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) M[j - 1][k - 1] += V[j - 1] * V[k - 1];
  }
  double A[9], D[3], E[3], Z[9];
  la::ToColumnMajor(M, A);  // symmetric, but EISPACK's array all the same
  int status = 0;
  solver::TRED2(3, 3, A, D, E, Z);
  solver::TQL2(3, 3, D, E, Z, status);
  EXPECT_EQ(status, 0);
  return D[2] / D[0];
}

// Points exactly on the cone of g must give g back. The points carry only double rounding; the
// least-squares solve through the ray matrix amplifies it at most by the matrix's condition
// number (a few units of rounding per step, bounded here by 16 epsilon), so the bound follows
// from the exact data of each case. A wrong frame, sign or scale misses it by orders of magnitude.
TEST_P(ConeRoundTrip, GivesBackTheConeAxis) {
  const ConeCase& c = GetParam();
  const Geometry geometry{c.camera_length, c.wavelength, 0, 0};
  const std::vector<Point> points = c.arc_degrees > 0
                                        ? ConeArc(c.g, c.wavelength, c.camera_length, -c.arc_degrees / 2 * kDegree,
                                                  c.arc_degrees / 2 * kDegree, c.points)
                                        : VisibleCone(c.g, c.wavelength, c.camera_length, c.camera_length, c.points);
  ASSERT_EQ(static_cast<int>(points.size()), c.points);
  solver::Vec3 g{};
  ASSERT_TRUE(FIT_LINE(points, geometry, g));
  const double bound = 16 * 2.220446049250313e-16 * RayMatrixCondition(points, geometry) * Length(c.g);
  EXPECT_LT(Distance(g, c.g), bound) << g[0] << " " << g[1] << " " << g[2];
  EXPECT_LT(bound, 1e-6 * Length(c.g));  // the case is well enough posed to test anything
}

INSTANTIATE_TEST_SUITE_P(Arcs, ConeRoundTrip,
                         ::testing::Values(ConeCase{"XRay10Degrees", {0.3, -0.2, 0.5}, 1.54, 60, 10, 40},
                                           ConeCase{"XRay20Degrees", {0.3, -0.2, 0.5}, 1.54, 60, 20, 12},
                                           ConeCase{"XRay45Degrees", {0.3, -0.2, 0.5}, 1.54, 60, 45, 20},
                                           ConeCase{"XRay180Degrees", {-0.15, 0.4, 0.9}, 1.54, 60, 180, 64},
                                           ConeCase{"XRayThreePoints", {0.5, 0.5, 0.5}, 1.54, 80, 90, 3},
                                           ConeCase{"XRayShortVector", {0.02, 0.01, 0.05}, 1.54, 100, 60, 16},
                                           ConeCase{"ElectronHolz", {0.5, 0.2, 0.05}, 0.037, 300, 0, 40},
                                           ConeCase{"ElectronHolzSteep", {-0.3, 0.6, 0.12}, 0.037, 300, 0, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitLine, OffsetsShiftEveryRayBeforeScaling) {
  const solver::Vec3 truth{0.3, -0.2, 0.5};
  std::vector<Point> points = ConeArc(truth, 1.54, 60, -0.4, 0.4, 10);
  for (Point& p : points) p.x -= 2.5, p.y += 1.25;
  solver::Vec3 g{};
  ASSERT_TRUE(FIT_LINE(points, Geometry{60, 1.54, 2.5, -1.25}, g));
  EXPECT_LT(Distance(g, truth), 1e-9);
  ASSERT_TRUE(FIT_LINE(points, Geometry{60, 1.54, 0, 0}, g));
  EXPECT_GT(Distance(g, truth), 1e-3);  // without the offsets the cone is a different one
}

TEST(FitLine, LinesWithTooFewOrCoincidentPointsGiveNoVector) {
  const std::vector<Point> arc = ConeArc({0.3, -0.2, 0.5}, 1.54, 60, -0.5, 0.5, 3);
  const Geometry geometry{60, 1.54, 0, 0};
  solver::Vec3 g{};
  for (std::size_t n = 0; n < 3; ++n) {
    EXPECT_FALSE(FIT_LINE(std::vector<Point>(arc.begin(), arc.begin() + static_cast<long>(n)), geometry, g)) << n;
  }
  EXPECT_TRUE(FIT_LINE(arc, geometry, g));
  EXPECT_FALSE(FIT_LINE(std::vector<Point>(5, arc[1]), geometry, g));
  // Two points at an electron wavelength: the ray matrix is singular in exact arithmetic, and
  // its rounding must not pass for a line (an absolute determinant test would let it through).
  const std::vector<Point> two = VisibleCone({0.5, 0.2, 0.05}, 0.037, 300, 300, 2);
  ASSERT_EQ(two.size(), 2u);
  std::vector<Point> near_two = two;
  near_two.push_back({two[1].x * (1 + 1e-12), two[1].y * (1 + 1e-12)});
  EXPECT_FALSE(FIT_LINE(near_two, Geometry{300, 0.037, 0, 0}, g));
}

TEST(FitLine, AStraightLineAtAnElectronWavelengthGivesNoVector) {
  // Rays to points on one straight line of the detector lie in one plane through the source
  // point: the ray matrix is singular, whatever its rounding. At 0.037 angstrom the matrix is so
  // large that its rounded determinant passes the absolute test; the vector would be noise.
  std::vector<Point> straight;
  for (int i = 0; i < 20; ++i) straight.push_back({-40.0 + 4.0 * i, 12.5 + 0.5 * (-40.0 + 4.0 * i)});
  solver::Vec3 g{};
  EXPECT_FALSE(FIT_LINE(straight, Geometry{300, 0.037, 0, 0}, g));
  EXPECT_FALSE(FIT_LINE(straight, Geometry{60, 1.54, 0, 0}, g));
}

class ConverterFiles : public test::TempFolderTest {};

TEST_F(ConverterFiles, ReadsTheGeometryAsTheMainProgramWritesIt) {
  test::WriteFile("BAS-DAT.FVK", BasDatText(62.5, 1.5405600070953369, 40.96));
  const Geometry geometry = READ_BAS_DAT("BAS-DAT.FVK");
  EXPECT_EQ(geometry.camera_length, 62.5);
  EXPECT_EQ(geometry.wavelength, 1.5405600070953369);
  EXPECT_EQ(geometry.x_offset, 0.0);
  EXPECT_EQ(geometry.y_offset, 0.0);
  test::WriteFile("offsets.fvk", "60 0\n1.54\n30, 1.5 -2.5 0 0\n");
  const Geometry shifted = READ_BAS_DAT("offsets.fvk");
  EXPECT_EQ(shifted.x_offset, 1.5);
  EXPECT_EQ(shifted.y_offset, -2.5);
}

struct GeometryFailure {
  const char* name;
  const char* text;  // nullptr: no file
  int code;
};

void PrintTo(const GeometryFailure& c, std::ostream* os) { *os << c.name; }

class GeometryFailures : public test::TempFolderTest, public ::testing::WithParamInterface<GeometryFailure> {};

TEST_P(GeometryFailures, StopWithTheirCode) {
  if (GetParam().text) test::WriteFile("BAS-DAT.FVK", GetParam().text);
  try {
    READ_BAS_DAT("BAS-DAT.FVK");
    FAIL() << "accepted";
  } catch (const ConverterError& e) {
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_EQ(std::string(e.what()), FILE_ERROR_TEXT(GetParam().code));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryFailures,
    ::testing::Values(GeometryFailure{"Missing", nullptr, 4},
                      GeometryFailure{"TwoRecords", "6.25E+01     0.0\r\n1.54E00\r\n", 14},
                      GeometryFailure{"SecondValueOfRecordOneMissing",
                                      "62.5\r\n1.54\r\n40.0    0. 0. 0. 0. \r\n    3.0\r\n", 14},
                      GeometryFailure{"LetterForANumber", "62.5 0.0\r\nlambda\r\n40 0 0 0 0\r\n", 14},
                      GeometryFailure{"ZeroWavelength", "62.5 0.0\r\n0.0\r\n40 0 0 0 0\r\n", 14},
                      GeometryFailure{"ZeroCameraLength", "0.0 0.0\r\n1.54\r\n40 0 0 0 0\r\n", 14}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileErrorText, IsABlankThenTheMessageThenTheFileText) {
  EXPECT_EQ(FILE_ERROR_TEXT(4), "       Cannot open bas-dat.fvk. ");
  EXPECT_EQ(FILE_ERROR_TEXT(14), "       Cannot read bas-dat.fvk. ");
  EXPECT_EQ(FILE_ERROR_TEXT(26), "   Cannot WRITE on rlv.idx.     ");
  EXPECT_EQ(FILE_ERROR_TEXT(34), "      Cannot close bas-dat.fvk. ");
  EXPECT_EQ(FILE_ERROR_TEXT(15).size(), 32u);
}

// The written text of a component must keep the blank before it; the limits are those of the
// rounded text, not of the value (999.99999996 is written as 1000.0000000).
TEST(RlvRecord, RefusesComponentsWhoseTextTouchesTheNeighbour) {
  struct Case {
    double component;
    bool fits;
  };
  const Case cases[] = {{999.9999999, true},   {999.99999996, false}, {-99.99999994, true},  {-99.99999996, false},
                        {-277.7777894, false}, {0.0, true},           {std::nan(""), false}, {HUGE_VAL, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FITS_RLV_RECORD({0.5, c.component, -0.25}), c.fits) << c.component;
    EXPECT_EQ(FITS_RLV_RECORD({c.component, 0.5, -0.25}), c.fits) << c.component;
  }
}

std::vector<Point> GoodLine(double tilt) { return ConeArc({0.3 + tilt, -0.2, 0.5}, 1.54, 60, -0.5, 0.5, 8); }

TEST_F(ConverterFiles, FitsTheLinesInFileOrderAndDropsThoseWithoutAVector) {
  const Geometry geometry{60, 1.54, 0, 0};
  // Lines: good, no points, good, two points, good.
  std::vector<std::vector<Point>> lines = {
      GoodLine(0.0), {}, GoodLine(0.1), {GoodLine(0.2)[0], GoodLine(0.2)[1]}, GoodLine(0.3)};
  test::WriteFile("Kossel.lns", KosselLnsText(lines));
  const Conversion conversion = LINES_TO_RLV("Kossel.lns", geometry);
  EXPECT_EQ(conversion.lines_in_file, 5);
  EXPECT_EQ(conversion.lines_left_out, 0);
  EXPECT_EQ(conversion.lines_dropped, 2);
  ASSERT_EQ(conversion.vectors.size(), 3u);
  EXPECT_NEAR(conversion.vectors[0][0], 0.3, 1e-9);
  EXPECT_NEAR(conversion.vectors[1][0], 0.4, 1e-9);
  EXPECT_NEAR(conversion.vectors[2][0], 0.6, 1e-9);
}

TEST_F(ConverterFiles, ReadsOnlyTheFirstSixteenLinesAndCountsTheRest) {
  std::vector<std::vector<Point>> lines;
  for (int i = 0; i < 20; ++i) lines.push_back(GoodLine(0.01 * i));
  std::string text = KosselLnsText(lines);
  text += "not read at all\r\n";
  test::WriteFile("Kossel.lns", text);
  const Conversion conversion = LINES_TO_RLV("Kossel.lns", Geometry{60, 1.54, 0, 0});
  EXPECT_EQ(conversion.vectors.size(), 16u);
  EXPECT_EQ(conversion.lines_left_out, 4);
  EXPECT_NEAR(conversion.vectors[15][0], 0.3 + 0.15, 1e-9);
}

TEST_F(ConverterFiles, NoLinesGiveNoVectors) {
  test::WriteFile("Kossel.lns", KosselLnsText({}));
  const Conversion conversion = LINES_TO_RLV("Kossel.lns", Geometry{60, 1.54, 0, 0});
  EXPECT_TRUE(conversion.vectors.empty());
  EXPECT_EQ(conversion.lines_in_file, 0);
}

struct LinesFailure {
  const char* name;
  const char* text;  // nullptr: no file
  int code;
  const char* detail;  // part of the explanation
};

void PrintTo(const LinesFailure& c, std::ostream* os) { *os << c.name; }

class LinesFailures : public test::TempFolderTest, public ::testing::WithParamInterface<LinesFailure> {};

TEST_P(LinesFailures, StopWithTheirCodeAndSayWhy) {
  if (GetParam().text) test::WriteFile("Kossel.lns", GetParam().text);
  try {
    LINES_TO_RLV("Kossel.lns", Geometry{60, 1.54, 0, 0});
    FAIL() << "accepted";
  } catch (const ConverterError& e) {
    EXPECT_EQ(e.code(), GetParam().code);
    EXPECT_NE(e.detail().find(GetParam().detail), std::string::npos) << e.detail();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinesFailures,
    ::testing::Values(LinesFailure{"Missing", nullptr, 5, "Kossel.lns"}, LinesFailure{"Empty", "", 15, "end of"},
                      LinesFailure{"EndsInsideALine", "   2 \r\n      3 \r\n 1.0 2.0\r\n", 15, "end of"},
                      LinesFailure{"TextForAPointCount", "   1 \r\n     many\r\n", 15, "many"},
                      LinesFailure{"TextForACoordinate", "   1 \r\n      3 \r\n 1.0 x\r\n", 15, "record 3"},
                      LinesFailure{"NegativeLineCount", "  -1 \r\n", 15, "negative"},
                      LinesFailure{"NegativePointCount", "   1 \r\n     -2 \r\n", 15, "-2 points"},
                      LinesFailure{"TooManyPoints", "   1 \r\n      65 \r\n", 15, "65 points"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConverterFiles, WritesTheIndexingInputRecordByRecord) {
  WRITE_RLV_IDX("RLV.idx", {{0.1234567, -1.5, 12.0}, {-0.00000004, 0.5, 2.25}});
  EXPECT_EQ(test::ReadFile("RLV.idx"),
            " _NumberOfReflections\r\n"
            "        2\r\n"
            " _Reflections\r\n"
            "     0.1234567  -1.5000000  12.0000000\r\n"
            "    -0.0000000   0.5000000   2.2500000\r\n"
            " _MinMaxVolumeOfPrimitiveCell\r\n"
            "      5.0 1000.0\r\n"
            " _ExtentOfTheSearch\r\n"
            "      1\r\n"
            " _MaxAllowedMillerIndex\r\n"
            "      20\r\n"
            " _TheMainCriterion\r\n"
            "      0.16\r\n"
            " _MaxNumberOfSavedBases\r\n"
            "     15\r\n"
            " _SaveLePage\r\n"
            "     10\r\n");
}

TEST_F(ConverterFiles, WrittenVectorsReadBackToSevenDecimals) {
  const std::vector<solver::Vec3> vectors = {{0.31415926535, -0.27182818284, 1.41421356237}};
  WRITE_RLV_IDX("RLV.idx", vectors);
  fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile("RLV.idx", 1 << 20);
  reader.Skip(3);
  double x, y, z;
  reader.Read(x, y, z);
  EXPECT_NEAR(x, vectors[0][0], 0.5e-7);
  EXPECT_NEAR(y, vectors[0][1], 0.5e-7);
  EXPECT_NEAR(z, vectors[0][2], 0.5e-7);
}

// The readers of text in memory agree to the bit with the readers of files, on the files the main
// program writes (those the fuzz target starts from) and on broken ones: the same geometry,
// vectors and counts, or the same failure with the same explanation.
struct ReaderCase {
  const char* name;
  const char* geometry_file;  // in the test data, or nullptr: geometry_text
  const char* geometry_text;
  const char* lines_file;  // in the test data, or nullptr: lines_text
  const char* lines_text;
  const char* outcome;  // part of the outcome
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

std::string Hex(double v) {
  char text[40];
  std::snprintf(text, sizeof text, " %a", v);
  return text;
}

// Everything the readers give, as text: geometry, then vectors and counts, or the failure.
template <class ReadGeometry, class ReadLines>
std::string Outcome(ReadGeometry read_geometry, ReadLines read_lines) {
  try {
    const Geometry geometry = read_geometry();
    std::string out = "geometry" + Hex(geometry.camera_length) + Hex(geometry.wavelength) + Hex(geometry.x_offset) +
                      Hex(geometry.y_offset);
    const Conversion conversion = read_lines(geometry);
    out += "; vectors " + std::to_string(conversion.vectors.size()) + " of " +
           std::to_string(conversion.lines_in_file) + ", left out " + std::to_string(conversion.lines_left_out) +
           ", dropped " + std::to_string(conversion.lines_dropped);
    for (const solver::Vec3& g : conversion.vectors) out += Hex(g[0]) + Hex(g[1]) + Hex(g[2]);
    return out;
  } catch (const ConverterError& e) {
    return "code " + std::to_string(e.code()) + ": " + e.what() + " " + e.detail();
  } catch (const VectorTooLong& e) {
    return std::string("too long: ") + e.what();
  }
}

class TextReaders : public test::TempFolderTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(TextReaders, AgreeWithTheFileReaders) {
  const ReaderCase& c = GetParam();
  const std::string geometry =
      c.geometry_file ? test::ReadFile(test::TestData(c.geometry_file)) : std::string(c.geometry_text);
  const std::string lines = c.lines_file ? test::ReadFile(test::TestData(c.lines_file)) : std::string(c.lines_text);
  test::WriteFile("BAS-DAT.FVK", geometry);
  test::WriteFile("Kossel.lns", lines);
  const std::string from_files = Outcome([] { return READ_BAS_DAT("BAS-DAT.FVK"); },
                                         [](const Geometry& g) { return LINES_TO_RLV("Kossel.lns", g); });
  const std::string from_text = Outcome([&] { return READ_BAS_DAT_TEXT(geometry); },
                                        [&](const Geometry& g) { return LINES_TO_RLV_TEXT(lines, g); });
  EXPECT_EQ(from_text, from_files);
  EXPECT_NE(from_text.find(c.outcome), std::string::npos) << from_text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextReaders,
    ::testing::Values(
        ReaderCase{"TwelveLinesOfASquarePattern", "grenlap_bas_dat_square_pattern.fvk", nullptr,
                   "grenlap_kossel_twelve_lines.lns", nullptr, "; vectors 12 of 12, left out 0, dropped 0"},
        ReaderCase{"ThirtyTwoNoisyLinesOfAWidePattern", "grenlap_bas_dat_wide_pattern.fvk", nullptr,
                   "grenlap_kossel_thirty_two_noisy_lines.lns", nullptr, "; vectors 16 of 32, left out 16, dropped 0"},
        ReaderCase{"GeometryOfTwoRecords", nullptr, "6.25E+01     0.0\r\n1.54E00\r\n",
                   "grenlap_kossel_twelve_lines.lns", nullptr, "code 14:"},
        ReaderCase{"WavelengthInMicrometres", nullptr, "2.0E+01     0.0\r\n1.54E-04\r\n40.0    0. 0. 0. 0. \r\n",
                   "grenlap_kossel_twelve_lines.lns", nullptr, "too long: line 1 "},
        ReaderCase{"LinesEndInsideALine", "grenlap_bas_dat_square_pattern.fvk", nullptr, nullptr,
                   "   2 \r\n      3 \r\n 1.0 2.0\r\n", "code 15:"},
        ReaderCase{"LineOfTooManyPoints", "grenlap_bas_dat_square_pattern.fvk", nullptr, nullptr,
                   "   1 \r\n      65 \r\n", "code 15:"}),
    [](const auto& info) { return std::string(info.param.name); });

// The geometry and the lines that are a named pipe, a link to a device, a folder or longer than
// their format holds: refused at once, naming the file and the reason.
const test::FileReaderCase kConverterReaders[] = {
    {"BasDat", kBasDatFvk, kBasDatFileMaxBytes,
     [] {
       try {
         READ_BAS_DAT(kBasDatFvk);
       } catch (const ConverterError& e) {
         return std::string(e.what()) + " " + e.detail();  // as the converter's console shows them
       }
       return std::string();
     }},
    {"KosselLines", kKosselLns, kKosselFileMaxBytes,
     [] {
       try {
         LINES_TO_RLV(kKosselLns, Geometry{});
       } catch (const ConverterError& e) {
         return std::string(e.what()) + " " + e.detail();  // as the converter's console shows them
       }
       return std::string();
     }},
};

class SpecialConverterInputs : public test::SpecialFileReaders {};

TEST_P(SpecialConverterInputs, AreRefusedUnread) { ExpectRefused(); }

INSTANTIATE_TEST_SUITE_P(Readers, SpecialConverterInputs,
                         ::testing::Combine(::testing::ValuesIn(kConverterReaders),
                                            ::testing::ValuesIn(test::kSpecialFiles)),
                         test::ReaderAndKindName);

}  // namespace
}  // namespace mirvo::converter
