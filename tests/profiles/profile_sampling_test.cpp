// Profile sampling, normalisation and correlation on small synthetic pixel buffers.
#include "profiles/profile_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace mirvo::profiles {
namespace {

struct Buffer {
  int width, height;
  std::vector<std::int16_t> grey;
  Buffer(int w, int h, int value)
      : width(w), height(h), grey(static_cast<std::size_t>(w) * h, static_cast<std::int16_t>(value)) {}
  void Set(int c, int r, int v) { grey[static_cast<std::size_t>(r) * width + c] = static_cast<std::int16_t>(v); }
  PixelView View() const { return {width, height, grey.data()}; }
};

// The square of a point with a vertical tangent (0, 1): the profile runs along +x.
SamplingSquare VerticalTangentSquare(PointF P) { return SamplingSquareOf(SegmentAlongTangent(P, {0, 1})); }

struct ColumnCase {
  const char* name;
  int column;       // the bright column
  float pointX;     // the point, 1.5 pixels to its left
  int firstBright;  // the samples that land on the column (nearest pixel, halves to even)
  int lastBright;
};

class BrightColumn : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(BrightColumn, OnlyTheSamplesRoundingToTheColumnAreBright) {
  const ColumnCase& c = GetParam();
  Buffer b(64, 64, 10);
  for (int r = 0; r < 64; ++r) b.Set(c.column, r, 200);
  Profile p{};
  EXPECT_FALSE(SampleProfile(b.View(), VerticalTangentSquare({c.pointX, 32}), ProfileWidth::Wide, p));
  for (int j = 0; j < kProfileLength; ++j)
    EXPECT_EQ(p[j], (j >= c.firstBright && j <= c.lastBright ? 200 : 10) * 71) << "sample " << j;
  NormaliseProfile(p);
  for (int j = 0; j < kProfileLength; ++j)
    EXPECT_EQ(p[j], j >= c.firstBright && j <= c.lastBright ? 183 : 17) << "sample " << j;

  Profile narrow{};
  SampleProfile(b.View(), VerticalTangentSquare({c.pointX, 32}), ProfileWidth::Narrow, narrow);
  EXPECT_EQ(narrow[(c.firstBright + c.lastBright) / 2], 200 * 21);
}

// Sample j lies at x = pointX - 10 + j/10. An even column takes both half-pixel positions
// around it (29.5 and 30.5 round to 30); an odd column neither (30.5 -> 30, 31.5 -> 32).
INSTANTIATE_TEST_SUITE_P(Columns, BrightColumn,
                         ::testing::Values(ColumnCase{"EvenColumn", 30, 28.5f, 110, 120},
                                           ColumnCase{"OddColumn", 31, 29.5f, 111, 119}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SampleProfile, SamplesOffThePictureAddNothingAndAreReported) {
  Buffer b(64, 64, 50);
  Profile p{};
  // Point at x = 3 with the profile along +x: sample j at x = j/10 - 7 is off the picture when it
  // rounds below 0; -0.5 rounds to 0 (halves to even), so sample 65 is the first on it.
  EXPECT_TRUE(SampleProfile(b.View(), VerticalTangentSquare({3, 32}), ProfileWidth::Wide, p));
  for (int j = 0; j < kProfileLength; ++j) EXPECT_EQ(p[j], j <= 64 ? 0 : 50 * 71) << "sample " << j;
}

TEST(NormaliseProfile, AFlatProfileBecomesSeventeenAndHasNoCorrelation) {
  Profile flat;
  flat.fill(4321);
  NormaliseProfile(flat);
  for (float v : flat) EXPECT_EQ(v, 17);
  Profile ramp;
  for (int j = 0; j < kProfileLength; ++j) ramp[j] = static_cast<float>(j);
  EXPECT_EQ(ProfileCorrelation(flat, ramp, 100), kNoCorrelation);
  EXPECT_EQ(ProfileCorrelation(ramp, flat, 100), kNoCorrelation);
  EXPECT_TRUE(IsNoCorrelation(ProfileCorrelation(flat, flat, 107)));
}

TEST(NormaliseProfile, TheLowestSumMapsToSeventeenAndTheHighestToOneEightyThree) {
  Profile p;
  for (int j = 0; j < kProfileLength; ++j) p[j] = static_cast<float>(700 + 3 * ((j * 37) % 101));
  NormaliseProfile(p);
  EXPECT_EQ(*std::min_element(p.begin(), p.end()), 17);
  EXPECT_FLOAT_EQ(*std::max_element(p.begin(), p.end()), 183);
}

Profile Random(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> d(17, 183);
  Profile p;
  for (float& v : p) v = static_cast<float>(d(gen));
  return p;
}

TEST(ProfileCorrelation, IdenticalGivesOneAndInvertedGivesMinusOne) {
  const Profile a = Random(1);
  Profile inverted;
  for (int j = 0; j < kProfileLength; ++j) inverted[j] = 200 - a[j];
  EXPECT_NEAR(ProfileCorrelation(a, a, 100), 1, 1e-6);
  EXPECT_NEAR(ProfileCorrelation(a, inverted, 100), -1, 1e-6);
  EXPECT_LT(std::fabs(ProfileCorrelation(a, Random(2), 100)), 0.3);
}

TEST(ProfileCorrelation, AShiftOfTwentyPairsCurrentTwentyToTwoHundredWithReferenceZeroToOneEighty) {
  const Profile reference = Random(3);
  Profile current = Random(4);  // samples 0 ... 19 stay unrelated
  for (int i = 20; i <= 200; ++i) current[i] = reference[i - 20];
  EXPECT_NEAR(ProfileCorrelation(current, reference, 120), 1, 1e-6);
  // Samples outside the 181 pairs change nothing; one inside does.
  Profile outside = current;
  outside[19] = 183;
  outside[0] = 17;
  EXPECT_EQ(ProfileCorrelation(outside, reference, 120), ProfileCorrelation(current, reference, 120));
  Profile inside = current;
  inside[20] = inside[20] > 100 ? 17 : 183;
  EXPECT_LT(ProfileCorrelation(inside, reference, 120), 0.999);
  // The opposite shift pairs current 0 ... 180 with reference 20 ... 200.
  EXPECT_NEAR(ProfileCorrelation(reference, current, 80), 1, 1e-6);
}

TEST(ProfileCorrelation, FractionalOffsetsRoundHalfToEven) {
  const Profile a = Random(5), b = Random(6);
  EXPECT_EQ(ProfileCorrelation(a, b, 112.5f), ProfileCorrelation(a, b, 112));
  EXPECT_EQ(ProfileCorrelation(a, b, 113.5f), ProfileCorrelation(a, b, 114));
  EXPECT_EQ(ProfileCorrelation(a, b, 86.5f), ProfileCorrelation(a, b, 86));
  EXPECT_NE(ProfileCorrelation(a, b, 112), ProfileCorrelation(a, b, 113));
}

TEST(ProfileCorrelation, ShiftsBeyondTheProfileHaveNoCorrelation) {
  const Profile a = Random(7);
  EXPECT_EQ(ProfileCorrelation(a, a, 100 + 201), kNoCorrelation);
  EXPECT_EQ(ProfileCorrelation(a, a, std::nanf("")), kNoCorrelation);
}

}  // namespace
}  // namespace mirvo::profiles

namespace mirvo::profiles {
namespace {

TEST(ProfileCorrelations, EqualTheSingleShiftCorrelationBitForBitAtEveryShift) {
  Profile flat;
  flat.fill(17);
  Profile smooth;
  for (int j = 0; j < kProfileLength; ++j)
    smooth[j] = static_cast<float>(17 + 166 * std::exp(-(j - 90) * (j - 90) / 300.0));
  const Profile pairs[][2] = {{Random(11), Random(12)}, {smooth, Random(13)}, {Random(14), smooth}, {flat, smooth}};
  for (const auto& pair : pairs)
    for (const int range : {0, 7, 20, 35, 50, 200}) {
      const std::vector<float> all = ProfileCorrelations(pair[0], pair[1], range);
      ASSERT_EQ(all.size(), static_cast<std::size_t>(2 * range + 1));
      for (int k = -range; k <= range; ++k) {
        const float one = ProfileCorrelation(pair[0], pair[1], static_cast<float>(k + 100));
        ASSERT_EQ(std::memcmp(&all[k + range], &one, sizeof one), 0) << "shift " << k << " of range " << range;
      }
    }
}

}  // namespace
}  // namespace mirvo::profiles
