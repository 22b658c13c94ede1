// Tests of the reflection-list reader and of building the list through the library.
#include "core/reflection_list.h"

#include "common/exchange_files.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace core = mirvo::core;
namespace fs = std::filesystem;
using core::Hkl;
using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

// Calls Next until it returns false, which marks the end of the list. An error thrown by Next
// passes through and the entries gathered so far are lost, so the damaged lists below use a loop
// of their own.
std::vector<Hkl> ReadAll(core::ReflectionListReader& reader) {
  std::vector<Hkl> out;
  Hkl hkl;
  while (reader.Next(hkl)) out.push_back(hkl);
  return out;
}

class ReflectionListReading : public TempFolderTest {};

TEST_F(ReflectionListReading, GivesTheEntriesInFileOrder) {
  // The same three entries are read with CRLF and with bare LF line ends, so a carriage return
  // must never reach the indices or the text behind them.
  for (const std::string eol : {"\r\n", "\n"}) {
    // Three header lines come first: a title, a line that begins with the entry count, and the
    // column heading. Each entry is three indices and then some text, whose form is free.
    WriteFile(mirvo::kListHkl, "Title line" + eol + "  3 reflections" + eol + "  h k l  rest" + eol +
                                   "   1   1   1   2.09 1.0" + eol + "  -2   0   0  x" + eol + "   1  -1   2 y" + eol);
    auto reader = core::ReflectionListReader::Open(mirvo::kListHkl);
    EXPECT_EQ(reader.Count(), 3);
    EXPECT_EQ(ReadAll(reader), (std::vector<Hkl>{{1, 1, 1}, {-2, 0, 0}, {1, -1, 2}}));
    // The call to Next that reports the end is not counted: four calls, three entries.
    EXPECT_EQ(reader.EntriesRead(), 3);
  }
}

TEST_F(ReflectionListReading, StopsAfterNEvenWhenMoreLinesFollow) {
  // The count on the second line decides where reading ends, not the end of the file, so "2 0 0 b"
  // is never delivered.
  WriteFile(mirvo::kListHkl, "T\r\n1 entry\r\nH\r\n1 1 1 a\r\n2 0 0 b\r\n");
  auto reader = core::ReflectionListReader::Open(mirvo::kListHkl);
  EXPECT_EQ(ReadAll(reader), (std::vector<Hkl>{{1, 1, 1}}));
}

struct DamagedCase {
  const char* name;
  const char* text;  // nullptr: no file at all
  int readable;      // entries delivered before the error
  const char* says;  // part of the message
};

class ReflectionListDamaged : public TempFolderTest, public ::testing::WithParamInterface<DamagedCase> {};

// Open and Next share one try block, because some damage shows in the header and some only at a
// later entry. The entries are collected outside it so that they can still be counted after the
// throw.
TEST_P(ReflectionListDamaged, EndsWithAMessageInsteadOfGarbage) {
  const DamagedCase& c = GetParam();
  if (c.text) WriteFile(mirvo::kListHkl, c.text);
  std::vector<Hkl> got;
  try {
    auto reader = core::ReflectionListReader::Open(mirvo::kListHkl);
    Hkl hkl;
    while (reader.Next(hkl)) got.push_back(hkl);
    // Reached only when Next ended the list normally, which no row of the table allows.
    FAIL() << "no error";
  } catch (const core::ReflectionListError& e) {
    // The message must give both the cause and the file it concerns.
    EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("List.HKL"), std::string::npos) << e.what();
  }
  EXPECT_EQ(static_cast<int>(got.size()), c.readable);
}

// A row gives the file text, the entries delivered before the error and a part of the message.
// "Short" promises 3 entries and holds 2, so two are read and the third call fails with "after 2
// of its 3".
INSTANTIATE_TEST_SUITE_P(
    Table, ReflectionListDamaged,
    ::testing::Values(
        DamagedCase{"Missing", nullptr, 0, "missing"}, DamagedCase{"Empty", "", 0, "header"},
        DamagedCase{"HeaderOnly", "T\r\n5 entries\r\n", 0, "header"},
        DamagedCase{"Short", "T\r\n3 entries\r\nH\r\n1 1 1 a\r\n2 0 0 b\r\n", 2, "after 2 of its 3"},
        // Nothing after l: the text item would swallow the next entry.
        DamagedCase{"NoTextAfterIndices", "T\r\n3 entries\r\nH\r\n1 1 1 a\r\n2 0 0\r\n2 2 0 c\r\n", 1, "no text after"},
        DamagedCase{"BlankLineAmongEntries", "T\r\n2 entries\r\nH\r\n\r\n1 1 1 a\r\n", 0, "no text after"},
        DamagedCase{"NegativeCount", "T\r\n-2 entries\r\nH\r\n", 0, "negative"},
        // Words read as 0 and fractions rounded: (0 1 1) and (2 0 0) in place of the
        // damaged entries, a list of no entries in place of the count.
        DamagedCase{"WordForAnIndex", "T\r\n2 entries\r\nH\r\n1 1 1 a\r\nNaN 1 1 b\r\n", 1,
                    "entry 2 holds 'NaN' where a Miller index belongs"},
        DamagedCase{"FractionForAnIndex", "T\r\n2 entries\r\nH\r\n2 0.5 0 a\r\n1 1 1 b\r\n", 0,
                    "entry 1 holds '0.5' where a Miller index belongs"},
        DamagedCase{"WordForTheCount", "T\r\nsome entries\r\nH\r\n1 1 1 a\r\n", 0,
                    "its entry count 'some' is not a whole number"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

TEST_F(ReflectionListReading, OpensTheListOfTheProgramFolderAndMakesItCurrent) {
  const fs::path program = Folder() / "program";
  fs::create_directory(program);
  fs::create_directory(Folder() / "elsewhere");
  WriteFile(program / mirvo::kListHkl, "T\r\n1 entry\r\nH\r\n0 0 4 x\r\n");
  // Starting from another folder shows that OpenReflectionList itself changes the current one.
  fs::current_path(Folder() / "elsewhere");
  auto reader = core::OpenReflectionList(program);
  // Both sides are made canonical, since one folder can be spelt in several ways, for example
  // through a link.
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(program));
  EXPECT_EQ(ReadAll(reader), (std::vector<Hkl>{{0, 0, 4}}));
}

// ---- building ----

// What the fake library received, copied out of the by-reference arguments.
struct Received {
  int calls = 0;
  std::vector<float> basis, xyz, occupancy;
  std::vector<std::int32_t> atomCount, elementNumbers;
  std::int32_t elementCount = 0, maxMiller = 0, option = 0;
  float minRatio = 0, wavelength = 0;
  // Starts as true so that a writer that was never called cannot look like one that found the old
  // list removed.
  bool oldListPresent = true;
  fs::path currentFolder;
  // The one input among these records: the status FakeWriter returns, where 0 means success.
  int answer = 0;
};
// Global because FakeWriter is a plain function and has no other way to reach the test's data.
Received received;

// Stands in for the library's writer. It copies whole arrays at their full fixed sizes, 16
// elements with 128 atom slots each, whatever the element count says, so a caller passing shorter
// arrays would be read past their end.
int FakeWriter(const float* basis, const std::int32_t* elementCount, const std::int32_t* atomCount,
               const std::int32_t* elementNumbers, const float* atomXYZ, const float* occupancy,
               const std::int32_t* maxMillerIndex, const std::int32_t* option, const float* minIntensityRatio,
               const float* wavelength) {
  Received& r = received;
  ++r.calls;
  r.basis.assign(basis, basis + 9);
  r.elementCount = *elementCount;
  r.atomCount.assign(atomCount, atomCount + 16);
  r.elementNumbers.assign(elementNumbers, elementNumbers + 16);
  r.xyz.assign(atomXYZ, atomXYZ + 16 * 128 * 3);
  r.occupancy.assign(occupancy, occupancy + 16 * 128);
  r.maxMiller = *maxMillerIndex;
  r.option = *option;
  r.minRatio = *minIntensityRatio;
  r.wavelength = *wavelength;
  // The relative name is looked up in the current folder, so this sees the list only if the caller
  // has already changed to the program folder.
  r.oldListPresent = fs::exists(mirvo::kListHkl);
  r.currentFolder = fs::current_path();
  // Only a successful call leaves a list behind; with any other answer the folder stays as the
  // caller prepared it.
  if (r.answer == 0) WriteFile(mirvo::kListHkl, "T\r\n1 entry\r\nH\r\n1 1 1 x\r\n");
  return r.answer;
}

class ReflectionListBuilding : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The global record outlives each test, so it is reset here; a test must set its answer after
    // this point.
    received = Received{};
    program_ = Folder() / "program";
    fs::create_directory(program_);
    fs::create_directory(Folder() / "elsewhere");
    fs::current_path(Folder() / "elsewhere");
  }
  fs::path program_;
};

TEST_F(ReflectionListBuilding, PassesTheCrystalInTheLibrarysLayout) {
  core::ReflectionListRequest request;
  request.LatticeBasis = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}}};  // no symmetry to hide a transposition
  request.ElementCount = 1;
  request.ElementNumbers[0] = 62;
  request.AtomCount[0] = 4;
  request.AtomXYZ[0][1] = {0.0f, 0.5f, 0.25f};
  request.AtomXYZ[15][127] = {0.125f, 0.375f, 0.625f};  // the last slot goes over too
  // The element index 3 lies beyond ElementCount, so this also checks that unused slots are passed
  // on unchanged.
  request.Occupancy[3][2] = 0.75f;
  request.MaxMillerIndex = 5;
  request.MinIntensityRatio = 0.3f;
  request.Wavelength = 1.54061;
  std::string detail;
  ASSERT_TRUE(core::BuildReflectionList(request, program_, &detail, &FakeWriter)) << detail;
  const Received& r = received;
  ASSERT_EQ(r.calls, 1);
  // The request holds a, b and c as rows, while the library gets them component by component: a_y
  // = 2 moves from place 1 to place 3.
  EXPECT_EQ(r.basis, (std::vector<float>{1, 4, 7, 2, 5, 8, 3, 6, 10}));  // a_x, b_x, c_x, a_y, …
  EXPECT_EQ(r.elementCount, 1);
  EXPECT_EQ(r.elementNumbers[0], 62);
  EXPECT_EQ(r.atomCount[0], 4);
  // (e, a, k) at e + 16·a + 2048·k, 0-based.
  EXPECT_EQ(r.xyz[0 + 16 * 1 + 2048 * 1], 0.5f);
  EXPECT_EQ(r.xyz[0 + 16 * 1 + 2048 * 2], 0.25f);
  EXPECT_EQ(r.xyz[15 + 16 * 127 + 2048 * 0], 0.125f);
  // 15 + 2032 + 4096 = 6143 is the last of the 6144 values, so a wrong stride or a short copy
  // shows here.
  EXPECT_EQ(r.xyz[15 + 16 * 127 + 2048 * 2], 0.625f);
  EXPECT_EQ(r.occupancy[3 + 16 * 2], 0.75f);
  EXPECT_EQ(r.maxMiller, 5);
  EXPECT_EQ(r.option, 1);
  EXPECT_EQ(r.minRatio, 0.3f);
  // The request keeps the wavelength in double precision and the library takes a float, so the
  // expected value is rounded in the same way.
  EXPECT_EQ(r.wavelength, static_cast<float>(1.54061));
  EXPECT_EQ(fs::canonical(r.currentFolder), fs::canonical(program_));
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(program_));
}

TEST_F(ReflectionListBuilding, RemovesThePreviousListFirst) {
  WriteFile(program_ / mirvo::kListHkl, "T\r\n1 entry\r\nH\r\n2 0 0 old crystal\r\n");
  received.answer = 3;  // the library fails
  std::string detail;
  EXPECT_FALSE(core::BuildReflectionList(core::ReflectionListRequest{}, program_, &detail, &FakeWriter));
  EXPECT_FALSE(received.oldListPresent) << "the library must not see the previous list";
  EXPECT_FALSE(fs::exists(program_ / mirvo::kListHkl)) << "a failed build must not leave the old list in use";
  EXPECT_NE(detail.find("status 3"), std::string::npos) << detail;
  // With the old list removed and no new one written, opening has to fail instead of giving the
  // entries of the previous crystal.
  EXPECT_THROW(core::OpenReflectionList(program_), core::ReflectionListError);
}

TEST_F(ReflectionListBuilding, FailsWhenTheProgramFolderIsMissing) {
  std::string detail;
  EXPECT_FALSE(core::BuildReflectionList(core::ReflectionListRequest{}, Folder() / "nowhere", &detail, &FakeWriter));
  EXPECT_EQ(received.calls, 0);
  EXPECT_FALSE(detail.empty());
}

TEST_F(ReflectionListBuilding, WritesAListEveryReaderCanWalkWithTheLibrary) {
  // The real library with the program's table: the default crystal of the program.
  const fs::path table = mirvo::test::ProgramDir() / mirvo::kScatteringTableFile;
  ASSERT_TRUE(fs::exists(table)) << "the build has not generated " << table;
  // The writer runs with the program folder current, so the table must lie there before the build
  // starts.
  fs::copy_file(table, program_ / mirvo::kScatteringTableFile);
  core::ReflectionListRequest request;
  request.LatticeBasis = {{{3.62, 0, 0}, {0, 3.62, 0}, {0, 0, 3.62}}};
  request.ElementNumbers[0] = 62;
  request.AtomCount[0] = 4;
  request.AtomXYZ[0] = {{{0, 0, 0}, {0, 0.5f, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0.5f, 0}}};
  // Fills all slots, not just the four atoms in use; AtomCount limits what counts.
  for (auto& row : request.Occupancy) row.fill(1.0f);
  std::string detail;
  ASSERT_TRUE(core::BuildReflectionList(request, program_, &detail)) << detail;
  auto reader = core::OpenReflectionList(program_);
  const auto entries = ReadAll(reader);
  EXPECT_EQ(static_cast<int>(entries.size()), reader.Count());
  // Without this an empty list would pass the loop below unchecked.
  ASSERT_FALSE(entries.empty());
  for (const Hkl& h : entries) {
    // The four atoms form a face-centred cell, which reflects only when the indices are all even
    // or all odd: (1 1 1) and (2 0 0) pass, (2 1 0) fails the first comparison.
    const bool unmixed = (h[0] % 2 == 0) == (h[1] % 2 == 0) && (h[1] % 2 == 0) == (h[2] % 2 == 0);
    EXPECT_TRUE(unmixed);
  }
}

// A reflection list that is a named pipe, a link to a device, a folder or longer than any list:
// refused at once, naming the list and the reason.
class ReflectionListSpecial : public TempFolderTest, public ::testing::WithParamInterface<mirvo::test::SpecialFile> {};

TEST_P(ReflectionListSpecial, IsRefusedUnread) {
  // The helper gets the list's file name, its size limit and an action that tries to open it and
  // hands back the failure as a ReflectionListError.
  mirvo::test::ExpectRefusedUnread(
      {"ReflectionList", "List.HKL", mirvo::kListHklMaxBytes,
       [] {
         return mirvo::test::FailureOf<core::ReflectionListError>([] { core::ReflectionListReader::Open("List.HKL"); });
       }},
      GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReflectionListSpecial, ::testing::ValuesIn(mirvo::test::kSpecialFiles),
                         mirvo::test::KindName);

}  // namespace
