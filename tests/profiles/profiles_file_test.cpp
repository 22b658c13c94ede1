// Profile files: the writer against a golden file, the load's working copy and its round trip,
// reading one reference block, the rewrite after deletions, refused files and the file name.
#include "profiles/profiles_file.h"

#include "common/text_item_reader.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace mirvo::profiles {
namespace {

namespace fs = std::filesystem;
using mirvo::test::ReadFile;
using mirvo::test::TempFolderTest;
using mirvo::test::TestData;
using mirvo::test::WriteFile;

// The profile values of the golden file's three points.
Profile GoldenValues(int k) {
  Profile p;
  for (int j = 0; j < kProfileLength; ++j) {
    if (k == 0)
      p[j] = static_cast<float>(17 + j % 167 + (j % 4 == 1 ? 0.5 : 0));
    else if (k == 1)
      p[j] = static_cast<float>(183 - j % 167);
    else
      p[j] = static_cast<float>(17 + (j * 7) % 167);
  }
  return p;
}

std::vector<std::vector<SavedProfilePoint>> GoldenLines() {
  return {{{100, 20, GoldenValues(0)}, {0, 3.5f, GoldenValues(1)}}, {{-12.25f, 511.75f, GoldenValues(2)}}};
}

TEST(ProfilesFileText, WritesTheGoldenFileByteForByte) {
  EXPECT_EQ(ProfilesFileText(GoldenLines()), ReadFile(TestData("profiles_two_lines.txt")));
}

TEST(ProfilesFileText, NoLinesGiveTheThreeHeaderRecordsOnly) {
  EXPECT_EQ(ProfilesFileText({}), "Number of conics :\r\n 0 \r\n \r\n");
  const ProfilesFileContent empty = ParseProfilesText(ProfilesFileText({}), "empty");
  EXPECT_TRUE(empty.Conics.empty());
}

// The text with every line that holds a single blank emptied, as a copy writes it.
std::string WithEmptyBlankLines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    const std::string line = text.substr(start, end - start);
    out += (line == " " ? "" : line) + "\r\n";
    start = end + 2;
  }
  return out;
}

TEST(ProfilesFileContent, LoadingASavedFileGivesItsPointsAndAWorkingCopyOfTheSameRecords) {
  const std::string saved = ProfilesFileText(GoldenLines());
  const ProfilesFileContent content = ParseProfilesText(saved, "golden");
  ASSERT_EQ(content.Conics.size(), 2u);
  ASSERT_EQ(content.Conics[0].Discs.size(), 2u);
  ASSERT_EQ(content.Conics[1].Discs.size(), 1u);
  const auto lines = ProfileLinesOf(content);
  EXPECT_EQ(lines[0][0], (PointF{100, 20}));
  EXPECT_EQ(lines[0][1], (PointF{0, 3.5f}));
  EXPECT_EQ(lines[1][0], (PointF{-12.25f, 511.75f}));
  for (int j = 0; j < kProfileLength; ++j) EXPECT_EQ(content.Conics[1].Discs[0].Values[j], GoldenValues(2)[j]);

  const std::string working = WorkingCopyText(content);
  EXPECT_EQ(working, WithEmptyBlankLines(saved));
  // The copy reads back the same and copies to itself.
  EXPECT_EQ(WorkingCopyText(ParseProfilesText(working, "working")), working);
}

// A file of four conics whose profile values name their block: 1000 n + 10 k + (j mod 7).
std::string NumberedFile(const std::vector<int>& discs) {
  std::vector<std::vector<SavedProfilePoint>> lines;
  for (std::size_t n = 0; n < discs.size(); ++n) {
    auto& line = lines.emplace_back();
    for (int k = 1; k <= discs[n]; ++k) {
      SavedProfilePoint p{static_cast<float>(10 * (n + 1)), static_cast<float>(k), {}};
      for (int j = 0; j < kProfileLength; ++j) p.Values[j] = static_cast<float>(1000 * (n + 1) + 10 * k + j % 7);
      line.push_back(p);
    }
  }
  return ProfilesFileText(lines);
}

class ProfilesFileFolder : public TempFolderTest {};

TEST_F(ProfilesFileFolder, AReferenceProfileIsReadFromExactlyItsBlock) {
  WriteFile("FileWithProfiles.txt", WorkingCopyText(ParseProfilesText(NumberedFile({5, 4, 2, 3}), "numbered")));
  struct Case {
    int conic, disc;
  };
  for (const Case c : {Case{2, 3}, Case{1, 1}, Case{1, 5}, Case{4, 3}}) {
    const auto reference = ReadReferenceProfile("FileWithProfiles.txt", c.conic, c.disc);
    ASSERT_TRUE(reference.has_value()) << c.conic << "/" << c.disc;
    for (int j = 0; j < kProfileLength; ++j) ASSERT_EQ((*reference)[j], 1000 * c.conic + 10 * c.disc + j % 7);
  }
  // Blocks the file does not hold.
  EXPECT_FALSE(ReadReferenceProfile("FileWithProfiles.txt", 5, 1).has_value());
  EXPECT_FALSE(ReadReferenceProfile("FileWithProfiles.txt", 2, 5).has_value());
  EXPECT_FALSE(ReadReferenceProfile("FileWithProfiles.txt", 0, 1).has_value());
  EXPECT_FALSE(ReadReferenceProfile("missing.txt", 1, 1).has_value());
  // A file cut inside the block.
  const std::string text = ReadFile("FileWithProfiles.txt");
  WriteFile("cut.txt", text.substr(0, text.size() - 300));
  EXPECT_FALSE(ReadReferenceProfile("cut.txt", 4, 3).has_value());
  EXPECT_TRUE(ReadReferenceProfile("cut.txt", 4, 2).has_value());
}

struct RewriteCase {
  const char* name;
  std::vector<int> discs;  // per conic of the working file
  bool wholeLine;
  int line, point;
  // The blocks left, as (former conic, former disc) in order, per conic.
  std::vector<std::vector<std::pair<int, int>>> left;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << c.name; }

class Rewrite : public TempFolderTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(Rewrite, LeavesTheRemainingBlocksInTheOrderOfTheMarkedLinesRenumbered) {
  const RewriteCase& c = GetParam();
  WriteFile("FileWithProfiles.txt", WorkingCopyText(ParseProfilesText(NumberedFile(c.discs), "numbered")));
  RewriteProfilesFile("FileWithProfiles.txt", "tmpProfils.txt", c.wholeLine, c.line, c.point);
  EXPECT_FALSE(fs::exists("tmpProfils.txt"));

  const std::string text = ReadFile("FileWithProfiles.txt");
  const ProfilesFileContent after = ParseProfilesText(text, "rewritten");
  ASSERT_EQ(after.Conics.size(), c.left.size());
  for (std::size_t n = 0; n < c.left.size(); ++n) {
    ASSERT_EQ(after.Conics[n].Discs.size(), c.left[n].size()) << "conic " << n + 1;
    for (std::size_t k = 0; k < c.left[n].size(); ++k) {
      const auto [conic, disc] = c.left[n][k];
      const ProfileDisc& d = after.Conics[n].Discs[k];
      EXPECT_EQ(d.X, 10 * conic);
      EXPECT_EQ(d.Y, disc);
      EXPECT_EQ(d.Values[200], 1000 * conic + 10 * disc + 200 % 7);
      EXPECT_EQ(d.Header, "Disk no       " + std::string(" ") + std::to_string(k + 1) + " ");
    }
    EXPECT_EQ(after.Conics[n].Header, "Conic no       " + std::to_string(n + 1) + " ");
  }
  // Each reference block can be found again by the popup's reader.
  const auto [conic, disc] = c.left.back().back();
  const auto last = ReadReferenceProfile("FileWithProfiles.txt", static_cast<int>(c.left.size()),
                                         static_cast<int>(c.left.back().size()));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ((*last)[3], 1000 * conic + 10 * disc + 3);
}

INSTANTIATE_TEST_SUITE_P(
    Deletions, Rewrite,
    ::testing::Values(
        RewriteCase{"Line2Of4", {2, 3, 1, 2}, true, 2, 0, {{{1, 1}, {1, 2}}, {{4, 1}, {4, 2}}, {{3, 1}}}},
        RewriteCase{"LastLineOf4", {2, 3, 1, 2}, true, 4, 0, {{{1, 1}, {1, 2}}, {{2, 1}, {2, 2}, {2, 3}}, {{3, 1}}}},
        RewriteCase{
            "Point2Of5", {5, 4}, false, 1, 2, {{{1, 1}, {1, 3}, {1, 4}, {1, 5}}, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}}},
        RewriteCase{
            "LastPointOfLastLine", {4, 4}, false, 2, 4, {{{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {{2, 1}, {2, 2}, {2, 3}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfilesFileFolder, ARewriteNamingNoBlockChangesNothing) {
  const std::string before = WorkingCopyText(ParseProfilesText(NumberedFile({4, 4}), "numbered"));
  WriteFile("FileWithProfiles.txt", before);
  EXPECT_THROW(RewriteProfilesFile("FileWithProfiles.txt", "tmpProfils.txt", true, 3, 0), ProfilesFileError);
  EXPECT_THROW(RewriteProfilesFile("FileWithProfiles.txt", "tmpProfils.txt", false, 1, 5), ProfilesFileError);
  EXPECT_EQ(ReadFile("FileWithProfiles.txt"), before);
  EXPECT_FALSE(fs::exists("tmpProfils.txt"));
  EXPECT_THROW(RewriteProfilesFile("absent.txt", "tmpProfils.txt", true, 1, 0), ProfilesFileError);
}

// A valid file's text with one record (1-based line) replaced.
std::string WithLine(std::string text, int line, const std::string& replacement) {
  std::size_t start = 0;
  for (int i = 1; i < line; ++i) start = text.find("\r\n", start) + 2;
  const std::size_t end = text.find("\r\n", start);
  return text.replace(start, end - start, replacement);
}

struct RefusedCase {
  const char* name;
  std::string text;
  const char* reason;  // a part of the message
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> RefusedFiles() {
  const std::string good = NumberedFile({2, 1});
  // Line numbers: 1-3 header; conic 1 header 4-7, disc 1 from 8 (header), 9 (x y), 10-210.
  return {
      {"ThirtyThreeConics", WithLine(good, 2, " 33 "), "number of conics"},
      {"SixtyFiveDiscs", WithLine(good, 7, " 65 "), "number of discs"},
      {"NoDiscs", WithLine(good, 7, " 0 "), "number of discs"},
      {"NegativeConics", WithLine(good, 2, "-1 "), "number of conics"},
      {"FractionalDiscCount", WithLine(good, 7, " 1.5 "), "whole number"},
      {"TextForTheConicCount", WithLine(good, 2, "two"), "not a number"},
      {"TruncatedInsideAProfile", good.substr(0, good.size() - 40), "ends early"},
      // The last value " 2014 " cut to " 201" still reads as a number; its line end is gone.
      {"CutInsideTheLastValue", good.substr(0, good.size() - 4), "may be truncated"},
      {"TruncatedBeforeTheLastDisc", good.substr(0, good.rfind("Disc no")), "ends early"},
      {"NonNumericProfileValue", WithLine(good, 50, " 1x7 "), "profile value"},
      {"EmptyProfileValue", WithLine(good, 50, ""), "profile value"},
      {"NonNumericCoordinate", WithLine(good, 9, "1.0000000E+02 abc"), "coordinate"},
      {"CoordinateBeyondSinglePrecision", WithLine(good, 9, "1.0E+39 2.0E+01"), "coordinate"},
      {"Empty", "", "ends early"},
  };
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, AFileOutsideTheFormatIsRefusedWithItsReason) {
  try {
    ParseProfilesText(GetParam().text, "bad.txt");
    FAIL() << "accepted";
  } catch (const ProfilesFileError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("bad.txt"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Refused, ::testing::ValuesIn(RefusedFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfilesFileContent, CopiesWithEmptyLinesAndCommasReadAlike) {
  const std::string good = NumberedFile({1});
  const ProfilesFileContent a = ParseProfilesText(good, "a");
  const ProfilesFileContent b = ParseProfilesText(WithLine(WithLine(good, 3, ""), 9, "1.0E+01,1.0E+00"), "b");
  EXPECT_EQ(ProfileLinesOf(a), ProfileLinesOf(b));
  EXPECT_EQ(a.Conics[0].Discs[0].Values, b.Conics[0].Discs[0].Values);
}

// A text record in double quotes may hold a comma or begin with blanks; the load takes it as one
// item, and so must every reader of the working copy: the popup's reference profiles and the
// rewrite after a deletion.
struct QuotedCase {
  const char* name;
  int line;  // of NumberedFile({2, 1}): 1 title, 4 a conic's blank, 6 its count header, 8 a disc header
  const char* text;
  const char* read;  // the item as the load reads it
};

void PrintTo(const QuotedCase& c, std::ostream* os) { *os << c.name; }

class QuotedTexts : public TempFolderTest, public ::testing::WithParamInterface<QuotedCase> {};

TEST_P(QuotedTexts, AreCopiedSoThatTheyReadBackAsOneItem) {
  const QuotedCase& c = GetParam();
  const ProfilesFileContent loaded = ParseProfilesText(WithLine(NumberedFile({2, 1}), c.line, c.text), "quoted");
  const std::string texts[] = {loaded.Title, loaded.Conics[0].Blank, loaded.Conics[0].CountHeader,
                               loaded.Conics[0].Discs[0].Header};
  EXPECT_NE(std::find(std::begin(texts), std::end(texts), std::string(c.read)), std::end(texts));

  const std::string working = WorkingCopyText(loaded);
  const ProfilesFileContent copy = ParseProfilesText(working, "working");
  EXPECT_EQ(copy.Title, loaded.Title);
  EXPECT_EQ(copy.Conics[0].Blank, loaded.Conics[0].Blank);
  EXPECT_EQ(copy.Conics[0].CountHeader, loaded.Conics[0].CountHeader);
  EXPECT_EQ(copy.Conics[0].Discs[0].Header, loaded.Conics[0].Discs[0].Header);
  EXPECT_EQ(WorkingCopyText(copy), working);

  WriteFile("FileWithProfiles.txt", working);
  for (const auto& [n, k] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}}) {
    const auto reference = ReadReferenceProfile("FileWithProfiles.txt", n, k);
    ASSERT_TRUE(reference.has_value()) << n << ", " << k;
    EXPECT_EQ(*reference, loaded.Conics[n - 1].Discs[k - 1].Values) << n << ", " << k;
  }
  RewriteProfilesFile("FileWithProfiles.txt", "tmpProfils.txt", true, 1, 0);
  const ProfilesFileContent rewritten = ReadProfilesFile("FileWithProfiles.txt");
  ASSERT_EQ(rewritten.Conics.size(), 1u);
  EXPECT_EQ(rewritten.Title, loaded.Title);
  EXPECT_EQ(rewritten.Conics[0].Discs[0].Values, loaded.Conics[1].Discs[0].Values);
}

INSTANTIATE_TEST_SUITE_P(
    Records, QuotedTexts,
    ::testing::Values(QuotedCase{"TitleWithAComma", 1, "\"Number of conics, profiles\"", "Number of conics, profiles"},
                      QuotedCase{"BlankInQuotes", 4, "\" \"", " "},
                      QuotedCase{"CountHeaderAfterBlanks", 6, "\"  Number of discs :\"", "  Number of discs :"},
                      QuotedCase{"DiscHeaderWithAComma", 8, "\"Disc no, 1\"", "Disc no, 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// A position or value that rounds to the largest single is copied as that single, whose texts
// read a little above it (3.4028235E+38): the copy must read back all the same.
TEST_F(ProfilesFileFolder, TheLargestSingleIsCopiedReadably) {
  std::string file = WithLine(NumberedFile({4}), 9, "3.40282340E+38 -3.4028235E+38");
  file = WithLine(file, 10, " 340282350000000000000000000000000000000 ");
  const ProfilesFileContent loaded = ParseProfilesText(file, "largest");
  EXPECT_EQ(ProfileLinesOf(loaded)[0][0],
            (PointF{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}));
  const std::string working = WorkingCopyText(loaded);
  EXPECT_EQ(WorkingCopyText(ParseProfilesText(working, "working")), working);
  WriteFile("FileWithProfiles.txt", working);
  const auto reference = ReadReferenceProfile("FileWithProfiles.txt", 1, 1);
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ((*reference)[0], std::numeric_limits<float>::max());
  RewriteProfilesFile("FileWithProfiles.txt", "tmpProfils.txt", false, 1, 2);
  const ProfilesFileContent rewritten = ReadProfilesFile("FileWithProfiles.txt");
  ASSERT_EQ(rewritten.Conics[0].Discs.size(), 3u);
  EXPECT_EQ(static_cast<float>(rewritten.Conics[0].Discs[0].X), std::numeric_limits<float>::max());
}

struct NameCase {
  const char* folder;
  const char* pattern;
  const char* file;
};

TEST(ProfilesFileName, IsThePatternNameWithoutItsExtensionInThePatternFolder) {
  for (const NameCase c :
       {NameCase{"data", "Pat_01.bmp", "data/Pat_01_Profiles.txt"},
        NameCase{"/home/u/pat", "a.b", "/home/u/pat/a_Profiles.txt"}, NameCase{"data", "ab", "data/ab_Profiles.txt"},
        NameCase{"", "x.bmp", "x_Profiles.txt"}, NameCase{"  data", "Pat 2.bmp", "data/Pat 2_Profiles.txt"},
        NameCase{"data", "v1.2.bmp", "data/v1.2_Profiles.txt"}})
    EXPECT_EQ(ProfilesFileName(c.folder, c.pattern), c.file) << c.pattern;
}

// A profile file named by the user that is a named pipe, a link to a device, a folder or longer
// than any profile file: refused at once, naming the file and the reason.
class SpecialProfileFiles : public TempFolderTest, public ::testing::WithParamInterface<mirvo::test::SpecialFile> {};

TEST_P(SpecialProfileFiles, AreRefusedUnread) {
  mirvo::test::ExpectRefusedUnread(
      {"ProfilesFile", "profiles.txt", kMaxProfilesFileBytes,
       [] { return mirvo::test::FailureOf<ProfilesFileError>([] { ReadProfilesFile("profiles.txt"); }); }},
      GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialProfileFiles, ::testing::ValuesIn(mirvo::test::kSpecialFiles),
                         mirvo::test::KindName);

// The working file that is a named pipe, a link to a device or a folder gives no reference
// profile, at once; nor one longer than any profile file, though its first block is whole.
class SpecialWorkingFiles : public TempFolderTest, public ::testing::WithParamInterface<mirvo::test::SpecialFile> {};

TEST_P(SpecialWorkingFiles, GiveNoReferenceProfile) {
  if (GetParam() == mirvo::test::SpecialFile::Oversized) {
    WriteFile("FileWithProfiles.txt", WorkingCopyText(ParseProfilesText(NumberedFile({1}), "numbered")));
    ASSERT_TRUE(ReadReferenceProfile("FileWithProfiles.txt", 1, 1).has_value());
    fs::resize_file("FileWithProfiles.txt", kMaxProfilesFileBytes + 1);  // zeros after the block
  } else {
    mirvo::test::MakeSpecialFile("FileWithProfiles.txt", GetParam(), kMaxProfilesFileBytes);
  }
  EXPECT_FALSE(ReadReferenceProfile("FileWithProfiles.txt", 1, 1).has_value());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialWorkingFiles, ::testing::ValuesIn(mirvo::test::kSpecialFiles),
                         mirvo::test::KindName);

}  // namespace
}  // namespace mirvo::profiles
