// Project file: golden text, byte-identical round trip, versions, refused files, refused saves.
#include "workspace/project_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "common/exchange_files.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"
#include "tests/workspace/project_fixtures.h"
#include "workspace/pattern_record.h"

namespace mirvo {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RichProject;
using test::StartValuesProject;
using test::TestData;
using test::WriteFile;

// Compared as a whole message text below, so the blank after the last full stop is part of what
// the reader must give.
const char* kEarlierWarning =
    "This project was created by an earlier version of MirvoCalc.\r\nVerify: Settings/Unit cell. ";
// Whole text of the refusal of a newer version. The version table uses it as a prefix, while
// NewerVersionMessageHasItsTitle compares the complete message.
const char* kNewerError = "Error: This project was created by a newer version of MirvoCalc.";

// Splits at CR LF and keeps empty lines, so an index here plus 1 is the line number a message
// gives. Text after the last CR LF is dropped: "a\r\nb" gives just "a". Join(Lines(text))
// therefore equals text exactly when text is empty or ends with CR LF, which the round trip test
// uses as a check.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The step of 2 passes over both characters of the line end; a second CR LF found right there
  // gives an empty line.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Puts CR LF after every line, the last one included, as the writer does. No lines give an empty
// text.
std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Index of the line Offset lines after the Occurrence-th line equal to Label.
size_t Find(const std::vector<std::string>& lines, const std::string& label, int offset, int occurrence = 0) {
  // The && makes the count go down at matching lines alone, so occurrence 0 is the first match and
  // 1 the second. The offset is added without a range check; a caller must choose one that stays
  // inside the file.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == label && occurrence-- == 0) return i + offset;
  // A label that is missing fails the test but does not stop it: the caller goes on with index 0,
  // so later failures in the same test may just follow from this one.
  ADD_FAILURE() << "no line " << label;
  return 0;
}

// Returns a copy of the text in which one whole line is exchanged and the number of lines stays
// the same. Line numbers looked up in the original therefore hold for the edited text too.
std::string Replaced(const std::string& text, const std::string& label, int offset, const std::string& line,
                     int occurrence = 0) {
  std::vector<std::string> lines = Lines(text);
  lines[Find(lines, label, offset, occurrence)] = line;
  return Join(lines);
}

// The tolerance is relative for values above 1 and absolute below: with 1e-7, an expected 250 may
// be off by 2.5e-5, and an expected 0.25 by 1e-7. This keeps an expected zero from asking for an
// exact match.
void ExpectNearRelative(double actual, double expected, double relative, const std::string& what) {
  EXPECT_NEAR(actual, expected, relative * std::max(1.0, std::fabs(expected))) << what;
}

// Names of everything in the folder, to show that a save left no other file behind. They are
// sorted because a directory_iterator gives its entries in no particular order.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Fixture for the tests that touch the disk. They write under relative names and then look into
// Folder(), so they depend on that folder being the current one while the test runs.
class ProjectFileTest : public test::TempFolderTest {};

// Compares the writer with a stored text, so a change that reader and writer share, which a round
// trip would not notice, shows up here. The 58 lines are the 47 common ones, 7 for one element
// group and 4 atom lines, with no pattern block.
TEST(ProjectFile, StartValuesGiveTheHandBuiltGoldenText) {
  const std::string expected = ReadFile(TestData("project_start_values_one_element.mcpr"));
  const std::string text = ProjectFileText(StartValuesProject());
  EXPECT_EQ(Lines(text).size(), 58u);
  EXPECT_EQ(text, expected);
}

// Takes the same golden text through the file functions: the write must give the same bytes as
// ProjectFileText, and the read must give back a project that writes the same text.
TEST_F(ProjectFileTest, ProjectWithoutPatternsIsWrittenAndReopens) {
  WriteProjectFile("start.mcpr", StartValuesProject());
  EXPECT_EQ(ReadFile("start.mcpr"), ReadFile(TestData("project_start_values_one_element.mcpr")));
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"start.mcpr"});  // no temporary left

  const ProjectReadResult read = ReadProjectFile("start.mcpr");
  ASSERT_TRUE(read.Ok);
  EXPECT_TRUE(read.Messages.empty());
  EXPECT_TRUE(read.Data.SavedPatterns.empty());
  // Entry 0 of PatternList is the folder and the names of the patterns follow it. Without saved
  // patterns the folder is the sole entry, and it is the absolute folder of the file that was
  // read.
  EXPECT_EQ(read.Data.PatternList, std::vector<std::string>{fs::absolute(Folder()).string()});
  EXPECT_TRUE(read.Data.BeepOn);
  // The compliance is the inverse of the stored stiffness (start values of the program state).
  EXPECT_NEAR(read.Data.ComplianceTensor[0][0], 7.669734560490863e-06, 1e-18);
  // The tolerance of 1e-18 is about 1e-13 to 5e-13 of these values, so the inverse has to be right
  // to some twelve digits. The third value checked, 1.2562814070351759e-05, is 1/79600.
  EXPECT_NEAR(read.Data.ComplianceTensor[0][1], -2.134187008136588e-06, 1e-18);
  EXPECT_NEAR(read.Data.ComplianceTensor[3][3], 1.2562814070351759e-05, 1e-18);
  // The folder is written into the text and the reader sets its own, so the start values must take
  // over the list that was read before the two texts can be equal.
  EXPECT_EQ(ProjectFileText(read.Data), ProjectFileText([&] {
              Project p = StartValuesProject();
              p.PatternList = read.Data.PatternList;
              return p;
            }()));
}

// Writes, reads and writes again; equal bytes show that no value loses digits or changes its place
// on the way. The single values are compared afterwards, because equal texts alone would not
// notice a field that the reader puts in the wrong member and the writer takes from there.
TEST_F(ProjectFileTest, RichProjectRoundTripIsByteIdentical) {
  // The folder given is the one the file is saved in. The reader puts the file's own folder into
  // entry 0, so with another folder the second file would differ in its folder line.
  const Project rich = RichProject(fs::absolute(Folder()).string());
  WriteProjectFile("rich.mcpr", rich);
  const std::string first = ReadFile("rich.mcpr");
  // 47 common lines, element groups of 7 + 2, 7 + 1 and 7 + 3 lines, pattern 2 with two lines of
  // three points (25 + 2 * (2 + 3)) and pattern 1 without lines (25).
  const std::vector<std::string> lines = Lines(first);
  // The sum is 134 lines, the number that the truncation test also arrives at by counting line
  // ends.
  EXPECT_EQ(lines.size(), 47u + 27u + 35u + 25u);
  EXPECT_EQ(Join(lines), first);  // every line ends with CR LF, nothing follows the last
  const std::string lineA = lines[Find(lines, "Odds and ends : ", 1)];
  // These are MaxDetectedLines 100, GerigKlein -1 and IndexingStrategy 3. The 3 has a blank where
  // the -1 has its sign, so the blanks belong to the layout and are compared too.
  EXPECT_EQ(lineA, std::string(14, ' ') + "100" + std::string(11, ' ') + "-1 " + std::string(11, ' ') + " 3 ");
  EXPECT_EQ(lines[Find(lines, "Number of lines : ", 3)], "  -1  1  -1");

  const ProjectReadResult read = ReadProjectFile("rich.mcpr");
  // On success there is no message to show, so the text is taken from Messages[0] after a check
  // that the list is not empty.
  ASSERT_TRUE(read.Ok) << (read.Messages.empty() ? "" : read.Messages[0].Text);
  EXPECT_TRUE(read.Messages.empty());
  WriteProjectFile("again.mcpr", read.Data);
  EXPECT_EQ(ReadFile("again.mcpr"), first);

  const Project& got = read.Data;
  // The tolerances follow the digits in the file. The lattice and the pattern records are written
  // with about 15 digits and compared to 1e-14; atoms, occupancies and stiffness carry about 8
  // digits and are compared to 1e-7.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) ExpectNearRelative(got.LatticeBasis[i][j], rich.LatticeBasis[i][j], 1e-14, "lattice");
  EXPECT_EQ(got.ElementCount, 3);
  EXPECT_EQ(got.ElementNumbers, rich.ElementNumbers);
  EXPECT_EQ(got.AtomCount, rich.AtomCount);
  // The atom counts were compared just before, so the loop may take its bounds from the project
  // that was written.
  for (int e = 0; e < 3; ++e)
    for (int t = 0; t < rich.AtomCount[e]; ++t) {
      for (int k = 0; k < 3; ++k) ExpectNearRelative(got.AtomXYZ[e][t][k], rich.AtomXYZ[e][t][k], 1e-7, "atom");
      ExpectNearRelative(got.Occupancy[e][t], rich.Occupancy[e][t], 1e-7, "occupancy");
    }
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      ExpectNearRelative(got.StiffnessTensor[i][j], rich.StiffnessTensor[i][j], 1e-7, "stiffness");
  EXPECT_EQ(got.LaueGroup, 11);
  EXPECT_EQ(got.MaxMillerIndex, 999);
  EXPECT_FLOAT_EQ(got.MinIntensityRatio, 0.000001f);
  EXPECT_EQ(got.NumberOfReflections, 256);
  EXPECT_DOUBLE_EQ(got.PixelSize, 0.0125);
  EXPECT_EQ(got.MaxDetectedLines, 100);
  EXPECT_EQ(got.GerigKlein, -1);
  EXPECT_EQ(got.IndexingStrategy, 3);
  EXPECT_FLOAT_EQ(got.IndexingP1, 0.1f);  // 0.1 itself is not raised
  EXPECT_FLOAT_EQ(got.IndexingP2, 10.0f);
  EXPECT_EQ(got.DiskSize, 5);
  EXPECT_EQ(got.ColorDetected, 16777215);
  EXPECT_EQ(got.ColorSimulated, 0);
  EXPECT_EQ(got.ColorMarking, 65280);
  EXPECT_FALSE(got.BeepOn);

  // Records are renumbered 1 ... N in file order and their lines filed under the new numbers.
  ASSERT_EQ(got.SavedPatterns.size(), 2u);
  // The names follow the order of the blocks in the file. "second.bmp" had number 2 but is written
  // first, so it comes directly after the folder.
  EXPECT_EQ(got.PatternList, (std::vector<std::string>{rich.PatternList[0], "second.bmp", "first pattern.bmp"}));
  for (int m = 0; m < 2; ++m) {
    const CurrentPattern& r = got.SavedPatterns[m];
    const CurrentPattern& w = rich.SavedPatterns[m];
    EXPECT_EQ(r.CpFileName, w.CpFileName);
    // The number in the written record is not kept: the record at index m gets m + 1, so
    // "second.bmp" goes from 2 to 1 and "first pattern.bmp" from 1 to 2.
    EXPECT_EQ(r.CpPatternNumber, m + 1);
    EXPECT_EQ(r.CpNumberOfLines, w.CpNumberOfLines);
    // Pairs of read and written value, so that one loop can compare all of them with the same
    // tolerance.
    const double values[][2] = {{r.CpPatternSize1, w.CpPatternSize1},
                                {r.CpPatternSize2, w.CpPatternSize2},
                                {r.CpPatternCenter1, w.CpPatternCenter1},
                                {r.CpPatternCenter2, w.CpPatternCenter2},
                                {r.CpEulerAngle1, w.CpEulerAngle1},
                                {r.CpEulerAngle2, w.CpEulerAngle2},
                                {r.CpEulerAngle3, w.CpEulerAngle3},
                                {r.CpNormal1, w.CpNormal1},
                                {r.CpNormal2, w.CpNormal2},
                                {r.CpNormal3, w.CpNormal3},
                                {r.CpWavelength, w.CpWavelength},
                                {r.CpCameraLength, w.CpCameraLength}};
    for (const auto& v : values) ExpectNearRelative(v[0], v[1], 1e-14, "record");
  }
  // The lines move with their record: what was filed under 2 when written is found under 1 after
  // reading, because that block stands first in the file.
  const std::vector<SavedLine>& lines1 = got.SavedLineData.Lines(1);
  const std::vector<SavedLine>& written = rich.SavedLineData.Lines(2);
  // Fatal on a difference, since the loop below indexes both lists with the size of the written
  // one.
  ASSERT_EQ(lines1.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(lines1[i].Hkl, written[i].Hkl);
    ASSERT_EQ(lines1[i].Points.size(), written[i].Points.size());
    for (size_t j = 0; j < written[i].Points.size(); ++j)
      for (int k = 0; k < 2; ++k) ExpectNearRelative(lines1[i].Points[j][k], written[i].Points[j][k], 1e-14, "point");
  }
  // Number 2 now belongs to "first pattern.bmp", which was saved without lines. Lines left under
  // the old number would show here.
  EXPECT_TRUE(got.SavedLineData.Lines(2).empty());
}

// A project may be moved together with its pictures: entry 0 of the list is the folder the file
// was found in, and the folder written inside the file has no effect on it.
TEST(ProjectFile, StoredFolderIsIgnoredOnReading) {
  const fs::path stored = TestData("project_rich_elsewhere.mcpr");
  const ProjectReadResult read = ReadProjectFile(stored.string());
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(read.Data.PatternList.front(), fs::absolute(stored).parent_path().string());
  EXPECT_EQ(read.Data.SavedPatterns.size(), 2u);
}

// ---- versions ----

struct VersionCase {
  // Becomes the last part of the test's name through the generator at the end of the table.
  // GoogleTest takes letters, digits and underscores there and needs a different name for each
  // case of a suite.
  const char* name;
  std::function<std::string(const std::string&)> edit;  // from the 1.2 text of the rich project
  // Whether the text is read at all. It is independent of the messages: an earlier version is read
  // and still gives a message.
  bool ok;
  // Looked at for texts that are read; a refused text gives one message in any case and sets this
  // to false.
  bool warning;
  float occupancy;  // of element 1, atom 2, when read
  // Beginning of the one message of a refused text; empty and not looked at when the text is read.
  const char* error;
};

// GoogleTest finds this function by the type of its argument and prints the name in failure
// messages, where it would otherwise print the bytes of the struct. The other case types below
// have one for the same reason.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

// Exchanges the second line, where the header stands; the first line stays as it is. The text must
// have at least two lines.
std::string WithHeader(const std::string& text, const std::string& header) {
  std::vector<std::string> lines = Lines(text);
  lines[1] = header;
  return Join(lines);
}

std::string VersionHeader(const std::string& version) {
  std::string header = kProjectHeaderLine;
  // Replaces four characters, the version and the blank before it, so callers pass " 0.8" and not
  // "0.8" to keep the width of the line. Four blanks leave the field empty, and "inf)" fills it
  // with a word.
  header.replace(57, 4, version);
  return header;
}

// The header of version 1.2 with another version text in place of "1.2".
std::string WithVersion(const std::string& version) {
  std::string header = kProjectHeaderLine;
  // Replaces just the three characters of the version, and the new text may be longer: "1.2000001"
  // makes the line six characters longer and moves what follows the version to the right.
  header.replace(58, 3, version);
  return header;
}

// The oldest layout: atom lines without the occupancy column.
std::string WithoutOccupancy(const std::string& text) {
  // Takes the last value off each atom line of a current text. The 24 blanks find the lines of an
  // element group, and the count of values then tells an atom line from others with the same
  // indentation, such as the number of atoms with its single value.
  std::vector<std::string> lines = Lines(text);
  for (std::string& line : lines) {
    if (line.compare(0, 24, std::string(24, ' ')) != 0) continue;
    std::istringstream values(line);
    std::string value;
    int count = 0;
    while (values >> value) ++count;
    // The last run of three blanks is the gap before the occupancy, and the line is cut from there
    // to its end. This needs at least three blanks before the last value and fewer than three
    // after it.
    if (count == 4) line.erase(line.rfind("   "));  // x, y, z, occupancy: an atom line
  }
  return Join(lines);
}

// Carries the case alone, with no folder: these tests read from texts in memory, and "p.mcpr" and
// "/data" are just names handed to the reader.
class ProjectVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ProjectVersions, ReadsOrRefusesByItsHeader) {
  const VersionCase& c = GetParam();
  // The writer gives a 1.2 text, and the case then edits it into the version under test. An old
  // layout is thus imitated from the present one and not taken from a stored file.
  const std::string text = c.edit(ProjectFileText(RichProject("/data")));
  const ProjectReadResult read = ReadProjectText(text, "p.mcpr", "/data");
  ASSERT_EQ(read.Ok, c.ok) << (read.Messages.empty() ? "" : read.Messages[0].Text);
  if (c.ok) {
    // A text of an earlier version is read and warned about at the same time, so a caller must
    // look at Ok, and not at an empty message list, to know whether there is data.
    if (c.warning) {
      ASSERT_EQ(read.Messages.size(), 1u);
      EXPECT_EQ(read.Messages[0], (WorkspaceMessage{kEarlierWarning, "Warning of MirvoCalc 1.2!"}));
    } else {
      EXPECT_TRUE(read.Messages.empty());
    }
    // Atom 2 of element 1 was written with 0.25 and atom 1 of element 3 with 0.5. In the oldest
    // layout there is no occupancy to read and both become 1, so the expected 1.0 for the first
    // decides what the second must be.
    EXPECT_FLOAT_EQ(read.Data.Occupancy[0][1], c.occupancy);
    EXPECT_FLOAT_EQ(read.Data.Occupancy[2][0], c.occupancy == 1.0f ? 1.0f : 0.5f);
    // Whatever was read is written as a 1.2 file, which reads back to the same text.
    const std::string rewritten = ProjectFileText(read.Data);
    // The version that was read is not carried along: the next save writes the present header, and
    // the second read is therefore without a warning.
    EXPECT_EQ(Lines(rewritten)[1], kProjectHeaderLine);
    const ProjectReadResult again = ReadProjectText(rewritten, "q.mcpr", "/data");
    ASSERT_TRUE(again.Ok);
    EXPECT_TRUE(again.Messages.empty());
    EXPECT_EQ(ProjectFileText(again.Data), rewritten);
  } else {
    ASSERT_EQ(read.Messages.size(), 1u);
    // With position 0, rfind looks at the start of the text alone, so a result of 0 means that the
    // message begins with the expected words. Several cases give just the beginning.
    EXPECT_EQ(read.Messages[0].Text.rfind(c.error, 0), 0u) << read.Messages[0].Text;
  }
}

// Versions 0.8 to 1.1 have the occupancy column, so 0.25 is read. A header that names no known
// version is read in the oldest layout, with occupancy 1; the cases that expect success strip the
// column first, and the same headers with the column kept are refused. Numbers above 1.2 are
// refused as newer, 1.2000001 included.
INSTANTIATE_TEST_SUITE_P(
    Headers, ProjectVersions,
    ::testing::Values(
        VersionCase{"v1_2", [](const std::string& t) { return t; }, true, false, 0.25f, ""},
        VersionCase{"v0_8", [](const std::string& t) { return WithHeader(t, VersionHeader(" 0.8")); }, true, true,
                    0.25f, ""},
        VersionCase{"v0_9", [](const std::string& t) { return WithHeader(t, VersionHeader(" 0.9")); }, true, true,
                    0.25f, ""},
        VersionCase{"v1_0", [](const std::string& t) { return WithHeader(t, VersionHeader(" 1.0")); }, true, true,
                    0.25f, ""},
        VersionCase{"v1_1", [](const std::string& t) { return WithHeader(t, VersionHeader(" 1.1")); }, true, true,
                    0.25f, ""},
        VersionCase{
            "unknown_header",
            [](const std::string& t) { return WithHeader(WithoutOccupancy(t), "|   Data of an old project   |"); },
            true, true, 1.0f, ""},
        VersionCase{"blank_version_field",
                    [](const std::string& t) { return WithHeader(WithoutOccupancy(t), VersionHeader("    ")); }, true,
                    true, 1.0f, ""},
        VersionCase{"newer_2_0", [](const std::string& t) { return WithHeader(t, VersionHeader(" 2.0")); }, false,
                    false, 0, kNewerError},
        VersionCase{"infinite_version_is_a_word",
                    [](const std::string& t) { return WithHeader(WithoutOccupancy(t), VersionHeader("inf)")); }, true,
                    true, 1.0f, ""},
        VersionCase{"newer_1_3", [](const std::string& t) { return WithHeader(t, VersionHeader(" 1.3")); }, false,
                    false, 0, kNewerError},
        // The version is read as a whole, not as the characters that spell "1.2".
        VersionCase{"newer_with_more_digits",
                    [](const std::string& t) { return WithHeader(t, WithVersion("1.2000001")); }, false, false, 0,
                    kNewerError},
        VersionCase{"unknown_version_word",
                    [](const std::string& t) { return WithHeader(WithoutOccupancy(t), WithVersion("nan")); }, true,
                    true, 1.0f, ""},
        // A header of no known version whose atom lines hold an occupancy: the header is named,
        // not a field that the oldest layout reads out of place.
        VersionCase{"unknown_version_word_with_occupancy",
                    [](const std::string& t) { return WithHeader(t, WithVersion("nan")); }, false, false, 0,
                    "Error reading file 'p.mcpr'\r\nLine 2: the header names version 'nan', which MirvoCalc does not "
                    "know, so the atoms are read in the oldest layout, without an occupancy, but line 20 holds one; "
                    "write the file's version (such as 1.2) into the header."},
        VersionCase{"unknown_header_with_occupancy",
                    [](const std::string& t) { return WithHeader(t, "|   Data of an old project   |"); }, false, false,
                    0,
                    "Error reading file 'p.mcpr'\r\nLine 2: the header names no version of MirvoCalc, so the atoms "
                    "are read in the oldest layout, without an occupancy, but line 20 holds one;"},
        VersionCase{"empty_file", [](const std::string&) { return std::string(); }, false, false, 0,
                    "Error reading file 'p.mcpr'\r\nThe file is empty."}),
    [](const auto& info) { return info.param.name; });

// Checks the complete message with its title, where the table above looks at the beginning of the
// text. Being a plain TEST, it runs once and takes no case from that table.
TEST(ProjectVersions, NewerVersionMessageHasItsTitle) {
  const std::string text = WithHeader(ProjectFileText(StartValuesProject()), VersionHeader(" 2.0"));
  const ProjectReadResult read = ReadProjectText(text, "p.mcpr", "/data");
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_EQ(read.Messages[0], (WorkspaceMessage{kNewerError, "Warning of MirvoCalc 1.2!"}));
}

// ---- refused files ----

TEST(ProjectFileRobustness, TruncationAtEveryLineBoundaryIsRefused) {
  // Cuts the text after 0, 1, 2 and so on complete lines. No such cut may pass for a smaller
  // project, although many of them end exactly where a block ends.
  const std::string text = ProjectFileText(RichProject("/data"));
  int boundaries = 0;
  // The text ends with CR LF, so from any start before its end the search finds another line end.
  // The last one gives text.size() and ends the loop before the complete text is tried.
  for (size_t end = 0; end < text.size(); end = text.find("\r\n", end) + 2) {
    const ProjectReadResult read = ReadProjectText(text.substr(0, end), "t.mcpr", "/data");
    EXPECT_FALSE(read.Ok) << "after " << end << " bytes";
    ASSERT_EQ(read.Messages.size(), 1u);
    EXPECT_EQ(read.Messages[0].Text.rfind("Error reading file 't.mcpr'\r\n", 0), 0u);
    EXPECT_TRUE(read.Messages[0].Beep);
    // The message names the last line the file still has.
    if (boundaries > 0) {
      EXPECT_EQ(read.Messages[0].Text, "Error reading file 't.mcpr'\r\nThe file ends after line " +
                                           std::to_string(boundaries) + ", before the project is complete.");
    }
    ++boundaries;
  }
  EXPECT_EQ(boundaries, 134);  // every line boundary before the end, the empty file included
}

// A file cut inside its last line: the point "-2.41250000000000E+01" cut by three bytes reads as
// another number. Every cut from the line end back to the start of the last line is refused;
// a cut of the line feed alone leaves a carriage return, a line end of its own, and the whole
// project.
TEST(ProjectFileRobustness, ACutInsideTheLastLineIsRefused) {
  // The last block in the file is "first pattern.bmp", which has no lines. It gets one line with
  // one point, so that the file ends with a coordinate, a value that can be cut short and still
  // look like a number.
  Project project = RichProject("/data");
  // The count has to agree with the lines filed under the record's number, or the writer refuses
  // the project.
  project.SavedPatterns.back().CpNumberOfLines = 1;
  project.SavedPatterns.back().CpPatternSize1 = 4096;  // reaches 25.6 from the centre each way
  project.SavedPatterns.back().CpPatternSize2 = 4096;
  project.SavedLineData.Lines(project.SavedPatterns.back().CpPatternNumber) = {SavedLine{{1, 0, 2}, {{3.5, -24.125}}}};
  const std::string text = ProjectFileText(project);
  // Makes sure the text ends as the cuts below need it. Cut by three bytes, the CR LF and the 1,
  // the number reads -2.41250000000000E+0, which is -2.4125 and not -24.125.
  ASSERT_TRUE(text.ends_with("  -2.41250000000000E+01\r\n"));
  // The search starts at size - 3, just before the final CR LF, and so finds the line end before
  // the last line; adding 2 gives the first character of that line.
  const size_t lastLine = text.rfind("\r\n", text.size() - 3) + 2;
  // Runs from one character of the last line up to the whole line without its CR LF. The latter
  // holds every digit and is refused all the same, because without a line end nothing shows that
  // the number is complete. The cut at the start of the line belongs to the truncation test.
  for (size_t end = lastLine + 1; end < text.size() - 1; ++end) {
    const ProjectReadResult read = ReadProjectText(text.substr(0, end), "cut.mcpr", "/data");
    EXPECT_FALSE(read.Ok) << "cut to " << end << " bytes";
    ASSERT_EQ(read.Messages.size(), 1u);
    EXPECT_EQ(read.Messages[0].Text,
              "Error reading file 'cut.mcpr'\r\nThe file ends inside a record: it may be truncated.");
    EXPECT_TRUE(read.Messages[0].Beep);
  }
  const ProjectReadResult read = ReadProjectText(text.substr(0, text.size() - 1), "cr.mcpr", "/data");
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(ProjectFileText(read.Data), text);
}

TEST(ProjectFileRobustness, LineFeedsAloneAreAcceptedAndEmptyLinesCount) {
  const std::string text = ProjectFileText(RichProject("/data"));
  std::string lf;
  for (const std::string& line : Lines(text)) lf += line + "\n";
  // Only the line ends differ from the written text; the data must be the same, and writing it
  // again gives CR LF.
  const ProjectReadResult read = ReadProjectText(lf, "lf.mcpr", "/data");
  ASSERT_TRUE(read.Ok);
  EXPECT_EQ(ProjectFileText(read.Data), text);

  // Empty lines are part of the layout: the reader goes by the position of a line, so leaving them
  // out moves the later items and the text is refused.
  std::string packed;
  for (const std::string& line : Lines(text))
    if (!line.empty()) packed += line + "\r\n";
  EXPECT_FALSE(ReadProjectText(packed, "packed.mcpr", "/data").Ok);
}

struct BadFileCase {
  const char* name;
  const char* label;  // the line after which the edited line stands
  // Lines from the label to the edited line; 1 is the line directly below the label.
  int offset;
  // The complete new line, indentation included.
  std::string line;
  const char* reason;  // expected in the message
  // Which of several equal labels is meant, counted from 0 in file order. For labels of a pattern
  // block, 1 is the second block.
  int occurrence = 0;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class RefusedProjectFiles : public ::testing::TestWithParam<BadFileCase> {};

// The lines a refusal names: "Line n: ..." or "Lines n to m: ..." after the message's first line.
std::pair<int, int> NamedLines(const std::string& message) {
  // The two patterns exclude each other, since one needs a blank after "Line" and the other an
  // "s". A check on a whole matrix may name a range of lines.
  static const std::regex one("\r\nLine ([0-9]+): "), range("\r\nLines ([0-9]+) to ([0-9]+): ");
  std::smatch m;
  if (std::regex_search(message, m, range)) return {std::stoi(m[1]), std::stoi(m[2])};
  if (std::regex_search(message, m, one)) return {std::stoi(m[1]), std::stoi(m[1])};
  // No line named: the test then fails, since an edited line has number 1 or more and can't be at
  // or below 0.
  return {0, 0};
}

TEST_P(RefusedProjectFiles, GiveOneMessageThatNamesTheEditedLine) {
  const BadFileCase& c = GetParam();
  const std::string original = ProjectFileText(RichProject("/data"));
  const std::string text = Replaced(original, c.label, c.offset, c.line, c.occurrence);
  // The position is looked up in the original, because the edit may have changed the text of the
  // file around it; the 1 turns an index into the line number used in messages.
  const int edited = static_cast<int>(Find(Lines(original), c.label, c.offset, c.occurrence)) + 1;
  const ProjectReadResult read = ReadProjectText(text, "bad.mcpr", "/data");
  EXPECT_FALSE(read.Ok);
  ASSERT_EQ(read.Messages.size(), 1u);
  EXPECT_EQ(read.Messages[0].Title, "MirvoCalc warning!");
  // Part of the message is enough here. RefusedValues compares complete messages for most of the
  // same fields.
  EXPECT_NE(read.Messages[0].Text.find(c.reason), std::string::npos) << read.Messages[0].Text;
  const auto [first, last] = NamedLines(read.Messages[0].Text);
  // The range may be wider than the edit, but it has to contain the edited line. For a message
  // with a single line, first and last are the same number, so the line must match exactly.
  EXPECT_LE(first, edited) << read.Messages[0].Text;
  EXPECT_GE(last, edited) << read.Messages[0].Text;
}

// The indentation the writer puts before most values; the one with 24 blanks is that of the values
// inside an element group. The edited lines keep it, so that the value is the one thing that
// differs.
const std::string sp14(14, ' ');
const std::string sp24(24, ' ');

// The counts 17, 129, 11, 33 and 65 are each refused before anything is read by them. The zero row
// of the stiffness also breaks the symmetry, as row 2 holds -1.5 in column 3; the expected message
// names the determinant, so that check has to come before the symmetry check.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedProjectFiles,
    ::testing::Values(BadFileCase{"elements_17", "Number of elements : ", 1, sp14 + "17", "17 elements"},
                      BadFileCase{"elements_negative", "Number of elements : ", 1, sp14 + "-1", "-1 elements"},
                      BadFileCase{"atoms_129", "          Number of atoms : ", 1, sp24 + "129", "129 atoms"},
                      BadFileCase{"patterns_11", "Number of analyzed patterns : ", 1, sp14 + "11", "11 patterns"},
                      BadFileCase{"patterns_negative", "Number of analyzed patterns : ", 1, sp14 + "-1", "-1 patterns"},
                      BadFileCase{"lines_33", "Number of lines : ", 1, sp14 + "33", "33 lines"},
                      BadFileCase{"lines_negative", "Number of lines : ", 1, sp14 + "-3", "-3 lines"},
                      BadFileCase{"points_65", "Number of lines : ", 4, std::string(7, ' ') + "65", "65 points"},
                      BadFileCase{"points_negative", "Number of lines : ", 4, std::string(7, ' ') + "-2", "-2 points"},
                      BadFileCase{"pixel_size_text", "Pixel size : ", 1, sp14 + "abc", "pixel size"},
                      BadFileCase{"pixel_size_negative", "Pixel size : ", 1, sp14 + "-4.8E-02", "pixel size"},
                      BadFileCase{"lattice_zero_row", "Lattice parameters : ", 2, sp14 + "0 0 0",
                                  "the lattice basis is singular (its basis vectors lie in one plane)."},
                      // Regular bases whose arithmetic leaves the range of double: the volume
                      // 3.2E+310, and a reciprocal component 1E+320.
                      BadFileCase{"lattice_row_1e308", "Lattice parameters : ", 2, sp14 + "0 1E+308 0",
                                  "the lattice basis is not singular, but its volume (the determinant) cannot be "
                                  "computed within the range of double-precision numbers."},
                      BadFileCase{"lattice_row_1e_minus_320", "Lattice parameters : ", 2, sp14 + "0 1E-320 0",
                                  "the lattice basis is not singular, but its reciprocal basis cannot be computed "
                                  "within the range of double-precision numbers."},
                      BadFileCase{"stiffness_zero_row", "Stiffness tensor : ", 3, " 0 0 0 0 0 0",
                                  "Determinant of stiffness matrix is equal to zero."},
                      BadFileCase{"wavelength_zero", "Wavelength : ", 1, sp14 + "0", "the wavelength"},
                      BadFileCase{"camera_length_text", "Camera length : ", 1, sp14 + "far", "the camera length", 1},
                      BadFileCase{"size_negative", "Pattern Size : ", 1, sp14 + "-5 512", "the width"},
                      BadFileCase{"size_huge", "Pattern Size : ", 1, sp14 + "512 1E+300", "the height"},
                      BadFileCase{"integer_overflow", "Kinematic: Largest Miller index : ", 1, sp14 + "99999999999",
                                  "out of range"}),
    [](const auto& info) { return info.param.name; });

// The Stiffness dialog mirrors every component it edits.
INSTANTIATE_TEST_SUITE_P(
    Stiffness, RefusedProjectFiles,
    ::testing::Values(BadFileCase{"lower_triangle_edited", "Stiffness tensor : ", 2, " 7 251 -1.5 -0.5 0.5 -1.5",
                                  "the stiffness tensor is not symmetric: row 1, column 2 holds -0.5 and row 2, "
                                  "column 1 holds 7."},
                      BadFileCase{"upper_triangle_edited", "Stiffness tensor : ", 1, " 250 -0.5 0.5 -1.5 -0.5 9",
                                  "the stiffness tensor is not symmetric: row 1, column 6 holds 9 and row 6, "
                                  "column 1 holds 0.5."}),
    [](const auto& info) { return info.param.name; });

// ---- values the reader refuses ----

// Line `label` + offset with its token-th blank-separated item replaced by `value` (the whole
// line for a token below 0).
std::string WithToken(const std::string& text, const std::string& label, int offset, int occurrence, int token,
                      const std::string& value) {
  // Exchanges one item and leaves the rest of the line as it was, so a message can be put down to
  // that item. An empty value takes the item away, which is how the case with four instead of five
  // values is made.
  std::vector<std::string> lines = Lines(text);
  std::string& line = lines[Find(lines, label, offset, occurrence)];
  if (token < 0) {
    line = value;
    return Join(lines);
  }
  size_t begin = 0;
  // Steps over one item per round. In "  12 34 56" with token 1, the first round finds 2 to 4, and
  // the second goes on from 4 and finds 5 to 7, which is replaced. The line must have the item
  // asked for.
  for (int k = 0;; ++k) {
    begin = line.find_first_not_of(' ', begin);
    // The last item has no blank after it; find then gives npos, and the minimum makes the end of
    // the line its end.
    const size_t end = std::min(line.find(' ', begin), line.size());
    if (k == token) {
      line.replace(begin, end - begin, value);
      break;
    }
    begin = end;
  }
  return Join(lines);
}

// One change to the text of the rich project and the exact message it must give. Occurrence 0 of a
// pattern label is "second.bmp", which the file holds first, so its message says "pattern 1".
struct ValueCase {
  const char* name;
  const char* label;  // the line after which the edited line stands
  int offset;
  int occurrence;
  int token;  // the item of the line replaced
  const char* value;
  const char* reason;      // the message after "Line n: "
  bool linesLast = false;  // the pattern with lines is written second, after the one without
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class RefusedValues : public ::testing::TestWithParam<ValueCase> {};

// The rich project with one item changed: one message, naming the changed line and why, and no
// data, so the caller keeps its own.
TEST_P(RefusedValues, GiveTheLineAndTheReasonAndNoData) {
  const ValueCase& c = GetParam();
  Project project = RichProject("/data");
  // Moves the block with lines to the end of the file, where a wrong count meets the end of the
  // text and not another block. "second.bmp" is then pattern 2 in the messages, and "first
  // pattern.bmp" is pattern 1.
  if (c.linesLast) std::swap(project.SavedPatterns[0], project.SavedPatterns[1]);
  const std::string original = ProjectFileText(project);
  const std::string text = WithToken(original, c.label, c.offset, c.occurrence, c.token, c.value);
  // Stops a case whose new value is what the file already held; such a case would test nothing.
  ASSERT_NE(text, original);
  const int edited = static_cast<int>(Find(Lines(original), c.label, c.offset, c.occurrence)) + 1;
  const ProjectReadResult read = ReadProjectText(text, "bad.mcpr", "/data");
  EXPECT_FALSE(read.Ok);
  ASSERT_EQ(read.Messages.size(), 1u);
  // Compared in full, so the line number, the name of the pattern, the value and the limits in the
  // message are all fixed by the table.
  EXPECT_EQ(read.Messages[0].Text, "Error reading file 'bad.mcpr'\r\nLine " + std::to_string(edited) + ": " + c.reason);
  EXPECT_EQ(read.Messages[0].Title, "MirvoCalc warning!");
  // After a refusal the data is that of a default project and not what was read up to the error,
  // so a half-read project can't reach a caller. The comparison goes through the text.
  EXPECT_EQ(ProjectFileText(read.Data), ProjectFileText(Project{}));
}

// Several cases fix which check speaks first. The camera length 1E+308 is also beyond 1E+14, yet
// the message is about the pixel size. For the size 16384 x 16384 each side is allowed, but the
// product 268435456 is above 67108864. 1E-320 shows up as 9.99988867182683E-321 because doubles
// that small are 4.9E-324 apart.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValues,
    ::testing::Values(
        // The ranges of the Settings dialog.
        ValueCase{"wavelength_above", "Wavelength : ", 1, 0, 0, "500",
                  "pattern 1 ('second.bmp'): the wavelength (500) is outside 0.005 to 400."},
        ValueCase{"wavelength_below", "Wavelength : ", 1, 1, 0, "0.001",
                  "pattern 2 ('first pattern.bmp'): the wavelength (0.001) is outside 0.005 to 400."},
        ValueCase{"camera_length_zero", "Camera length : ", 1, 0, 0, "0",
                  "pattern 1 ('second.bmp'): the camera length is not greater than 0."},
        ValueCase{"pixel_size_zero", "Pixel size : ", 1, 0, 0, "0.0E00", "the pixel size is not greater than 0."},
        ValueCase{"miller_index_1000", "Kinematic: Largest Miller index : ", 1, 0, 0, "1000",
                  "the largest Miller index (1000) is outside 1 to 999."},
        ValueCase{"miller_index_0", "Kinematic: Largest Miller index : ", 1, 0, 0, "0",
                  "the largest Miller index (0) is outside 1 to 999."},
        ValueCase{"intensity_ratio_1", "Kinematic: Smallest intensity ratio : ", 1, 0, 0, "1.0000000E00",
                  "the smallest intensity ratio (1) is outside 1E-06 to 0.9999999."},
        ValueCase{"reflections_257", "Kinematic: Number of reflections : ", 1, 0, 0, "257",
                  "the number of reflections (257) is outside 1 to 256."},
        ValueCase{"p2_above_10", "Odds and ends : ", 2, 0, 1, "1.1000000E+01",
                  "the indexing parameter p_2 (11) is outside 0.1 to 10."},
        ValueCase{"disk_size_6", "Odds and ends : ", 3, 0, 0, "6", "the disk size (6) is outside 1 to 5."},
        ValueCase{"stiffness_1e8", "Stiffness tensor : ", 2, 0, 1, "1.0000000E+08",
                  "a stiffness component (100000000) is outside -9999999 to 9999999."},
        // The physical ranges of the detector lengths and the Euler angles.
        ValueCase{"pixel_size_subnormal", "Pixel size : ", 1, 0, 0, "1E-320",
                  "the pixel size (9.99988867182683E-321) is outside 1E-12 to 1000000000."},
        ValueCase{"pixel_size_1e308", "Pixel size : ", 1, 0, 0, "1E+308",
                  "the pixel size (1E+308) is outside 1E-12 to 1000000000."},
        ValueCase{"camera_length_subnormal", "Camera length : ", 1, 0, 0, "1E-320",
                  "pattern 1 ('second.bmp'): the camera length (9.99988867182683E-321) is outside 1E-12 to "
                  "100000000000000."},
        ValueCase{"pattern_centre_1e308", "Pattern Center : ", 1, 0, 0, "1E+308",
                  "pattern 1 ('second.bmp'): the pattern centre (1E+308) is outside -100000000000000 to "
                  "100000000000000."},
        ValueCase{"pattern_centre_y_beyond", "Pattern Center : ", 1, 1, 1, "-1E+15",
                  "pattern 2 ('first pattern.bmp'): the pattern centre (-1E+15) is outside -100000000000000 to "
                  "100000000000000."},
        ValueCase{"euler_angle_1e308", "Euler Angles : ", 1, 0, 0, "1E+308",
                  "pattern 1 ('second.bmp'): an Euler angle (1E+308) is outside -360000 to 360000."},
        ValueCase{"euler_angle_just_beyond", "Euler Angles : ", 1, 1, 2, "360000.1",
                  "pattern 2 ('first pattern.bmp'): an Euler angle (360000.1) is outside -360000 to 360000."},
        // Entries the dialog's lists do not hold.
        ValueCase{"elements_0", "Number of elements : ", 1, 0, 0, "0", "0 elements; a project holds 1 to 16."},
        ValueCase{"atoms_0", "          Number of atoms : ", 1, 1, 0, "0", "0 atoms; a project holds 1 to 128."},
        ValueCase{"element_number_212", "     Element number : ", 1, 2, 0, "212",
                  "the element number (212) is outside 1 to 211."},
        ValueCase{"element_number_0", "     Element number : ", 1, 0, 0, "0",
                  "the element number (0) is outside 1 to 211."},
        ValueCase{"laue_group_12", "Laue group : ", 1, 0, 0, "12", "the Laue group (12) is outside 1 to 11."},
        ValueCase{"strategy_4", "Odds and ends : ", 1, 0, 2, "4", "the indexing strategy (4) is outside 0 to 3."},
        ValueCase{"colour_negative", "Odds and ends : ", 3, 0, 1, "-1",
                  "the colour of marked lines (-1) is outside 0 to 16777215."},
        ValueCase{"colour_beyond_rgb", "Odds and ends : ", 3, 0, 3, "16777216",
                  "the colour of marking lines (16777216) is outside 0 to 16777215."},
        // Pattern sizes of no picture, a camera length no pixel can resolve.
        ValueCase{"width_int_max", "Pattern Size : ", 1, 0, 0, "2147483647",
                  "pattern 1 ('second.bmp'): the width (2147483647) is outside 1 to 16384 pixels."},
        ValueCase{"height_zero", "Pattern Size : ", 1, 1, 1, "0",
                  "pattern 2 ('first pattern.bmp'): the height (0) is outside 1 to 16384 pixels."},
        // A size "Save data" never stores: it would be rounded to a picture that is not there.
        ValueCase{"width_fraction", "Pattern Size : ", 1, 0, 0, "2048.007",
                  "pattern 1 ('second.bmp'): the width (2048.007) is not a whole number of pixels."},
        ValueCase{"height_half", "Pattern Size : ", 1, 1, 1, "6.005000000000000E+02",
                  "pattern 2 ('first pattern.bmp'): the height (600.5) is not a whole number of pixels."},
        ValueCase{"more_pixels_than_a_picture", "Pattern Size : ", 1, 0, -1, "              16384 16384",
                  "pattern 1 ('second.bmp'): the pattern size 16384 x 16384 is more than the 67108864 pixels of a "
                  "picture."},
        ValueCase{"camera_length_1e308", "Camera length : ", 1, 0, 0, "1E+308",
                  "pattern 1 ('second.bmp'): the camera length (1E+308) is too long for the pixel size (0.0125): "
                  "neighbouring pixels would give the same ray."},
        // Points beyond the capacities of the file: read, but their number texts would not read
        // back (the pattern, 2048 x 2048 pixels of 0.0125, reaches 12.8 each way: that is no limit).
        ValueCase{"point_largest_double", "Number of lines : ", 5, 0, 0, "1.7976931348623157E+308",
                  "pattern 1 ('second.bmp'): point 1 of line 1 (1.79769313486232E+308, 0) is beyond the capacities "
                  "of a project file: its coordinate 1.797693134862316E+308 would not read back once written again."},
        ValueCase{"point_largest_negative_double", "Number of lines : ", 7, 0, 1, "-1.7976931348623157E+308",
                  "pattern 1 ('second.bmp'): point 3 of line 1 (12.288, -1.79769313486232E+308) is beyond the "
                  "capacities of a project file: its coordinate -1.79769313486232E+308 would not read back once "
                  "written again."},
        // Words where a number belongs.
        ValueCase{"point_nan", "Number of lines : ", 5, 0, 0, "NaN",
                  "pattern 1 ('second.bmp'): a point coordinate ('NaN') is not a number."},
        ValueCase{"lattice_word", "Lattice parameters : ", 2, 0, 1, "abc",
                  "a lattice vector component ('abc') is not a number."},
        ValueCase{"occupancy_word", "          Atom locations and occupancy : ", 1, 0, 3, "full",
                  "an occupancy ('full') is not a number."},
        ValueCase{"euler_angle_infinity", "Euler Angles : ", 1, 0, 2, "inf",
                  "pattern 1 ('second.bmp'): an Euler angle ('inf') is not a number."},
        ValueCase{"miller_index_word", "Number of lines : ", 3, 0, 1, "one",
                  "pattern 1 ('second.bmp'): a Miller index ('one') is not a number."},
        // Fractions where the layout has an integer: the item rule rounds them (.5 to 0).
        ValueCase{"miller_index_half", "Number of lines : ", 3, 0, 2, ".5",
                  "pattern 1 ('second.bmp'): a Miller index (.5) is not a whole number."},
        ValueCase{"laue_group_fraction", "Laue group : ", 1, 0, 0, "1.5",
                  "the Laue group (1.5) is not a whole number."},
        ValueCase{"patterns_fraction", "Number of analyzed patterns : ", 1, 0, 0, "1.5E00",
                  "the number of patterns (1.5E00) is not a whole number."}),
    [](const auto& info) { return info.param.name; });

// A count that does not match what follows it is named itself: read on, the lines after it
// would shift every later item, and a later field would be blamed (a pattern name read from a
// point line, a Laue group from a label). So is a line with one value too few or too many.
INSTANTIATE_TEST_SUITE_P(
    Counts, RefusedValues,
    ::testing::Values(
        ValueCase{"lines_0_with_the_lines_kept", "Number of lines : ", 1, 0, 0, "0",
                  "pattern 1 ('second.bmp'): the number of lines (0) is too small: more lines follow."},
        ValueCase{"lines_3_of_2", "Number of lines : ", 1, 0, 0, "3",
                  "pattern 1 ('second.bmp'): the number of lines (3) is too large: only 2 lines follow."},
        ValueCase{"lines_1_of_none", "Number of lines : ", 1, 0, 0, "1",
                  "pattern 1 ('first pattern.bmp'): the number of lines (1) is too large: none follow.", true},
        ValueCase{"lines_1_of_2_in_the_last_pattern", "Number of lines : ", 1, 1, 0, "1",
                  "pattern 2 ('second.bmp'): the number of lines (1) is too small: more lines follow.", true},
        ValueCase{"points_2_of_3", "Number of lines : ", 4, 0, 0, "2",
                  "pattern 1 ('second.bmp'): the number of points of line 1 (2) is too small: more points follow."},
        ValueCase{"points_4_of_3", "Number of lines : ", 4, 0, 0, "4",
                  "pattern 1 ('second.bmp'): the number of points of line 1 (4) is too large: only 3 points follow."},
        ValueCase{"points_2_of_3_before_a_pattern", "Number of lines : ", 9, 0, 0, "2",
                  "pattern 1 ('second.bmp'): the number of points of line 2 (2) is too small: more points follow."},
        ValueCase{"points_4_of_3_before_a_pattern", "Number of lines : ", 9, 0, 0, "4",
                  "pattern 1 ('second.bmp'): the number of points of line 2 (4) is too large: only 3 points follow."},
        ValueCase{"points_2_of_3_at_the_end", "Number of lines : ", 9, 1, 0, "2",
                  "pattern 2 ('second.bmp'): the number of points of line 2 (2) is too small: more points follow.",
                  true},
        ValueCase{"patterns_1_of_2", "Number of analyzed patterns : ", 1, 0, 0, "1",
                  "the number of patterns (1) is too small: more pattern blocks follow."},
        ValueCase{"patterns_0_of_2", "Number of analyzed patterns : ", 1, 0, 0, "0",
                  "the number of patterns (0) is too small: more pattern blocks follow."},
        ValueCase{"elements_2_of_3", "Number of elements : ", 1, 0, 0, "2",
                  "the number of elements (2) is too small: more element groups follow."},
        ValueCase{"elements_4_of_3", "Number of elements : ", 1, 0, 0, "4",
                  "the number of elements (4) is too large: only 3 element groups follow."},
        ValueCase{"atoms_1_of_2", "          Number of atoms : ", 1, 0, 0, "1",
                  "the number of atoms of element 1 (1) is too small: more atom lines follow."},
        ValueCase{"atoms_3_of_2", "          Number of atoms : ", 1, 0, 0, "3",
                  "the number of atoms of element 1 (3) is too large: only 2 atom lines follow."},
        ValueCase{"atoms_2_of_1", "          Number of atoms : ", 1, 1, 0, "2",
                  "the number of atoms of element 2 (2) is too large: only 1 atom line follows."},
        ValueCase{"atoms_2_of_3_before_the_laue_group", "          Number of atoms : ", 1, 2, 0, "2",
                  "the number of atoms of element 3 (2) is too small: more atom lines follow."},
        ValueCase{"atoms_4_of_3_before_the_laue_group", "          Number of atoms : ", 1, 2, 0, "4",
                  "the number of atoms of element 3 (4) is too large: only 3 atom lines follow."},
        // Values of a line.
        ValueCase{"lattice_vector_of_two", "Lattice parameters : ", 1, 0, -1, "              12.5 -0.25",
                  "the line of a lattice vector holds 2 values instead of 3."},
        ValueCase{"atom_without_occupancy", "          Atom locations and occupancy : ", 1, 0, -1,
                  "                        0 0 0", "the line of an atom holds 3 values instead of 4."},
        ValueCase{"colours_line_of_four", "Odds and ends : ", 3, 0, 3, "",
                  "the line of the disk size, the three colours and the sound switch holds 4 values instead of 5."},
        ValueCase{"point_of_three", "Number of lines : ", 6, 0, -1, "          1 2 3",
                  "pattern 1 ('second.bmp'): the line of a point holds 3 values instead of 2."},
        ValueCase{"comma_in_a_pattern_name", "Pattern name : ", 1, 0, -1, "              second,bmp",
                  "pattern 1: the name (second,bmp) holds a comma, which a project file cannot hold."},
        ValueCase{"comma_in_the_folder", "Path : ", 1, 0, -1, "              '/da,ta'",
                  "the folder of the \"Path\" line ('/da,ta') holds a comma, which a project file cannot hold."}),
    [](const auto& info) { return info.param.name; });

// A damaged number is refused because it is no number, whatever its field's range; a number
// outside the range because of the range. Each field with both.
struct ReasonCase {
  // Serves as the name of the test as well, so it needs to be unique within the table.
  const char* field;
  const char* label;
  int offset;
  int token;
  // Not a number, but in several cases it begins like one: read up to the first wrong character,
  // "9g9" would be 9 and "1.54O61E00" would be 1.54, both inside the range and so accepted without
  // a word.
  const char* damaged;
  // A proper number that the range check must refuse.
  const char* outside;
  const char* rangeReason;  // part of the message for the number outside
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.field; }

class NumberOrRange : public ::testing::TestWithParam<ReasonCase> {};

// Reads two edits of the same item, and each message must hold its own reason and not the other
// one. A damaged number that was turned into 0 first, for example, would be reported as out of
// range and fail here.
TEST_P(NumberOrRange, TheReasonIsTheOneTheTextHas) {
  const ReasonCase& c = GetParam();
  const std::string original = ProjectFileText(RichProject("/data"));
  const ProjectReadResult damaged =
      ReadProjectText(WithToken(original, c.label, c.offset, 0, c.token, c.damaged), "bad.mcpr", "/data");
  ASSERT_EQ(damaged.Messages.size(), 1u);
  const std::string& text = damaged.Messages[0].Text;
  // The damaged text is quoted as it stands in the file, so the user can search for it.
  EXPECT_NE(text.find(std::string("('") + c.damaged + "') is not a number."), std::string::npos) << text;
  EXPECT_EQ(text.find(c.rangeReason), std::string::npos) << text;

  const ProjectReadResult outside =
      ReadProjectText(WithToken(original, c.label, c.offset, 0, c.token, c.outside), "bad.mcpr", "/data");
  ASSERT_EQ(outside.Messages.size(), 1u);
  EXPECT_NE(outside.Messages[0].Text.find(c.rangeReason), std::string::npos) << outside.Messages[0].Text;
  EXPECT_EQ(outside.Messages[0].Text.find("not a number"), std::string::npos) << outside.Messages[0].Text;
  // One check for both reads; it fails if either of them was accepted.
  EXPECT_FALSE(damaged.Ok || outside.Ok);
}

// The fields cover lengths, whole numbers, a coordinate and counts, as each of these has its own
// wording for a value outside the range.
INSTANTIATE_TEST_SUITE_P(
    Fields, NumberOrRange,
    ::testing::Values(
        ReasonCase{"camera_length", "Camera length : ", 1, 0, "2.17x7000E+01", "-2.177000000000000E+01",
                   "is not greater than 0"},
        ReasonCase{"wavelength", "Wavelength : ", 1, 0, "1.54O61E00", "4.0100000000E+02", "is outside 0.005 to 400"},
        ReasonCase{"pixel_size", "Pixel size : ", 1, 0, "1.25E-0.2", "-1.25E-02", "is not greater than 0"},
        ReasonCase{"largest_miller_index", "Kinematic: Largest Miller index : ", 1, 0, "9g9", "1999",
                   "is outside 1 to 999"},
        ReasonCase{"disk_size", "Odds and ends : ", 3, 0, "5x", "-5", "is outside 1 to 5"},
        ReasonCase{"pattern_width", "Pattern Size : ", 1, 0, "2.048000000000000E+O3", "2.048000000000000E+05",
                   "is outside 1 to 16384 pixels"},
        ReasonCase{"point", "Number of lines : ", 6, 1, "1.15000000000000E+1O", "-1.7976931348623157E+308",
                   "is beyond the capacities of a project file"},
        ReasonCase{"element_count", "Number of elements : ", 1, 0, "3e", "17", "17 elements; a project holds"},
        ReasonCase{"number_of_lines", "Number of lines : ", 1, 0, "2-", "33", "33 lines; a project holds"}),
    [](const auto& info) { return std::string(info.param.field); });

// Counts too small for the lines after them: read as they stand, they would drop the patterns,
// lines or points that follow without a word. Empty lines at the end are no data.
TEST(ProjectFileRobustness, AnythingButEmptyLinesAfterTheLastPointIsRefused) {
  // The default order ends with the pattern without lines; after the swap the file ends with a
  // point, and what follows the last point can be tested.
  Project p = RichProject("/data");
  std::swap(p.SavedPatterns[0], p.SavedPatterns[1]);  // the last block holds lines
  const std::string original = ProjectFileText(p);
  const std::vector<std::string> lines = Lines(original);
  const int last = static_cast<int>(lines.size());
  std::vector<std::string> fewerPoints = lines;
  // Occurrence 1 is the second block, and offset 9 the number of points of its second line.
  // Replaced is not used for the edit, because the index is needed again for the line number
  // expected in the message.
  const size_t lastPointCount = Find(lines, "Number of lines : ", 9, 1);  // of the last line, 3
  fewerPoints[lastPointCount] = std::string(7, ' ') + "2";
  const std::string goesOn =
      ": the file goes on after the last point of its last pattern, so a number of patterns, lines or points before "
      "this line is too small.";
  // What follows shows which count is too small, and the message names it; a line that begins
  // nothing the layout has is named where it stands.
  const struct {
    const char* name;
    std::string text;
    // The line of the count at fault where one can be told, and otherwise the first line too many:
    // last + 1, as line numbers start at 1.
    int line;  // the line named
    std::string reason;
  } cases[] = {
      {"one_pattern_fewer", Replaced(original, "Number of analyzed patterns : ", 1, sp14 + "1"),
       static_cast<int>(Find(lines, "Number of analyzed patterns : ", 1)) + 1,
       ": the number of patterns (1) is too small: more pattern blocks follow."},
      {"one_point_fewer", Join(fewerPoints), static_cast<int>(lastPointCount) + 1,
       ": pattern 2 ('second.bmp'): the number of points of line 2 (2) is too small: more points follow."},
      {"a_line_appended", original + "  1  1  1\r\n", last + 1, goesOn},
      {"a_word_appended", original + "end\r\n", last + 1, goesOn},
  };
  // The ASSERT in the loop ends the whole test at the first case without exactly one message, so
  // the cases after it are not run then.
  for (const auto& c : cases) {
    const ProjectReadResult read = ReadProjectText(c.text, "bad.mcpr", "/data");
    EXPECT_FALSE(read.Ok) << c.name;
    ASSERT_EQ(read.Messages.size(), 1u) << c.name;
    EXPECT_EQ(read.Messages[0].Text, "Error reading file 'bad.mcpr'\r\nLine " + std::to_string(c.line) + c.reason)
        << c.name;
  }
  // One empty line and one of blanks after the last point are passed over. Between the items empty
  // lines count, as the test with the packed text shows.
  const ProjectReadResult padded = ReadProjectText(original + "\r\n  \r\n", "padded.mcpr", "/data");
  ASSERT_TRUE(padded.Ok);
  EXPECT_EQ(ProjectFileText(padded.Data), original);
}

// A pattern saved without lines is written with a line count of 0 and nothing after its block;
// a pattern with lines after it reads back in its place, and the project text is the same.
TEST(ProjectFileRobustness, APatternSavedWithoutLinesBeforeOneWithLinesReadsBack) {
  // Builds the project with SaveCurrentPatternData and not by hand, so the records and the lines
  // are filed the way the program does it.
  Project project = StartValuesProject();
  project.PatternList = {"/data", "bare.bmp", "marked.bmp"};
  DisplayedPattern shown;
  shown.Wavelength = 1.5;
  shown.CameraLength = 20;
  shown.SpecimenNormal = {0, 0, 1};
  shown.PatternSize = {512, 512};
  // The positions of marked points are stored as lengths worked out with this pixel size, so the
  // displayed pattern and the project must have the same one.
  shown.PixelSize = project.PixelSize;
  // Number p goes with entry p of PatternList, as entry 0 is the folder. The lines are added for
  // pattern 2 alone and hold three and two points.
  for (int p = 1; p <= 2; ++p) {
    shown.CurrentPatternIndex = static_cast<std::int16_t>(p);
    shown.FileName = project.PatternList[p];
    if (p == 2) shown.MarkedLines = {{{100, 100}, {200, 150}, {300, 120}}, {{50, 400}, {250, 420}}};
    ASSERT_EQ(SaveCurrentPatternData(project.SavedPatterns, project.SavedLineData, shown, {}, [] { return true; }),
              SaveOutcome::Saved);
  }
  const std::string text = ProjectFileText(project);
  const std::vector<std::string> lines = Lines(text);
  EXPECT_EQ(lines[Find(lines, "Number of lines : ", 1)], sp14 + "0");
  EXPECT_EQ(lines[Find(lines, "Number of lines : ", 3)], std::string(80, '-'));  // the next block at once

  const ProjectReadResult read = ReadProjectText(text, "bare.mcpr", "/data");
  // GoogleTest evaluates what is streamed after an assertion just when it fails; a refused read
  // has a message, so Messages[0] exists whenever this is used.
  ASSERT_TRUE(read.Ok) << read.Messages[0].Text;
  ASSERT_EQ(read.Data.SavedPatterns.size(), 2u);
  EXPECT_EQ(read.Data.SavedPatterns[0].CpNumberOfLines, 0);
  EXPECT_TRUE(read.Data.SavedLineData.Lines(1).empty());
  EXPECT_EQ(read.Data.SavedPatterns[1].CpNumberOfLines, 2);
  // Lines of the second pattern found under 2, and none under 1, show that the block with a count
  // of 0 took no line of the next one.
  ASSERT_EQ(read.Data.SavedLineData.Lines(2).size(), 2u);
  EXPECT_EQ(read.Data.SavedLineData.Lines(2)[1].Points.size(), 2u);
  EXPECT_EQ(ProjectFileText(read.Data), text);  // every value in its place
}

// The ends of the physical ranges are values a project holds: written, they read back as they were.
TEST(ProjectFileRobustness, TheEndsOfThePhysicalRangesReadBack) {
  // Puts the detector lengths, the pattern centre and the Euler angles at the ends of their
  // ranges, in two projects because one project has a single pixel size.
  Project largest = RichProject("/data");
  // The large pixel size is needed for the camera length of 1e14 as well: with the 0.0125 of the
  // rich project, the same camera length is refused as too long for the pixels.
  largest.PixelSize = 1e9;
  CurrentPattern& second = largest.SavedPatterns[0];
  second.CpCameraLength = 1e14;
  second.CpPatternCenter1 = -1e14;
  second.CpPatternCenter2 = 1e14;
  second.CpEulerAngle1 = -360000;
  second.CpEulerAngle2 = 360000;
  // EXPECT_EQ takes -0.0 and 0.0 as equal, so the comparison of the angle below does not look at
  // the sign; the comparison of the rewritten text does notice a difference in what is written.
  second.CpEulerAngle3 = -0.0;
  largest.SavedPatterns[1].CpCameraLength = 1e-12;

  Project smallest = RichProject("/data");
  smallest.PixelSize = 1e-12;  // its points would lie off so small a pattern
  // The count and the lines have to be cleared together, since the writer refuses a record whose
  // count differs from its lines. This record has number 2, hence Lines(2).
  smallest.SavedPatterns[0].CpNumberOfLines = 0;
  smallest.SavedLineData.Lines(2).clear();

  for (const Project* project : {&largest, &smallest}) {
    const std::string text = ProjectFileText(*project);
    const ProjectReadResult read = ReadProjectText(text, "ends.mcpr", "/data");
    ASSERT_TRUE(read.Ok) << read.Messages[0].Text;
    EXPECT_EQ(read.Data.PixelSize, project->PixelSize);
    for (std::size_t k = 0; k < project->SavedPatterns.size(); ++k) {
      const CurrentPattern& wrote = project->SavedPatterns[k];
      const CurrentPattern& got = read.Data.SavedPatterns[k];
      // Compared without a tolerance: a limit that came back even slightly larger would be refused
      // when the project is read the next time.
      EXPECT_EQ(got.CpCameraLength, wrote.CpCameraLength);
      EXPECT_EQ(got.CpPatternCenter1, wrote.CpPatternCenter1);
      EXPECT_EQ(got.CpPatternCenter2, wrote.CpPatternCenter2);
      EXPECT_EQ(got.CpEulerAngle1, wrote.CpEulerAngle1);
      EXPECT_EQ(got.CpEulerAngle2, wrote.CpEulerAngle2);
      EXPECT_EQ(got.CpEulerAngle3, wrote.CpEulerAngle3);
    }
    EXPECT_EQ(ProjectFileText(read.Data), text);
  }
}

// Points on the border of their pattern, where "Save data" puts a disk at the canvas's edges,
// read back, and so does one just beyond it, in a project and in the solver's data file alike.
TEST_F(ProjectFileTest, PointsOnTheBorderAndBeyondItAreSavedAndReadBack) {
  // A pattern with an odd width and unequal sides, so that a centre rounded to whole pixels or a
  // mix-up of width and height would move the points and be noticed.
  DisplayedPattern shown;
  shown.CurrentPatternIndex = 1;
  shown.FileName = "odd.bmp";
  shown.Wavelength = 1.5;
  shown.CameraLength = 20;
  shown.SpecimenNormal = {0, 0, 1};
  shown.PatternSize = {513, 600};
  shown.PixelSize = 0.0125;
  // The first line has the four corners and the centre of the canvas, and the second has points on
  // its right, left and bottom edges. Coordinates run up to 513 and 600 themselves, one step
  // beyond the last pixel index.
  shown.MarkedLines = {{{0, 0}, {513, 0}, {513, 600}, {0, 600}, {256.5, 300}}, {{513, 17.25}, {0, 599.5}, {100, 600}}};
  Project project = StartValuesProject();
  project.PixelSize = shown.PixelSize;
  project.PatternList.push_back(shown.FileName);
  ASSERT_EQ(SaveCurrentPatternData(project.SavedPatterns, project.SavedLineData, shown, {}, [] { return true; }),
            SaveOutcome::Saved);
  const ProjectReadResult read = ReadProjectText(ProjectFileText(project), "border.mcpr", "/data");
  ASSERT_TRUE(read.Ok) << read.Messages[0].Text;
  // Point 2 is the corner (513, 600). Positions are stored from the centre of the pattern, so it
  // becomes 513 * 0.0125 / 2 = 3.20625 and 600 * 0.0125 / 2 = 3.75; y grows downwards as on the
  // canvas.
  EXPECT_DOUBLE_EQ(read.Data.SavedLineData.Lines(1)[0].Points[2][0], 513 * 0.0125 / 2);
  EXPECT_DOUBLE_EQ(read.Data.SavedLineData.Lines(1)[0].Points[2][1], 600 * 0.0125 / 2);

  project.SavedLineData.Lines(1)[1].Points[2][1] += 0.0001;  // beyond the bottom edge
  WriteProjectFile("beyond.mcpr", project);
  WriteSolverDataFile("MirvoCalc.dat", project);
  // The solver's data file has the same bytes as the project file, so whatever is checked for one
  // text holds for the other.
  EXPECT_EQ(ReadFile("MirvoCalc.dat"), ReadFile("beyond.mcpr"));
  const ProjectReadResult beyond = ReadProjectFile("beyond.mcpr");
  ASSERT_TRUE(beyond.Ok) << beyond.Messages[0].Text;
  // An exact comparison of both coordinates: the point is neither moved back to the border nor
  // rounded.
  EXPECT_EQ(beyond.Data.SavedLineData.Lines(1)[1].Points[2], project.SavedLineData.Lines(1)[1].Points[2]);
}

// Where a point may stand: on its picture, off it (a pixel size made smaller since the point was
// saved, a fit that moved it), anywhere a double reaches whose number text reads back, three
// exponent digits included. Written as a project and as the solver's data file, it reads back
// with the same bits and writes the same text again. Refused: a coordinate that is no finite
// number, and one beyond the capacities of the file, whose number text would not read back (the
// largest doubles round up beyond the range); nothing is written then, and a file that holds
// such a coordinate is refused on reading.
struct PointCase {
  const char* name;
  double x;                        // the point's x; its y is -x
  const char* refusal;             // nullptr: saved and read back; else part of the writer's message
  const char* fileText = nullptr;  // x as a file may hold it, for a refusal on reading
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

// TempFolderTest already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface; TestWithParam would bring that base a second time.
class PointPositions : public test::TempFolderTest, public ::testing::WithParamInterface<PointCase> {};

TEST_P(PointPositions, AreSavedAndReadBackOrRefusedOnBothSides) {
  const PointCase& c = GetParam();
  Project project = RichProject("/data");
  // The record of "second.bmp" has number 2 in the project and becomes pattern 1 when read, so the
  // point is written through Lines(2) and looked up through Lines(1). Taking x and -x tests both
  // signs with one case.
  project.SavedLineData.Lines(2)[0].Points[1] = {c.x, -c.x};  // point 2 of line 1 of "second.bmp"
  if (c.refusal == nullptr) {
    const std::string text = ProjectFileText(project);
    WriteSolverDataFile("MirvoCalc.dat", project);
    EXPECT_EQ(ReadFile("MirvoCalc.dat"), text);
    const ProjectReadResult read = ReadProjectText(text, "off.mcpr", "/data");
    ASSERT_TRUE(read.Ok) << read.Messages[0].Text;
    const std::array<double, 2> back = read.Data.SavedLineData.Lines(1)[0].Points[1];
    // For the case zero, y is -0.0 here and 0.0 after reading, which compare as equal.
    EXPECT_EQ(back, (std::array<double, 2>{c.x, -c.x}));  // the same bits (a zero is written without sign)
    EXPECT_EQ(ProjectFileText(read.Data), text);
    return;
  }
  // Both writers have the same signature and must refuse the same points, so one loop tries them
  // in turn with the same file name; the check at its end also makes sure the second starts
  // without a file.
  for (const auto& write : {WriteProjectFile, WriteSolverDataFile}) {
    try {
      write("refused.mcpr", project);
      ADD_FAILURE() << "no refusal";
    } catch (const WorkspaceError& error) {
      EXPECT_NE(std::string(error.what()).find(c.refusal), std::string::npos) << error.what();
    }
    // A refusal comes before any file with the target name exists, so there is no half-written
    // project to find.
    EXPECT_FALSE(fs::exists("refused.mcpr"));
  }
  // Values that are not finite have no number text a file could hold; words such as "NaN" in a
  // file are covered by RefusedValues.
  if (c.fileText == nullptr) return;
  const std::string original = ProjectFileText(RichProject("/data"));
  const ProjectReadResult read =
      ReadProjectText(WithToken(original, "Number of lines : ", 6, 0, 0, c.fileText), "held.mcpr", "/data");
  EXPECT_FALSE(read.Ok);
  ASSERT_EQ(read.Messages.size(), 1u);
  // Find gives an index from 0, and messages count lines from 1.
  const std::string line = std::to_string(Find(Lines(original), "Number of lines : ", 6) + 1);
  EXPECT_NE(read.Messages[0].Text.find("Line " + line + ": pattern 1 ('second.bmp'): point 2 of line 1 ("),
            std::string::npos)
      << read.Messages[0].Text;
  EXPECT_NE(read.Messages[0].Text.find(") is beyond the capacities of a project file"), std::string::npos)
      << read.Messages[0].Text;
}

constexpr const char* kBeyond =
    "point 2 of line 1 of the pattern 'second.bmp' is beyond the capacities of a project file";
// Separate from the message about capacities, as this one is about a value that is no position at
// all.
constexpr const char* kNotFinite = "a point coordinate is not a finite number";

// Negative coordinates are written with 15 digits. The largest double, 1.7976931348623157E+308,
// rounds up to 1.79769313486232E+308, which is beyond the range and would not read back.
// 1.79769313486231E+308 loses nothing in 15 digits and is therefore the largest case that is
// saved.
INSTANTIATE_TEST_SUITE_P(
    Coordinates, PointPositions,
    ::testing::Values(
        PointCase{"on_the_border", 12.8, nullptr}, PointCase{"just_off_the_picture", 12.80001, nullptr},
        PointCase{"far_off", -1e30, nullptr}, PointCase{"three_exponent_digits", 1e100, nullptr},
        PointCase{"largest_that_reads_back", 1.79769313486231e308, nullptr}, PointCase{"tiny", 1e-300, nullptr},
        PointCase{"smallest", std::numeric_limits<double>::denorm_min(), nullptr}, PointCase{"zero", 0.0, nullptr},
        PointCase{"largest_double", std::numeric_limits<double>::max(), kBeyond, "1.7976931348623157E+308"},
        PointCase{"next_below_the_largest_double", std::nextafter(std::numeric_limits<double>::max(), 0.0), kBeyond,
                  "1.7976931348623155E+308"},
        PointCase{"not_a_number", std::numeric_limits<double>::quiet_NaN(), kNotFinite},
        PointCase{"infinite", -std::numeric_limits<double>::infinity(), kNotFinite}),
    [](const auto& info) { return std::string(info.param.name); });

// Editors that save "UTF-8 with BOM" put three bytes before the first line.
TEST_F(ProjectFileTest, AByteOrderMarkIsPassedOver) {
  const std::string text = ProjectFileText(RichProject(fs::absolute(Folder()).string()));
  // The mark stands before the first line, so a reader that kept it would see three extra bytes
  // there. The rewritten text below has no mark: it belongs to the editor and not to the project.
  WriteFile("bom.mcpr", "\xEF\xBB\xBF" + text);
  const ProjectReadResult read = ReadProjectFile("bom.mcpr");
  ASSERT_TRUE(read.Ok) << (read.Messages.empty() ? "" : read.Messages[0].Text);
  EXPECT_TRUE(read.Messages.empty());
  EXPECT_EQ(ProjectFileText(read.Data), text);
  // The mark alone is an empty file.
  const ProjectReadResult mark = ReadProjectText("\xEF\xBB\xBF", "mark.mcpr", "/data");
  ASSERT_EQ(mark.Messages.size(), 1u);
  // The mark is taken off before the test for an empty file, so a file with nothing else in it
  // gets the same message as one of 0 bytes.
  EXPECT_EQ(mark.Messages[0].Text, "Error reading file 'mark.mcpr'\r\nThe file is empty.");
}

// A name for the test and the complete contents. The contents are a std::string so that zero bytes
// can be part of them.
struct ForeignFile {
  const char* name;
  std::string text;
};

void PrintTo(const ForeignFile& c, std::ostream* os) { *os << c.name; }

class ForeignFiles : public ::testing::TestWithParam<ForeignFile> {};

// A file of another kind is told to be no project, whatever it holds.
TEST_P(ForeignFiles, AreNotMirvoCalcProjectFiles) {
  const ProjectReadResult read = ReadProjectText(GetParam().text, "x.mcpr", "/data");
  EXPECT_FALSE(read.Ok);
  ASSERT_EQ(read.Messages.size(), 1u);
  // The complete message is compared, and it names no line: in a file of another kind a line
  // number would tell the user nothing.
  EXPECT_EQ(read.Messages[0].Text, std::string("Error reading file 'x.mcpr'\r\n") + kNotAProjectReason);
  EXPECT_EQ(read.Messages[0].Title, "MirvoCalc warning!");
}

// The binary text is built with its length, as a plain literal would end at its first zero byte.
// The header has to be the second line, so a file that begins with it is refused. A file of blanks
// or line ends is no project either, which differs from the message for an empty file.
INSTANTIATE_TEST_SUITE_P(
    Files, ForeignFiles,
    ::testing::Values(ForeignFile{"Binary", std::string("BM6\0\0\0\0\0\0\x36\x04\0\0\x28\0\0\0\xff\xfe", 20)},
                      ForeignFile{"TextWithoutHeader", "Lattice parameters : \r\n              3.62 0 0\r\n"},
                      ForeignFile{"HeaderLineFirst",
                                  std::string(kProjectHeaderLine) + "\r\n" + std::string(76, '-') + "\r\n"},
                      ForeignFile{"OneLineWithoutEnd", "hello"}, ForeignFile{"OneBlank", " "},
                      ForeignFile{"BlanksAndLineEnds", "  \r\n\r\n \t\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The line two below "Odds and ends : " holds both indexing parameters. A value of 0.05 is below
// the lower end of 0.1 and is raised to just above it, while 0.1 stays. At the upper end nothing
// is adjusted: 11 is refused.
TEST(ProjectFileRobustness, SmallIndexingParametersAreRaised) {
  const std::string text =
      Replaced(ProjectFileText(RichProject("/data")), "Odds and ends : ", 2, sp14 + "5.0000000E-02 1.0000000E-01");
  const ProjectReadResult read = ReadProjectText(text, "p.mcpr", "/data");
  ASSERT_TRUE(read.Ok);
  // Compared bit for bit, because within the few units that EXPECT_FLOAT_EQ allows, a neighbouring
  // value would pass as well.
  EXPECT_EQ(read.Data.IndexingP1, 0.1000001f);
  EXPECT_EQ(read.Data.IndexingP2, 0.1f);
}

// The file holds the stiffness in single precision: a pair whose texts differ beyond it is no
// pair of one component.
TEST(ProjectFileRobustness, StiffnessPairsAreComparedInSinglePrecision) {
  const std::string original = ProjectFileText(RichProject("/data"));
  // Row 2 of the tensor with a new first component. Its partner in row 1, column 2 is -0.5, and
  // the two must agree after rounding to single precision.
  const auto withC21 = [&](const char* text) {
    return ReadProjectText(
        Replaced(original, "Stiffness tensor : ", 2, std::string(" ") + text + " 251 -1.5 -0.5 0.5 -1.5"), "p.mcpr",
        "/data");
  };
  // Singles just above 0.5 are about 6e-8 apart. -0.50000001 is 1e-8 away from -0.5 and rounds
  // back to it, so the pair is accepted.
  const ProjectReadResult same = withC21("-5.00000010E-01");  // rounds to the single -0.5
  ASSERT_TRUE(same.Ok) << same.Messages[0].Text;
  // The rounding serves the comparison alone: the tensor keeps the double that was read, and its
  // partner stays -0.5.
  EXPECT_EQ(same.Data.StiffnessTensor[1][0], -0.5000000100);
  // -0.50000006 is 6e-8 away from -0.5 and rounds to the neighbouring single, so the two
  // components differ and the file is refused.
  const ProjectReadResult apart = withC21("-5.0000006E-01");  // the next single
  EXPECT_FALSE(apart.Ok);
}

TEST(ProjectFileRobustness, MissingFileIsReported) {
  const ProjectReadResult read = ReadProjectFile("/nonexistent/folder/p.mcpr");
  EXPECT_FALSE(read.Ok);
  ASSERT_EQ(read.Messages.size(), 1u);
  // Just the beginning is compared, with the name as it was given; the reason after it is left
  // open here.
  EXPECT_EQ(read.Messages[0].Text.rfind("Error reading file '/nonexistent/folder/p.mcpr'", 0), 0u);
}

// ---- refused saves ----

struct BadSaveCase {
  const char* name;
  // Changes a copy of the rich project in one place before the save. SavedPatterns[0] is
  // "second.bmp" with number 2, and its lines are under Lines(2).
  std::function<void(Project&)> edit;
  // Part of the writer's message; where the user has to find the place, it includes the name or
  // the number at fault.
  const char* reason;
};

void PrintTo(const BadSaveCase& c, std::ostream* os) { *os << c.name; }

class RefusedSaves : public test::TempFolderTest, public ::testing::WithParamInterface<BadSaveCase> {};

// A save over an existing file must either succeed or change nothing. The old contents are
// compared after the refusal, and the list of the folder shows that no temporary file stays
// behind.
TEST_P(RefusedSaves, NameTheProblemAndLeaveTheOldFile) {
  const BadSaveCase& c = GetParam();
  WriteFile("kept.mcpr", "old contents\r\n");
  Project project = RichProject(Folder().string());
  c.edit(project);
  try {
    WriteProjectFile("kept.mcpr", project);
    // Reached when the writer returns without an exception. An exception of another type is not
    // caught here and fails the test too.
    ADD_FAILURE() << "no refusal";
  } catch (const WorkspaceError& error) {
    EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
  }
  EXPECT_EQ(ReadFile("kept.mcpr"), "old contents\r\n");
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"kept.mcpr"});
}

// Covers names the text format can't hold, counts that disagree, numbers outside the limits and
// values that would not read back. The second record has number 1, so setting it to 2 makes two
// records with one number. Resizing to 65 fills the line with points at zero, so the number of
// points is the one thing wrong.
INSTANTIATE_TEST_SUITE_P(
    Saves, RefusedSaves,
    ::testing::Values(
        BadSaveCase{"comma_in_name", [](Project& p) { p.SavedPatterns[1].CpFileName = "a,b.bmp"; },
                    "pattern name 'a,b.bmp' contains a comma"},
        BadSaveCase{"quote_first", [](Project& p) { p.SavedPatterns[0].CpFileName = "\"q.bmp"; },
                    "begins with a double quote"},
        BadSaveCase{"blank_first", [](Project& p) { p.SavedPatterns[0].CpFileName = " q.bmp"; }, "begins with a blank"},
        BadSaveCase{"line_break", [](Project& p) { p.SavedPatterns[0].CpFileName = "a\nb.bmp"; },
                    "contains a line break"},
        BadSaveCase{"comma_in_folder", [](Project& p) { p.PatternList[0] = "/data/x,y"; },
                    "folder name '/data/x,y' contains a comma"},
        BadSaveCase{"line_count_differs", [](Project& p) { p.SavedPatterns[0].CpNumberOfLines = 3; },
                    "counts 3 lines but has 2"},
        BadSaveCase{"number_outside", [](Project& p) { p.SavedPatterns[1].CpPatternNumber = 11; }, "pattern number 11"},
        BadSaveCase{"number_twice", [](Project& p) { p.SavedPatterns[1].CpPatternNumber = 2; }, "pattern number 2"},
        BadSaveCase{"too_many_elements", [](Project& p) { p.ElementCount = 17; }, "17 elements"},
        BadSaveCase{"too_many_points", [](Project& p) { p.SavedLineData.Lines(2)[0].Points.resize(65); },
                    "more than 64 points"},
        BadSaveCase{"point_beyond_the_capacities",
                    [](Project& p) { p.SavedLineData.Lines(2)[1].Points[2][0] = -std::numeric_limits<double>::max(); },
                    "point 3 of line 2 of the pattern 'second.bmp' is beyond the capacities of a project file"},
        BadSaveCase{"camera_length_no_pixel_resolves", [](Project& p) { p.SavedPatterns[1].CpCameraLength = 1e14; },
                    "the camera length of the pattern 'first pattern.bmp' is too long for the pixel size"},
        BadSaveCase{
            "not_a_number",
            [](Project& p) { p.SavedLineData.Lines(2)[1].Points[0][1] = std::numeric_limits<double>::quiet_NaN(); },
            "a point coordinate is not a finite number"}),
    [](const auto& info) { return info.param.name; });

// The folder line is skipped as one text item, so an apostrophe in the folder (a home folder
// such as /home/o'neil) neither refuses the save nor shifts the reading.
TEST_F(ProjectFileTest, FolderWithApostropheIsWrittenAndTheProjectReadsBack) {
  // The folder need not exist: the writer just puts its name into the text.
  const Project project = RichProject("/home/o'neil/patterns");
  WriteProjectFile("o.mcpr", project);
  const std::vector<std::string> lines = Lines(ReadFile("o.mcpr"));
  // The name stands between apostrophes as it is, with the one inside neither doubled nor escaped.
  // Reading up to the next apostrophe would therefore stop after "/home/o".
  EXPECT_EQ(lines[Find(lines, "Path : ", 1)], std::string(14, ' ') + "'/home/o'neil/patterns'");
  const ProjectReadResult read = ReadProjectFile("o.mcpr");
  ASSERT_TRUE(read.Ok) << (read.Messages.empty() ? "" : read.Messages[0].Text);
  // Everything after the folder line read back in place: the rewrite is the same text.
  Project again = read.Data;
  // The reader has put the test's folder into entry 0; the original one is set again, so that the
  // folder line can't make the texts differ.
  again.PatternList[0] = project.PatternList[0];
  EXPECT_EQ(ProjectFileText(again), ReadFile("o.mcpr"));
}

// The folder in the path does not exist. The save reports this under the name it was given,
// creates no folders, and leaves nothing behind in the current one.
TEST_F(ProjectFileTest, WriteFailureIsReported) {
  try {
    WriteProjectFile("no/such/folder/p.mcpr", StartValuesProject());
    ADD_FAILURE() << "no failure";
  } catch (const WorkspaceError& error) {
    // The rest of the message is not compared, just the name of the file and the line break before
    // the reason.
    EXPECT_EQ(std::string(error.what()).rfind("Error writing file 'no/such/folder/p.mcpr'\r\n", 0), 0u);
  }
  EXPECT_TRUE(FolderEntries(Folder()).empty());
}

// Saving over a project the user made read-only says so, and keeps it.
TEST_F(ProjectFileTest, AReadOnlyProjectIsNotReplaced) {
  test::WriteFile("p.mcpr", "the user's project\r\n");
  // Takes away the write permission of the owner too. On POSIX systems, replacing a file by
  // renaming another over it asks for permission on the folder and not on the file, so the mode of
  // the file alone would not stop such a save.
  ASSERT_EQ(::chmod("p.mcpr", 0444), 0);
  try {
    WriteProjectFile("p.mcpr", StartValuesProject());
    ADD_FAILURE() << "no failure";
  } catch (const WorkspaceError& error) {
    // The complete message, with the reason in words.
    EXPECT_EQ(std::string(error.what()), "Error writing file 'p.mcpr'\r\n'p.mcpr' is read-only.");
  }
  EXPECT_EQ(ReadFile("p.mcpr"), "the user's project\r\n");
  // The refusal leaves the folder as it was, without a temporary file next to the project.
  EXPECT_EQ(FolderEntries(Folder()), std::vector<std::string>{"p.mcpr"});
}

// A project named by the user that is a named pipe, a link to a device, a folder or longer than
// any project: refused at once with one message that names the file and the reason, and no data.
class SpecialProjectFiles : public test::TempFolderTest, public ::testing::WithParamInterface<test::SpecialFile> {};

// The shared helper sets up each kind of special file and is given the name of the reader, the
// file name, the limit of bytes and a function that reads the file and returns the message.
TEST_P(SpecialProjectFiles, AreRefusedUnreadWithOneMessage) {
  test::ExpectRefusedUnread({"ReadProjectFile", "special.mcpr", kMaxProjectFileBytes,
                             [] {
                               const ProjectReadResult read = ReadProjectFile("special.mcpr");
                               // An empty string stands for a file that was accepted, as a refusal
                               // has a text to return.
                               if (read.Ok) return std::string();
                               // A wrong number of messages is returned as a text of its own,
                               // which also keeps Messages[0] from being used on an empty list.
                               if (read.Messages.size() != 1) return std::string("not one message");
                               // Compares the projects themselves, where RefusedValues compares
                               // their texts, so members that are not written to the file can
                               // count as well.
                               EXPECT_EQ(read.Data, Project{});
                               return read.Messages[0].Text;
                             }},
                            GetParam());
}

// The kinds come from the shared support code, so a kind added there is tried on the project
// reader without a change here.
INSTANTIATE_TEST_SUITE_P(Kinds, SpecialProjectFiles, ::testing::ValuesIn(test::kSpecialFiles), test::KindName);

}  // namespace
}  // namespace mirvo
