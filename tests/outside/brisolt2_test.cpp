// The families of reflecting planes (Brisolt_2): the textbook multiplicities of the Laue groups,
// the Friedel mates, the order by |g|, the cut at 40, and the program's files.
#include "outside/brisolt2/reflection_families.h"

#include "common/text_item_reader.h"
#include "outside/chain/chain_files.h"
#include "outside/pendrax1/laue_rotations.h"
#include "tests/outside/chain_fixtures.h"
#include "tests/outside/stand_in_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace mirvo::outside {
namespace {

using test::CellBasis;

struct MultiplicityCase {
  const char* name;
  int group;
  Mat3 basis;
  std::map<core::Hkl, int> members;  // representative → reflections of its family (± counted)
};

std::string PrintCase(const testing::TestParamInfo<MultiplicityCase>& info) { return info.param.name; }

const Mat3 kCubic = CellBasis(4.0, 4.0, 4.0, 90, 90, 90);
const Mat3 kHexagonal = CellBasis(3.0, 3.0, 5.0, 90, 90, 120);
const Mat3 kTetragonal = CellBasis(4.0, 4.0, 6.0, 90, 90, 90);
const Mat3 kMonoclinic = CellBasis(5.0, 6.0, 7.0, 90, 100, 90);

const MultiplicityCase kCases[] = {
    {"m3m",
     1,
     kCubic,
     {{{1, 0, 0}, 6}, {{1, 1, 0}, 12}, {{1, 1, 1}, 8}, {{2, 1, 0}, 24}, {{2, 1, 1}, 24}, {{3, 2, 1}, 48}}},
    // m3 has no 4-fold: (2 1 0) and (1 2 0) are families of their own.
    {"m3", 2, kCubic, {{{1, 0, 0}, 6}, {{1, 1, 1}, 8}, {{2, 1, 0}, 12}, {{1, 2, 0}, 12}, {{3, 2, 1}, 24}}},
    {"6_mmm",
     3,
     kHexagonal,
     {{{1, 0, 0}, 6}, {{0, 0, 1}, 2}, {{1, 1, 0}, 6}, {{1, 0, 1}, 12}, {{2, 1, 0}, 12}, {{2, 1, 1}, 24}}},
    {"6_m", 4, kHexagonal, {{{1, 0, 0}, 6}, {{0, 0, 1}, 2}, {{2, 1, 0}, 6}, {{2, 1, 1}, 12}}},
    {"4_mmm", 7, kTetragonal, {{{1, 0, 0}, 4}, {{0, 0, 1}, 2}, {{1, 1, 0}, 4}, {{2, 1, 0}, 8}, {{2, 1, 1}, 16}}},
    {"2_m", 10, kMonoclinic, {{{1, 0, 0}, 2}, {{0, 1, 0}, 2}, {{1, 1, 0}, 4}, {{1, 0, 1}, 2}, {{1, 1, 1}, 4}}},
    {"triclinic", 11, CellBasis(5, 6, 7, 80, 95, 105), {{{1, 0, 0}, 2}, {{1, 1, 1}, 2}}},
};

class FamilyMultiplicities : public testing::TestWithParam<MultiplicityCase> {};

TEST_P(FamilyMultiplicities, FollowTheLaueGroup) {
  const MultiplicityCase& c = GetParam();
  const std::vector<Mat3> ops = ProperRotations(LaueGroupAt(c.group), c.basis, 0.01).Operations;
  // The expected representatives first, so that each is the first listed member of its family.
  std::vector<core::Hkl> listed;
  for (const auto& entry : c.members) listed.push_back(entry.first);
  for (const core::Hkl& h : test::IndexRange(c.basis, 6)) {
    const core::Hkl minus{-h[0], -h[1], -h[2]};
    if (!c.members.count(h) && !c.members.count(minus)) listed.push_back(h);
  }
  const std::vector<ReflectionFamily> families = ReduceToFamilies(listed, c.basis, ops, -1);

  // The families cover the list exactly: every entry stands for itself and its Friedel mate.
  int covered = 0;
  for (const ReflectionFamily& f : families) covered += f.Members;
  EXPECT_EQ(covered, 2 * static_cast<int>(listed.size()));

  for (const auto& [hkl, members] : c.members) {
    bool seen = false;
    for (const ReflectionFamily& f : families) {
      if (f.Representative != hkl) continue;
      seen = true;
      EXPECT_EQ(f.Members, members) << hkl[0] << " " << hkl[1] << " " << hkl[2];
    }
    EXPECT_TRUE(seen) << hkl[0] << " " << hkl[1] << " " << hkl[2] << " is no representative";
  }
  for (std::size_t k = 1; k < families.size(); ++k) EXPECT_LE(families[k - 1].GLength, families[k].GLength);
}

INSTANTIATE_TEST_SUITE_P(LaueGroups, FamilyMultiplicities, testing::ValuesIn(kCases), PrintCase);

// The list's extinctions and its order carry over: only listed reflections make families, the
// strongest listed member represents its family, and at most the asked number are kept.
TEST(ReflectionFamilies, KeepTheListsChoiceAndOrder) {
  const std::vector<Mat3> ops = ProperRotations(LaueGroupAt(1), kCubic, 0.01).Operations;
  // Face-centred: h, k, l all even or all odd. The list gives (-1 1 1) before (1 1 1).
  std::vector<core::Hkl> listed = {{2, 0, 0}, {-1, 1, 1}, {1, 1, 1}, {0, 2, 0}, {2, 2, 0}, {1, 1, 3}, {2, 2, 2}};
  const std::vector<ReflectionFamily> families = ReduceToFamilies(listed, kCubic, ops);
  ASSERT_EQ(families.size(), 5u);
  const core::Hkl expected[] = {{-1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {1, 1, 3}, {2, 2, 2}};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(families[k].Representative, expected[k]) << k;

  const std::vector<core::Hkl> many = test::IndexRange(kCubic, 12);
  EXPECT_EQ(ReduceToFamilies(many, kCubic, ops).size(), static_cast<std::size_t>(kMaxReflectionFamilies));
  EXPECT_EQ(ReduceToFamilies(many, kCubic, ops, 7).size(), 7u);
}

// A cell with a row of 1e11 A: the cubic rotations take its indices to elements far beyond the
// int range, which are no operations on indices; only the identity is left, and each family
// holds a reflection and its Friedel mate.
TEST(ReflectionFamilies, AVerySkewedCellKeepsOnlyTheIdentity) {
  const Mat3 skewed = {{{4, 0, 0}, {0, 4, 0}, {99999999999, 0, 1000}}};
  const std::vector<Mat3> ops = ProperRotations(LaueGroupAt(1), kCubic, 0.01).Operations;
  const std::vector<core::Hkl> listed = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}};
  const std::vector<ReflectionFamily> families = ReduceToFamilies(listed, skewed, ops);
  ASSERT_EQ(families.size(), listed.size());
  for (const ReflectionFamily& f : families) EXPECT_EQ(f.Members, 2);
}

class Brisolt2Program : public test::TempFolderTest {};

TEST_F(Brisolt2Program, WritesTheFamiliesTheMainProgramReads) {
  const Mat3 basis = CellBasis(3.61, 3.61, 3.61, 90, 90, 90);
  std::vector<core::Hkl> fcc;
  for (const core::Hkl& h : test::IndexRange(basis, 4))
    if ((h[0] + h[1]) % 2 == 0 && (h[1] + h[2]) % 2 == 0) fcc.push_back(h);
  test::WriteFile("List.HKL", test::ListHklText(fcc));
  WriteSymmetryFile("symmetry.prp", "Proper rotations", "Cubic", 7, 1,
                    ProperRotations(LaueGroupAt(1), basis, 0.01).Operations);
  test::WriteFile("BASIS.FVK",
                  "#Lattice (basis) vectors:\r\n \r\nFirst vector:\r\n3.61 0 0\r\nSecond vector:\r\n0 3.61 0\r\n"
                  "Third vector: \r\n0 0 3.61\r\nPrecision:\r\n1.083E-02\r\n");
  const test::ProgramRun run = test::RunProgram("Brisolt_2");
  ASSERT_EQ(run.exit_status, 0) << run.output;

  TextItemReader file = TextItemReader::OpenFile("reflects.fvk", kReflectsFileMaxBytes);
  file.SkipItems(2);
  const int n = file.ReadInt32();
  file.SkipItems(1);
  ASSERT_EQ(n, 6);  // h² + k² + l² ≤ 16
  const core::Hkl first[] = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2}, {4, 0, 0}};
  for (const core::Hkl& expected : first) {
    core::Hkl h;
    for (auto& i : h) i = file.ReadInt32();
    // A representative of the right family: same indices up to order and signs.
    core::Hkl a = h, b = expected;
    for (auto& i : a) i = std::abs(i);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
  EXPECT_EQ(test::ReadFile("reflects.fvk").find(','), std::string::npos);
}

TEST_F(Brisolt2Program, FailsWithoutOutputWhenAnInputIsMissing) {
  WriteSymmetryFile("symmetry.prp", "Proper rotations", "Triclinic", 1, 1, {la::Identity<3>()});
  test::WriteFile("BASIS.FVK",
                  "#Lattice (basis) vectors:\r\n \r\nFirst vector:\r\n3 0 0\r\nSecond vector:\r\n0 3 0\r\n"
                  "Third vector: \r\n0 0 3\r\nPrecision:\r\n0.009\r\n");
  test::ProgramRun run = test::RunProgram("Brisolt_2");
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_FALSE(std::filesystem::exists("reflects.fvk"));
  test::WriteFile("List.HKL", test::ListHklText({{1, 0, 0}}));
  std::filesystem::remove("symmetry.prp");
  run = test::RunProgram("Brisolt_2");
  EXPECT_EQ(run.exit_status, 1) << run.output;
  EXPECT_FALSE(std::filesystem::exists("reflects.fvk"));
}

// Brisolt_2 as the chain runs it, in a folder that holds an earlier run's "reflects.fvk".
constexpr char kTriclinicPrp[] =
    "Proper rotations of the Laue group -1\r\nCartesian frame of the lattice basis\r\n   1   1   1\r\n"
    " Operation  1\r\n 1 0 0\r\n 0 1 0\r\n 0 0 1\r\n";
constexpr char kBasis3[] =
    "#Lattice (basis) vectors:\r\n \r\nFirst vector:\r\n3 0 0\r\nSecond vector:\r\n0 3 0\r\n"
    "Third vector: \r\n0 0 3\r\nPrecision:\r\n0.009\r\n";

std::vector<test::StandInRun> Brisolt2RunCases() {
  const std::string list = test::ListHklText({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
  return {
      {"three_reflections",
       {{"List.HKL", list}, {"symmetry.prp", kTriclinicPrp}, {"BASIS.FVK", kBasis3}},
       {},
       0,
       "Brisolt_2: 3 families of reflecting planes written."},
      {"no_reflection_list",
       {{"symmetry.prp", kTriclinicPrp}, {"BASIS.FVK", kBasis3}},
       {},
       1,
       "Brisolt_2: The reflection list \"List.HKL\" is missing or cannot be read."},
      {"no_symmetry_file",
       {{"List.HKL", list}, {"BASIS.FVK", kBasis3}},
       {},
       1,
       "Brisolt_2: \"symmetry.prp\" cannot be read"},
      {"basis_cut_inside_its_last_number",
       {{"List.HKL", list},
        {"symmetry.prp", kTriclinicPrp},
        {"BASIS.FVK", std::string(kBasis3).substr(0, sizeof kBasis3 - 4)}},
       {},
       1,
       "Brisolt_2: \"BASIS.FVK\" ends inside a record: it may be truncated."},
  };
}

class Brisolt2Runs : public test::TempFolderTest, public testing::WithParamInterface<test::StandInRun> {};

TEST_P(Brisolt2Runs, LeaveTheirOwnOutputOrNone) { test::ExpectStandInRun("Brisolt_2", {"reflects.fvk"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, Brisolt2Runs, testing::ValuesIn(Brisolt2RunCases()),
                         [](const testing::TestParamInfo<test::StandInRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mirvo::outside
