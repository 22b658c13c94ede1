// Shifting and fitting points against reference profiles: the step arithmetic, the direction of
// the moves, the searches, the runs' failure paths, the erase thresholds, and the forward model
// of a pattern whose traces moved by a known sub-pixel distance along their normals.
#include "profiles/profile_fit.h"

#include "tests/profiles/profile_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mirvo::profiles {
namespace {

using test::Picture;
using test::SignedTraceDistance;

// The cases fit a shift of 0.1 * (step + 1), an angle of 0.0005 * (step + 1) and a range of 20 + 3
// * step. For step 5 that is 0.6, 0.003 and 35. Steps run from 0 to 10, and stepping past either
// end leaves the value where it is.
TEST(ProfileStep, ClampsAtZeroAndTenAndSetsShiftAngleAndRange) {
  EXPECT_EQ(SteppedProfileStep(5, true), 6);
  EXPECT_EQ(SteppedProfileStep(5, false), 4);
  EXPECT_EQ(SteppedProfileStep(0, false), 0);
  EXPECT_EQ(SteppedProfileStep(10, true), 10);
  struct Case {
    int step;
    float shift;
    double angle;
    int range;
  };
  for (const Case c : {Case{5, 0.6f, 0.003, 35}, Case{0, 0.1f, 0.0005, 20}, Case{10, 1.1f, 0.0055, 50}}) {
    EXPECT_FLOAT_EQ(ProfileShiftDistance(c.step), c.shift);
    EXPECT_DOUBLE_EQ(ProfileRotationAngle(c.step, false), c.angle);
    EXPECT_DOUBLE_EQ(ProfileRotationAngle(c.step, true), -c.angle);
    EXPECT_EQ(ProfileFitRange(c.step), c.range);
  }
}

TEST(ProfileMoves, ArrowsMoveAllPointsTheWayTheButtonShows) {
  // Index 0 is left (or up), index 1 right (or down); another mouse button reverses the arrow.
  EXPECT_FLOAT_EQ(ArrowShift(0, true, 5), -0.6f);
  EXPECT_FLOAT_EQ(ArrowShift(1, true, 5), 0.6f);
  EXPECT_FLOAT_EQ(ArrowShift(0, false, 5), 0.6f);
  EXPECT_FLOAT_EQ(ArrowShift(1, false, 5), -0.6f);
  MarkedLinesF lines{{{10, 20}, {30, 40}}, {{50, 60}}};
  // The second argument is the shift in x and the third the shift in y. With -0.6 in y, 40 becomes
  // 39.4 and 60 becomes 59.4 on the other line, while x stays at 50.
  ShiftPoints(lines, 0, ArrowShift(0, true, 5));  // "up" with the left button: y decreases
  EXPECT_FLOAT_EQ(lines[0][1].Y, 39.4f);
  EXPECT_FLOAT_EQ(lines[1][0].Y, 59.4f);
  EXPECT_FLOAT_EQ(lines[1][0].X, 50);
}

TEST(ProfileMoves, TheLeftButtonTurnsCounterClockwiseOnTheScreen) {
  // On the screen (y down) counter-clockwise takes a point right of the centre upwards and a
  // point above the centre to the left.
  MarkedLinesF lines{{{356, 256}, {256, 156}}};
  // The centre of a 512 x 512 picture is (256, 256), so both points start 100 pixels from it, one
  // to the right and one above. The left button gives the angle -0.003, which lifts the right-hand
  // point by 100 * sin(0.003), about 0.3 pixel.
  RotatePoints(lines, ProfileRotationAngle(5, true), 512, 512);
  EXPECT_LT(lines[0][0].Y, 256);
  EXPECT_NEAR(lines[0][0].Y, 256 - 100 * std::sin(0.003), 1e-4);
  EXPECT_LT(lines[0][1].X, 256);
  // Both coordinates come from the old ones: the distance from the centre is kept.
  EXPECT_NEAR(std::hypot(lines[0][1].X - 256, lines[0][1].Y - 256), 100, 1e-4);
  // The other button turns by the same angle the other way, so the first point must come back to
  // where it started, within single precision.
  RotatePoints(lines, ProfileRotationAngle(5, false), 512, 512);
  EXPECT_NEAR(lines[0][0].X, 356, 1e-4);
  EXPECT_NEAR(lines[0][0].Y, 256, 1e-4);
}

TEST(GridSearchShift, OfTwoShiftsWithTheSameCorrelationTheSmallerWins) {
  // Symmetric profiles with integer sums: the correlations at -11 and +11 are equal bit for bit.
  Profile current, reference;
  current.fill(17);
  reference.fill(17);
  current[100] = 17 + 190;
  reference[89] = reference[111] = 17 + 95;
  // The third argument is the sample of the reference that the current profile's middle, sample
  // 100, is laid on: 89 is a shift of -11 and 111 one of +11. The tie must be exact, because a
  // difference in the last bit would let the larger correlation win and the order of the search
  // would not be tested.
  ASSERT_EQ(ProfileCorrelation(current, reference, 89), ProfileCorrelation(current, reference, 111));
  const auto found = GridSearchShift(current, reference, 20);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->Shift, -11);
  EXPECT_EQ(found->Correlation, ProfileCorrelation(current, reference, 89));
}

TEST(GoldenSectionSearch, EndsNearTheMinimumAlsoWhenItLiesAtZero) {
  struct Case {
    const char* name;
    float minimum, a, b, c;
  };
  for (const Case k :
       {Case{"middle at the minimum 0", 0, -1, 0, 1}, Case{"minimum 0", 0, -20, -4.7213597f, 20},
        Case{"minimum 12", 12, -50, -11.803399f, 50}, Case{"minimum -33.3", -33.3f, -35, -8.262379f, 35}}) {
    int calls = 0;
    const auto f = [&](float x) {
      ++calls;
      return (x - k.minimum) * (x - k.minimum);
    };
    EXPECT_NEAR(GoldenSectionSearch(f, k.a, k.b, k.c), k.minimum, 0.5) << k.name;
    // Bounds the work as well as the result: a stopping rule relative to x alone would shrink
    // towards nothing when the minimum lies at 0 and keep the search running.
    EXPECT_LE(calls, 2 * 30) << k.name;
  }
  // A constant objective (ties keep the middle) still ends.
  EXPECT_NEAR(GoldenSectionSearch([](float) { return 1.0f; }, -1, 0, 1), 0, 0.5);
}

// Both limits belong to the poor side: a correlation up to and including 0.9f, or a deviation from
// 6 upwards, is enough by itself. The nextafter cases are the closest representable values on the
// good side, so exchanging a strict comparison for an inclusive one fails here.
TEST(IsPoorPoint, ErasesFromACorrelationOfExactlyPointNineOrADeviationOfExactlySix) {
  struct Case {
    float correlation;
    double deviation;
    bool poor;
  };
  for (const Case c : {Case{0.9f, 0, true}, Case{std::nextafter(0.9f, 1.0f), 0, false}, Case{0.99f, 6.0, true},
                       Case{0.99f, std::nextafter(6.0, 0.0), false}, Case{kNoCorrelation, 0, true},
                       Case{-0.5f, 0, true}, Case{1.0f, 5.9, false}})
    EXPECT_EQ(IsPoorPoint(c.correlation, c.deviation), c.poor) << c.correlation << " / " << c.deviation;
}

// The arguments are the sum and the count, and the division happens inside: 2.9629629629 / 3 is
// 0.98765432..., cut to seven digits. Trailing zeros are dropped, so 3 / 3 reads "1".
TEST(AverageText, ShowsTheSinglePrecisionAverageWithSevenSignificantDigits) {
  EXPECT_EQ(AverageText(2.9629629629, 3), "0.9876543");
  EXPECT_EQ(AverageText(3, 3), "1");
  EXPECT_EQ(AverageText(-0.5, 1), "-0.5");
}

using test::TwoPatterns;
const TwoPatterns& Patterns() { return test::FourEllipsesMovedOutwards(); }

// What a load puts on the second pattern: the saved points with their reference profiles.
ProfilesFileContent SavedAndLoaded(const TwoPatterns& p) {
  // Goes through the text of a profile file and back, so the references carry the rounding that a
  // real load gives them. The profiles are sampled on the unmoved picture; the tests then choose
  // which picture to compare them with.
  return ParseProfilesText(ProfilesFileText(ProfilesToSave(p.points, p.reference.View(), p.geometry)), "saved");
}

struct ShiftCase {
  int step;
  FitMethod method;
};

class KnownNormalShift : public ::testing::TestWithParam<ShiftCase> {};

// The points and references come from the unmoved traces and the fit sees the picture moved
// outwards by 1.2 pixels, so the right answer is known for each point without asking the code
// under test.
TEST_P(KnownNormalShift, EveryPointMovesOnToTheShiftedTrace) {
  const TwoPatterns& p = Patterns();
  const ProfilesFileContent loaded = SavedAndLoaded(p);
  const MarkedLinesF lines = ProfileLinesOf(loaded);
  ASSERT_EQ(lines.size(), 4u);
  const FitRun run = FitProfiles(lines, loaded, p.shifted.View(), p.geometry, GetParam().step, GetParam().method);
  ASSERT_EQ(run.Status, RunStatus::Complete);
  EXPECT_FALSE(run.OffPicture);
  constexpr double kOneSample = test::kWithinOneSample;
  int points = 0;
  double moved = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Keeps the loop below from passing on a line with hardly any points.
    ASSERT_GE(lines[i].size(), 12u);
    for (std::size_t j = 0; j < lines[i].size(); ++j, ++points) {
      const PointF before = lines[i][j], after = run.Moved[i][j];
      EXPECT_NEAR(SignedTraceDistance(p.cones[i], before.X, before.Y, p.geometry), 0, 0.01);
      // The moved point lies 1.2 pixels outside the old trace, on the new one, after a move of
      // 1.2 pixels (along the normal).
      EXPECT_NEAR(SignedTraceDistance(p.cones[i], after.X, after.Y, p.geometry), 1.2, kOneSample) << i << "/" << j;
      EXPECT_NEAR(std::hypot(after.X - before.X, after.Y - before.Y), 1.2, kOneSample) << i << "/" << j;
      moved += std::hypot(after.X - before.X, after.Y - before.Y);
    }
  }
  // Count holds the points that got a correlation, so equality means none was passed over as
  // missing.
  EXPECT_EQ(run.Count, points);
  EXPECT_GT(run.Sum / run.Count, 0.95);
  // A single point may be off by a whole sample, but those errors should largely cancel over all
  // points. The mean is therefore held to 0.03 pixel, which would show a bias that the tolerance
  // for each point lets through.
  EXPECT_NEAR(moved / points, 1.2, 0.03);
}

// The steps 0, 5 and 10 give search ranges of 20, 35 and 50 samples. The move of 1.2 pixels is 12
// samples of 0.1 pixel, so it lies inside even the smallest range.
INSTANTIATE_TEST_SUITE_P(StepsAndSearches, KnownNormalShift,
                         ::testing::Values(ShiftCase{0, FitMethod::GridSearch}, ShiftCase{5, FitMethod::GridSearch},
                                           ShiftCase{10, FitMethod::GridSearch}, ShiftCase{0, FitMethod::GoldenSection},
                                           ShiftCase{5, FitMethod::GoldenSection},
                                           ShiftCase{10, FitMethod::GoldenSection}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here and
                           // needs each name to be unique, hence the step and the search run
                           // together, as in "Step5GridSearch".
                           return "Step" + std::to_string(info.param.step) +
                                  (info.param.method == FitMethod::GridSearch ? "GridSearch" : "GoldenSection");
                         });

TEST(KnownNormalShift, OnTheReferencePatternNoPointMovesAndEveryPointIsGood) {
  const TwoPatterns& p = Patterns();
  const ProfilesFileContent loaded = SavedAndLoaded(p);
  const MarkedLinesF lines = ProfileLinesOf(loaded);
  const FitRun run = FitProfiles(lines, loaded, p.reference.View(), p.geometry, 5, FitMethod::GridSearch);
  ASSERT_EQ(run.Status, RunStatus::Complete);
  // The shift is a whole number of samples, so the comparison with 0 can be exact.
  for (std::size_t i = 0; i < lines.size(); ++i)
    for (std::size_t j = 0; j < lines[i].size(); ++j) EXPECT_EQ(run.Shift[i][j], 0);
  const AverageRun average = AverageCorrelation(lines, loaded, p.reference.View(), p.geometry);
  EXPECT_EQ(average.Count, run.Count);
  // The references are the same profiles rounded to whole values.
  EXPECT_NEAR(average.Sum / average.Count, 1, 1e-4);
  const PoorPointsRun poor = FindPoorPoints(lines, loaded, p.reference.View(), p.geometry);
  ASSERT_EQ(poor.Status, RunStatus::Complete);
  for (const auto& line : poor.Delete)
    for (bool d : line) EXPECT_FALSE(d);
  // On the moved pattern the correlation at no shift is lower.
  const AverageRun moved = AverageCorrelation(lines, loaded, p.shifted.View(), p.geometry);
  // Without this drop, an average that ignored the picture it was given would pass the checks
  // above.
  EXPECT_LT(moved.Sum / moved.Count, average.Sum / average.Count - 0.05);
}

TEST(FitProfiles, APointOutsideThePictureAbandonsTheRunAndMovesNothing) {
  const TwoPatterns& p = Patterns();
  const ProfilesFileContent loaded = SavedAndLoaded(p);
  MarkedLinesF lines = ProfileLinesOf(loaded);
  // The bad point is the very last one, so a run that had already moved the points before it would
  // show them in Moved.
  lines[3].back() = {100, 0.5f};  // y below 1
  const FitRun run = FitProfiles(lines, loaded, p.shifted.View(), p.geometry, 5, FitMethod::GridSearch);
  EXPECT_EQ(run.Status, RunStatus::PointOutside);
  EXPECT_EQ(run.Moved, lines);
  EXPECT_EQ(AverageCorrelation(lines, loaded, p.shifted.View(), p.geometry).Status, RunStatus::PointOutside);
  EXPECT_EQ(FindPoorPoints(lines, loaded, p.shifted.View(), p.geometry).Status, RunStatus::PointOutside);
}

TEST(FitProfiles, ReferencesOutOfStepWithTheMarkedLinesStopTheRun) {
  const TwoPatterns& p = Patterns();
  ProfilesFileContent loaded = SavedAndLoaded(p);
  const MarkedLinesF lines = ProfileLinesOf(loaded);
  loaded.Conics[1].Discs.pop_back();
  const FitRun run = FitProfiles(lines, loaded, p.shifted.View(), p.geometry, 5, FitMethod::GoldenSection);
  EXPECT_EQ(run.Status, RunStatus::Mismatch);
  EXPECT_EQ(run.Moved, lines);
  // Loads afresh to bring back the point removed above; now a whole conic is missing and not one
  // point of a conic.
  loaded = SavedAndLoaded(p);
  loaded.Conics.pop_back();
  EXPECT_EQ(AverageCorrelation(lines, loaded, p.shifted.View(), p.geometry).Status, RunStatus::Mismatch);
}

TEST(FitProfiles, FlatProfilesCountAsMissingAndTheirPointsStayAndArePoor) {
  const TwoPatterns& p = Patterns();
  const ProfilesFileContent loaded = SavedAndLoaded(p);
  const MarkedLinesF lines = ProfileLinesOf(loaded);
  Picture flat = p.shifted;
  // With one grey value everywhere a profile has no variance, and a correlation coefficient is
  // undefined.
  std::fill(flat.Grey.begin(), flat.Grey.end(), 90);
  for (const FitMethod method : {FitMethod::GridSearch, FitMethod::GoldenSection}) {
    const FitRun run = FitProfiles(lines, loaded, flat.View(), p.geometry, 5, method);
    ASSERT_EQ(run.Status, RunStatus::Complete);
    // No point counts, so Sum / Count must not be formed for such a run.
    EXPECT_EQ(run.Count, 0);
    EXPECT_EQ(run.Moved, lines);
  }
  EXPECT_EQ(AverageCorrelation(lines, loaded, flat.View(), p.geometry).Count, 0);
  const PoorPointsRun poor = FindPoorPoints(lines, loaded, flat.View(), p.geometry);
  for (const auto& line : poor.Delete)
    for (bool d : line) EXPECT_TRUE(d);
}

TEST(FitProfiles, APointNearTheEdgeReportsSamplesOffThePicture) {
  const TwoPatterns& p = Patterns();
  ProfilesFileContent loaded = SavedAndLoaded(p);
  MarkedLinesF lines = ProfileLinesOf(loaded);
  for (PointF& q : lines[0]) q.X -= 125;  // the first ellipse now crosses the left edge
  for (ProfileDisc& d : loaded.Conics[0].Discs) d.X -= 125;
  const FitRun run = FitProfiles(lines, loaded, p.shifted.View(), p.geometry, 0, FitMethod::GridSearch);
  EXPECT_EQ(run.Status, RunStatus::PointOutside);
  // Clamping puts the points back inside, but a profile reaches ten pixels to each side, so from x
  // = 3 it can extend to x = -7. That sets OffPicture and does not stop the run. The references
  // keep their unclamped positions, which shows that a mismatch is not judged by position.
  for (PointF& q : lines[0]) q.X = std::max(q.X, 3.0f);
  const FitRun edge = FitProfiles(lines, loaded, p.shifted.View(), p.geometry, 0, FitMethod::GridSearch);
  EXPECT_EQ(edge.Status, RunStatus::Complete);
  EXPECT_TRUE(edge.OffPicture);
}

}  // namespace
}  // namespace mirvo::profiles
