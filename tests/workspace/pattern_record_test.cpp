// Saved patterns: "Save data" builds before it replaces, point coordinates, restoring.
#include "workspace/pattern_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "workspace/workspace_messages.h"

namespace mirvo {
namespace {

// Builds the common fixture; the index and file name come from the caller, so a test that changes
// one other field knows every difference between two saves. The 512 x 512 size puts the image
// centre at (256, 256), which the expected coordinates below rely on.
DisplayedPattern Shown(std::int16_t p, const std::string& name) {
  DisplayedPattern d;
  d.CurrentPatternIndex = p;
  d.FileName = name;
  d.Wavelength = 1.54061;
  d.CameraLength = 21.77;
  d.PatternCenter = {0.1, -0.2};
  d.EulerAngles = {10, 20, 30};
  d.SpecimenNormal = {0, 0, 1};
  d.PatternSize = {512, 512};
  d.PixelSize = 0.048;
  // A curved line (a cone exists) and a two-point line (no cone).
  d.MarkedLines = {{{100, 120}, {256, 256}, {300, 200}, {420, 130}}, {{10.5, 20.25}, {30, 40}}};
  return d;
}

// Stand for the user's answer to the overwrite question. Passing kNo to a first save also checks
// that the answer is not consulted when the pattern has no record yet: asking would give Declined
// instead of Saved.
const auto kYes = [] { return true; };
const auto kNo = [] { return false; };

// Ignores the cone, so every line that has one gets 1 -1 1, which cannot be confused with the 0 0
// 0 of an unidentified line.
std::optional<std::array<std::int32_t, 3>> Identify111(const ConeVector&) {
  return std::array<std::int32_t, 3>{1, -1, 1};
}

TEST(SaveData, StoresGeometryAndDetectorCoordinates) {
  std::vector<CurrentPattern> saved;
  SavedLineTable lines;
  std::vector<ConeVector> cones;
  // Captures by reference to keep each cone passed in; the count shows how many lines were
  // identified, and the value shows which cone was used.
  const LineIdentifier identify = [&](const ConeVector& cone) {
    cones.push_back(cone);
    return Identify111(cone);
  };
  DisplayedPattern shown = Shown(3, "c.bmp");
  ASSERT_EQ(SaveCurrentPatternData(saved, lines, shown, identify, kNo), SaveOutcome::Saved);
  ASSERT_EQ(saved.size(), 1u);
  const CurrentPattern& r = saved[0];
  EXPECT_EQ(r.CpFileName, "c.bmp");
  EXPECT_EQ(r.CpPatternNumber, 3);
  EXPECT_EQ(r.CpNumberOfLines, 2);
  EXPECT_EQ(r.CpWavelength, 1.54061);
  EXPECT_EQ(r.CpEulerAngle1, 10);
  EXPECT_EQ(r.CpEulerAngle3, 30);
  EXPECT_EQ(r.CpPatternCenter2, -0.2);
  EXPECT_EQ(r.CpPatternSize1, 512);
  // The line table is addressed by pattern number (3 here), not by the record's position in the
  // vector, which is 0; the lines within an entry count from 0.
  ASSERT_EQ(lines.SavedLineCount(3), 2);
  const SavedLine& first = lines.Lines(3)[0];
  // (256, 256) is the image centre; (300, 200) is (44, -56) pixels from it.
  EXPECT_DOUBLE_EQ(first.Points[1][0], 0.0);
  EXPECT_DOUBLE_EQ(first.Points[1][1], 0.0);
  // 44 * 0.048 = 2.112 and -56 * 0.048 = -2.688: offsets are scaled by the pixel size, and y keeps
  // the direction it has in the image.
  EXPECT_NEAR(first.Points[2][0], 2.112, 1e-12);
  EXPECT_NEAR(first.Points[2][1], -2.688, 1e-12);
  EXPECT_EQ(first.Hkl, (std::array<std::int32_t, 3>{1, -1, 1}));
  // The identifier gets the cone fitted with the wavelength as scale; the two-point line has
  // no cone, is not identified and keeps its points with 0 0 0.
  DetectorGeometry g{shown.PixelSize, shown.CameraLength, shown.PatternCenter, shown.PatternSize};
  const auto expected = FitLineCone(shown.MarkedLines[0], 0, shown.Wavelength, g);
  ASSERT_TRUE(expected.has_value());
  ASSERT_EQ(cones.size(), 1u);
  EXPECT_EQ(cones[0], *expected);
  const SavedLine& second = lines.Lines(3)[1];
  EXPECT_EQ(second.Hkl, (std::array<std::int32_t, 3>{0, 0, 0}));
  ASSERT_EQ(second.Points.size(), 2u);
  EXPECT_DOUBLE_EQ(second.Points[0][0], (10.5 - 256) * 0.048);
}

TEST(SaveData, OddWidthGivesHalfPixelOffsets) {
  std::vector<CurrentPattern> saved;
  SavedLineTable lines;
  DisplayedPattern shown = Shown(1, "a.bmp");
  shown.PatternSize = {513, 512};
  shown.MarkedLines = {{{256, 256}}};
  SaveCurrentPatternData(saved, lines, shown, Identify111, kNo);
  // The centre of 513 pixels is 256.5, so x = 256 lies at -0.5 pixel. Halving the width as an
  // integer would give 0 here.
  EXPECT_DOUBLE_EQ(lines.Lines(1)[0].Points[0][0], -0.5 * 0.048);
}

TEST(SaveData, OverwriteMovesTheRecordToTheEndAndDeclineKeepsIt) {
  std::vector<CurrentPattern> saved;
  SavedLineTable lines;
  SaveCurrentPatternData(saved, lines, Shown(2, "b.bmp"), Identify111, kNo);
  SaveCurrentPatternData(saved, lines, Shown(1, "a.bmp"), Identify111, kNo);
  int asked = 0;
  DisplayedPattern changed = Shown(2, "b.bmp");
  changed.EulerAngles = {11, 21, 31};
  // With one line fewer, the line count tells the old entry (2) from the new one (1), as the angle
  // does for the record.
  changed.MarkedLines.pop_back();
  EXPECT_EQ(SaveCurrentPatternData(saved, lines, changed, Identify111,
                                   [&] {
                                     ++asked;
                                     return false;
                                   }),
            SaveOutcome::Declined);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].CpPatternNumber, 2);
  EXPECT_EQ(saved[0].CpEulerAngle1, 10);
  EXPECT_EQ(lines.SavedLineCount(2), 2);

  // The records start in the order 2, 1. Replacing drops the old record of pattern 2 and appends
  // the new one, giving 1, 2, so a position in the vector must not be kept across a save.
  EXPECT_EQ(SaveCurrentPatternData(saved, lines, changed, Identify111, kYes), SaveOutcome::Saved);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].CpPatternNumber, 1);
  EXPECT_EQ(saved[1].CpPatternNumber, 2);
  EXPECT_EQ(saved[1].CpEulerAngle1, 11);
  EXPECT_EQ(lines.SavedLineCount(2), 1);
}

TEST(SaveData, AFailurePartWayKeepsTheOldRecordAndLines) {
  std::vector<CurrentPattern> saved;
  SavedLineTable lines;
  SaveCurrentPatternData(saved, lines, Shown(4, "d.bmp"), Identify111, kNo);
  const std::vector<CurrentPattern> savedBefore = saved;
  const SavedLineTable linesBefore = lines;
  DisplayedPattern again = Shown(4, "d.bmp");
  // Makes the new record differ from the stored one, so that a replacement made before the failure
  // would show in the comparison.
  again.CameraLength = 30;
  // Throws at the curved line, the first with a cone. The overwrite is answered with kYes, so only
  // the failure can be what keeps the old data.
  const LineIdentifier missingList = [](const ConeVector&) -> std::optional<std::array<std::int32_t, 3>> {
    throw std::runtime_error("List.HKL is missing");
  };
  EXPECT_THROW(SaveCurrentPatternData(saved, lines, again, missingList, kYes), std::runtime_error);
  EXPECT_EQ(saved, savedBefore);
  EXPECT_EQ(lines, linesBefore);

  DisplayedPattern tooMany = Shown(4, "d.bmp");
  // The two fixture lines stay and 31 one-point lines are added, 33 in all, which is refused as a
  // whole rather than cut short.
  tooMany.MarkedLines.resize(33, {{1, 1}});
  EXPECT_THROW(SaveCurrentPatternData(saved, lines, tooMany, Identify111, kYes), WorkspaceError);
  DisplayedPattern badIndex = Shown(11, "k.bmp");
  EXPECT_THROW(SaveCurrentPatternData(saved, lines, badIndex, Identify111, kYes), WorkspaceError);
  EXPECT_EQ(saved, savedBefore);
  EXPECT_EQ(lines, linesBefore);
}

TEST(SaveData, NoLinesGivesARecordWithoutLines) {
  std::vector<CurrentPattern> saved;
  SavedLineTable lines;
  // Pattern 5 has lines but no record, so no question arises; the save must still replace the
  // entry, or these lines would outlive it.
  lines.Lines(5) = {SavedLine{}};  // left from an earlier pattern list
  DisplayedPattern shown = Shown(5, "e.bmp");
  shown.MarkedLines.clear();
  SaveCurrentPatternData(saved, lines, shown, Identify111, kNo);
  EXPECT_EQ(saved.at(0).CpNumberOfLines, 0);
  EXPECT_EQ(lines.SavedLineCount(5), 0);
}

TEST(RestorePattern, GivesBackGeometryAndDiskPositions) {
  std::vector<CurrentPattern> saved;
  SavedLineTable lines;
  DisplayedPattern shown = Shown(2, "b.bmp");
  // An odd width and a different height expose swapped sides or integer halving. The centre is
  // (256.5, 300), so the point (100, 120) is stored as (-7.512, -8.64) and comes back as -7.512 /
  // 0.048 + 256.5 = 100.
  shown.PatternSize = {513, 600};
  SaveCurrentPatternData(saved, lines, shown, Identify111, kNo);
  EXPECT_FALSE(RestorePatternData(saved, lines, "B.bmp", 0.048).has_value());  // case-sensitive
  const std::optional<RestoredPattern> back = RestorePatternData(saved, lines, "b.bmp", 0.048);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->PatternSize, (std::array<std::int32_t, 2>{513, 600}));
  EXPECT_EQ(back->EulerAngles, shown.EulerAngles);
  EXPECT_EQ(back->CameraLength, shown.CameraLength);
  ASSERT_EQ(back->MarkedLines.size(), shown.MarkedLines.size());
  for (size_t i = 0; i < shown.MarkedLines.size(); ++i) {
    ASSERT_EQ(back->MarkedLines[i].size(), shown.MarkedLines[i].size());
    for (size_t j = 0; j < shown.MarkedLines[i].size(); ++j) {
      // Scaling by the pixel size and back can leave rounding errors, hence a tolerance where the
      // geometry above is compared exactly.
      EXPECT_NEAR(back->MarkedLines[i][j].X, shown.MarkedLines[i][j].X, 1e-9);
      EXPECT_NEAR(back->MarkedLines[i][j].Y, shown.MarkedLines[i][j].Y, 1e-9);
    }
  }
  // Getting pixels back means dividing by the pixel size, so zero is refused with an exception,
  // unlike an unknown file name, which gives an empty result.
  EXPECT_THROW(RestorePatternData(saved, lines, "b.bmp", 0.0), WorkspaceError);
}

}  // namespace
}  // namespace mirvo
