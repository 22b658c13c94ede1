// Line detection's Qt-free parts: the cone half-angle list, the detection input "Harbel.dat"
// and the detected cones.
#include "workspace/line_detection.h"

#include "common/exchange_files.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mirvo {
namespace {

using test::TempFolderTest;
using test::TestData;
using test::WriteFile;

// Reciprocal basis of a nearly cubic cell of 4 Å, c* a little longer, so that (2 0 0) and
// (0 0 2) have half-angles closer than one pixel seen from the source.
core::Mat3 NearlyCubic() { return {{{0.25, 0, 0}, {0, 0.25, 0}, {0, 0, 0.2501}}}; }

double HalfAngle(core::Hkl hkl, double lambda) {
  const auto r = NearlyCubic();
  const double g =
      std::sqrt(std::pow(hkl[0] * r[0][0], 2) + std::pow(hkl[1] * r[1][1], 2) + std::pow(hkl[2] * r[2][2], 2));
  return std::acos(lambda * g / 2);
}

struct AngleCase {
  const char* name;
  double lambda;
  std::vector<core::Hkl> expected;  // the reflections whose angles are listed, in order
};

class ConeAngleList : public ::testing::TestWithParam<AngleCase> {};

TEST_P(ConeAngleList, KeepsTheFirstOfCloseAnglesCutsFlatConesAndStopsAtTwenty) {
  const AngleCase& c = GetParam();
  auto list = core::ReflectionListReader::Open(TestData("list_hkl_cone_angles.hkl"));
  const auto angles = ListConeAngles(list, NearlyCubic(), c.lambda, 0.048, 21.77);
  EXPECT_EQ(list.EntriesRead(), list.Count());  // read to its end in any case
  ASSERT_EQ(angles.size(), c.expected.size());
  for (std::size_t i = 0; i < angles.size(); ++i)
    EXPECT_FLOAT_EQ(angles[i], static_cast<float>(HalfAngle(c.expected[i], c.lambda))) << i;
}

INSTANTIATE_TEST_SUITE_P(Fixture, ConeAngleList,
                         ::testing::Values(
                             // Cu K-alpha: (5 1 1), (3 3 3) and (6 0 0) onwards are flatter than the 0.997 limit
                             // ((5 1 1) only just: 1.0007); -h-k-l and (0 0 2) repeat earlier angles.
                             AngleCase{"CopperKAlpha",
                                       1.54061,
                                       {{1, 1, 1},
                                        {2, 0, 0},
                                        {2, 2, 0},
                                        {3, 1, 1},
                                        {2, 2, 2},
                                        {4, 0, 0},
                                        {3, 3, 1},
                                        {4, 2, 0},
                                        {4, 2, 2},
                                        {5, 0, 0}}},
                             // A short wavelength gives more than 20 distinct angles: the first 20 are kept.
                             AngleCase{"ShortWavelength",
                                       0.3,
                                       {{1, 1, 1}, {2, 0, 0},  {2, 2, 0},  {3, 1, 1},  {2, 2, 2},  {4, 0, 0}, {3, 3, 1},
                                        {4, 2, 0}, {4, 2, 2},  {5, 1, 1},  {5, 0, 0},  {6, 0, 0},  {7, 0, 0}, {8, 0, 0},
                                        {9, 0, 0}, {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0}, {14, 0, 0}}},
                             // Nothing passes the cut: no angle.
                             AngleCase{"NoConeSteepEnough", 40.0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

PixelBuffer SmallPicture() {
  PixelBuffer p(3, 2);
  int v = 1;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) p.Set(x, y, static_cast<std::int16_t>(v++ * 10));
  return p;
}

HarbelInput SmallInput() {
  HarbelInput in;
  in.Width = 3;
  in.Height = 2;
  in.CameraLength = 21.77f;
  in.PatternCenterX = -0.25f;
  in.PatternCenterY = 1.5f;
  in.PixelSize = 0.048f;
  in.Angles = {0.5f, 1.2304f};
  return in;
}

TEST(HarbelInputFile, IsWrittenExactlyWithTheLocaleDecimalSign) {
  const std::string head = " 0 \r\n 1 \r\n 2 \r\n 0 \r\n 8 \r\n 32 \r\n";
  // Row y = 0 holds 10 20 30, row 1 holds 40 50 60; columns go out one after the other.
  const std::string grey = " 10 \r\n 40 \r\n 20 \r\n 50 \r\n 30 \r\n 60 \r\n";
  EXPECT_EQ(
      HarbelDatText(SmallInput(), SmallPicture(), ','),
      head +
          " ,35 \r\n 0 \r\n 0 \r\n 3 \r\n 2 \r\n 21,77 \r\n-,25 \r\n 1,5 \r\n ,048 \r\n 2 \r\n ,5 \r\n 1,2304 \r\n \r\n" +
          grey);
  HarbelInput none = SmallInput();
  none.Angles.clear();
  EXPECT_EQ(HarbelDatText(none, SmallPicture(), '.'),
            head + " .35 \r\n 0 \r\n 0 \r\n 3 \r\n 2 \r\n 21.77 \r\n-.25 \r\n 1.5 \r\n .048 \r\n 0 \r\n \r\n" + grey);
}

TEST(HarbelInputFile, RefusesASizeThatDiffersFromThePixelBuffer) {
  HarbelInput in = SmallInput();
  in.Width = 4;  // the loop would read past the buffer
  EXPECT_THROW(HarbelDatText(in, SmallPicture(), '.'), std::invalid_argument);
}

TEST(HarbelInputFile, RealsInShortestFormWithoutLeadingZero) {
  const std::pair<double, const char*> cases[] = {
      {0.35, ".35"},          {-0.5, "-.5"}, {21.77f, "21.77"}, {1234567.0, "1234567"},
      {0.000123f, ".000123"}, {512, "512"},  {0, "0"}};
  for (auto [v, text] : cases) EXPECT_EQ(LocaleRealText(v, v == 0.35 ? 15 : 7, '.'), text) << v;
}

struct ResultCase {
  const char* name;
  const char* text;  // nullptr: no file
  int cones;         // -1: refused
};

class DetectedConesFile : public TempFolderTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(DetectedConesFile, IsReadItemByItemOrRefusedWithAMessage) {
  const ResultCase& c = GetParam();
  if (c.text) WriteFile("DetermiedCones.res", c.text);
  if (c.cones < 0) {
    try {
      ReadDetectedCones("DetermiedCones.res");
      FAIL() << "accepted";
    } catch (const DetectionError& e) {
      EXPECT_NE(std::string(e.what()).find("DetermiedCones.res"), std::string::npos);
    }
    return;
  }
  const auto cones = ReadDetectedCones("DetermiedCones.res");
  ASSERT_EQ(static_cast<int>(cones.size()), c.cones);
  if (c.cones == 2) {
    EXPECT_FLOAT_EQ(static_cast<float>(cones[1][0]), 0.1f);
    EXPECT_FLOAT_EQ(static_cast<float>(cones[1][2]), -0.3f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DetectedConesFile,
                         ::testing::Values(ResultCase{"CommasBlanksAndLineEnds", " 2 \r\n0,0,-1\r\n.1 .2\n-.3\r\n", 2},
                                           ResultCase{"NoCone", "0\r\n", 0}, ResultCase{"Missing", nullptr, -1},
                                           ResultCase{"EndsEarly", "3\r\n0 0 -1\r\n", -1},
                                           ResultCase{"NegativeCount", "-1\r\n", -1},
                                           ResultCase{"NotAConeVector", "1\r\n5 0 0\r\n", -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A result that a peer program left as a named pipe, a link to a device, a folder or longer than
// any result is refused at once, naming the file and the reason.
class SpecialConeResults : public TempFolderTest, public ::testing::WithParamInterface<test::SpecialFile> {};

TEST_P(SpecialConeResults, AreRefusedUnread) {
  test::ExpectRefusedUnread(
      {"ReadDetectedCones", "DetermiedCones.res", kDetectedConesMaxBytes,
       [] { return test::FailureOf<DetectionError>([] { ReadDetectedCones("DetermiedCones.res"); }); }},
      GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialConeResults, ::testing::ValuesIn(test::kSpecialFiles), test::KindName);

}  // namespace
}  // namespace mirvo
