// The exchange files of line indexing: goldens of the files the main program writes, the
// readers of the files the chain leaves (item by item, where an inserted empty line shifts every
// later item), and both directions against the stand-ins' own readers and writers.
#include "workflow/orientation_chain_files.h"

#include "converter/orientation_utilities.h"
#include "outside/brisolt2/reflection_families.h"
#include "outside/chain/chain_files.h"
#include "outside/falvon2/orientation_job.h"
#include "common/exchange_files.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>

namespace mirvo::workflow {
namespace {

using test::ReadFile;
using test::WriteFile;

class ChainFilesTest : public test::TempFolderTest {};

constexpr char kBasisGolden[] =
    "#Lattice (basis) vectors:\r\n"
    " \r\n"
    "First vector:\r\n"
    "3.6099999999999999E00 0.00000000000000E00 0.00000000000000E00\r\n"
    "Second vector:\r\n"
    "0.00000000000000E00 3.6099999999999999E00 0.00000000000000E00\r\n"
    "Third vector: \r\n"
    "5.000000000000000E-01 -1.250000000000000E00 5.1250000000000000E00\r\n"
    "Precision:\r\n"
    "1.234500000000000E-02\r\n";

const core::Mat3 kBasis{{{3.61, 0, 0}, {0, 3.61, 0}, {0.5, -1.25, 5.125}}};

TEST_F(ChainFilesTest, BasisFileHasTheLayoutTheConverterAndThePrecisionReaderTake) {
  WriteBasisFile("BASIS.FVK", kBasis);
  EXPECT_EQ(ReadFile("BASIS.FVK"), kBasisGolden);
  // The converter's READ_BASIS_FILE (through the chain's reader) gets the basis back exactly.
  const outside::BasisFile read = outside::ReadBasisFile("BASIS.FVK");
  EXPECT_EQ(read.Basis, kBasis);
  EXPECT_DOUBLE_EQ(read.Precision, 0.012345);
}

struct GroupCode {
  int group;
  const char* line;
};

class SymmetryDatTest : public test::TempFolderTest, public testing::WithParamInterface<GroupCode> {};

TEST_P(SymmetryDatTest, HoldsOneAndTheCodeLineOfTheGroup) {
  WriteSymmetryDat("symmetry.dat", GetParam().group);
  EXPECT_EQ(ReadFile("symmetry.dat"), std::string("   1\r\n") + GetParam().line + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(LaueGroups, SymmetryDatTest,
                         testing::Values(GroupCode{1, "   7  1"}, GroupCode{2, "   7  5"}, GroupCode{3, "   6  1"},
                                         GroupCode{4, "   6  5"}, GroupCode{5, "   4  1"}, GroupCode{6, "   4  5"},
                                         GroupCode{7, "   5  1"}, GroupCode{8, "   5  5"}, GroupCode{9, "   3  1"},
                                         GroupCode{10, "   2  1"}, GroupCode{11, "   1  1"}, GroupCode{0, "   1  1"},
                                         GroupCode{12, "   1  1"}, GroupCode{-3, "   1  1"}),
                         [](const testing::TestParamInfo<GroupCode>& info) {
                           return info.param.group < 0 ? "minus_" + std::to_string(-info.param.group)
                                                       : "group_" + std::to_string(info.param.group);
                         });

constexpr char kJobGolden[] =
    " ###################################################################\r\n"
    " #                                                                 #\r\n"
    " #  This is a MirvoCalc-based data file for the program Falvon2.   #\r\n"
    " #                                                                 #\r\n"
    " ###################################################################\r\n"
    " \r\n"
    " _LatticeBasis\r\n"
    "4.00000000E00 0.000000E00 0.000000E00\r\n"
    "0.000000E00 4.00000000E00 0.000000E00\r\n"
    "0.000000E00 0.000000E00 6.00000000E00\r\n"
    " \r\n"
    " _NumberOfFamiliesOfReflectingPlanes\r\n"
    "    2 \r\n"
    " \r\n"
    " _FamiliesOfReflectingPlanes\r\n"
    "  1  0  0 \r\n"
    "  1 -1  2 \r\n"
    " \r\n"
    "  _NumberOfSymmetryOperations\r\n"
    " 2 \r\n"
    " \r\n"
    " _SymmetryOperations\r\n"
    "0.000000E00 0.000000E00 1.00000000E00 0.000000E00\r\n"
    "0.000000E00 0.000000E00 1.00000000E00 9.0000000E+01\r\n"
    " \r\n"
    " _IndexingStrategy\r\n"
    "    3 \r\n"
    " \r\n"
    " _ParametersOfStrategy\r\n"
    "   3.00000000E00 5.0000000E-01\r\n"
    " \r\n"
    " _PrintComputationTime\r\n"
    "    0\r\n"
    "  \r\n"
    " _NumberOfPatterns\r\n"
    "    1\r\n"
    "  \r\n"
    " _PatternData\r\n"
    " Pattern no 1\r\n"
    "    2 \r\n"
    "6.0000002E-01 0.000000E00 8.0000001E-01\r\n"
    "0.000000E00 -1.0000000E00 0.000000E00\r\n";

OrientationJobData SmallJob() {
  OrientationJobData job;
  job.LatticeBasis = {{{4, 0, 0}, {0, 4, 0}, {0, 0, 6}}};
  job.Families = {{1, 0, 0}, {1, -1, 2}};
  job.Operations = {core::Identity<3>(), {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}}};
  job.IndexingStrategy = 2;  // "C", written as 3
  job.IndexingP1 = 3;
  job.IndexingP2 = 0.5f;
  job.Axes = {{0.6, 0, 0.8}, {0, -1, 0}};
  return job;
}

TEST_F(ChainFilesTest, JobFileHasTheLayoutAndFalvon2ReadsItBack) {
  const OrientationJobData job = SmallJob();
  WriteOrientationJob("Falvon2.fv2", job);
  EXPECT_EQ(ReadFile("Falvon2.fv2"), kJobGolden);

  const outside::OrientationJob read = outside::ReadOrientationJob("Falvon2.fv2");
  EXPECT_EQ(read.Families, job.Families);
  EXPECT_EQ(read.Strategy, 3);
  EXPECT_DOUBLE_EQ(read.P2, 0.5);
  ASSERT_EQ(read.Operations.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(read.Operations[k][i][j], job.Operations[k][i][j], 1e-6) << k;
  ASSERT_EQ(read.Axes.size(), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(read.Axes[0][i], job.Axes[0][i], 1e-7);
}

// p_1 and p_2 reach the job within the Settings dialog's range, 0.1° to 10°, whatever the state
// holds (a project file can hold any value, and Falvon2 takes up to 90°), as Falvon2 reads them.
TEST_F(ChainFilesTest, JobHoldsTheIndexingParametersWithinTheSettingsRange) {
  const struct {
    float p;
    double written;
  } cases[] = {{3, 3}, {0.1f, 0.1}, {10, 10}, {90, 10}, {10.5f, 10}, {0.05f, 0.1}, {-4, 0.1}, {std::nanf(""), 0.1}};
  for (const auto& c : cases) {
    OrientationJobData job = SmallJob();
    job.IndexingP1 = c.p;
    job.IndexingP2 = c.p;
    WriteOrientationJob("Falvon2.fv2", job);
    const outside::OrientationJob read = outside::ReadOrientationJob("Falvon2.fv2");
    EXPECT_NEAR(read.P1, c.written, 1e-6) << c.p;
    EXPECT_NEAR(read.P2, c.written, 1e-6) << c.p;
  }
}

// The files the stand-ins write, read item by item.
constexpr char kReflects[] =
    "Families of reflecting planes\r\n"
    "One representative per family\r\n"
    "    3\r\n"
    "    h    k    l\r\n"
    "    1    1    1\r\n"
    "    2    0    0\r\n"
    "   -2    2    0\r\n";

constexpr char kSymmetry[] =
    "Proper rotations of the Laue group 4/m\r\n"
    "Cartesian frame of the lattice basis\r\n"
    "   5   5   2\r\n"
    " Operation  1\r\n"
    " 1 0 0\r\n 0 1 0\r\n 0 0 1\r\n"
    " Operation  2\r\n"
    " -1 0 0\r\n 0 -1 0\r\n 0 0 1\r\n";

constexpr char kSolution[] =
    "Falvon2\r\nJob\r\nLines\r\nIndexed\r\nDeviation\r\nTime\r\nFound\r\nHeader\r\n"
    "       12    30.000000    40.500000    50.250000\r\n";
constexpr char kNoSolution[] =
    "Falvon2\r\nJob\r\nLines\r\nIndexed\r\nDeviation\r\nTime\r\nNone\r\nHeader\r\n"
    "        0    -1.000000    -1.000000    -1.000000\r\n";

std::string WithEmptyLineAfter(const std::string& text, int line) {
  std::size_t at = 0;
  for (int k = 0; k < line; ++k) at = text.find("\r\n", at) + 2;
  return text.substr(0, at) + "\r\n" + text.substr(at);
}

TEST_F(ChainFilesTest, ReadersWalkTheItemsAndAnEmptyLineShiftsThem) {
  WriteFile("reflects.fvk", kReflects);
  EXPECT_EQ(ReadReflectsFile("reflects.fvk"), (std::vector<core::Hkl>{{1, 1, 1}, {2, 0, 0}, {-2, 2, 0}}));
  WriteFile("symmetry.prp", kSymmetry);
  const std::vector<core::Mat3> ops = ReadSymmetryPrp("symmetry.prp");
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1][0][0], -1);
  WriteFile("Falvon2_fv2.res", kSolution);
  const OrientationSearchResult found = ReadOrientationResult("Falvon2_fv2.res");
  EXPECT_TRUE(found.Found);
  EXPECT_EQ(found.Indexed, 12);
  EXPECT_EQ(found.EulerAngles, (core::Vec3{30, 40.5, 50.25}));
  WriteFile("Falvon2_fv2.res", kNoSolution);
  EXPECT_FALSE(ReadOrientationResult("Falvon2_fv2.res").Found);

  // An empty line is an item of its own: inserted before the counts or the last record, every
  // later item moves by one and a text lands where a number must stand.
  WriteFile("reflects.fvk", WithEmptyLineAfter(kReflects, 1));
  EXPECT_THROW(ReadReflectsFile("reflects.fvk"), ChainFileError);
  WriteFile("reflects.fvk", WithEmptyLineAfter(kReflects, 3));
  EXPECT_THROW(ReadReflectsFile("reflects.fvk"), ChainFileError);
  WriteFile("symmetry.prp", WithEmptyLineAfter(kSymmetry, 4));
  EXPECT_THROW(ReadSymmetryPrp("symmetry.prp"), ChainFileError);
  WriteFile("Falvon2_fv2.res", WithEmptyLineAfter(kSolution, 5));
  EXPECT_THROW(ReadOrientationResult("Falvon2_fv2.res"), ChainFileError);
  // One text line fewer moves the items the other way: the count is read from the wrong line.
  WriteFile("Falvon2_fv2.res", std::string(kSolution).substr(std::string(kSolution).find("\r\n") + 2));
  EXPECT_THROW(ReadOrientationResult("Falvon2_fv2.res"), ChainFileError);
}

TEST_F(ChainFilesTest, ReadersRefuseMissingAndDamagedFiles) {
  EXPECT_THROW(ReadReflectsFile("reflects.fvk"), ChainFileError);
  EXPECT_THROW(ReadSymmetryPrp("symmetry.prp"), ChainFileError);
  EXPECT_THROW(ReadOrientationResult("Falvon2_fv2.res"), ChainFileError);
  const struct {
    const char* what;
    const char* file;
    std::string text;
  } cases[] = {
      {"a short family list", "reflects.fvk", std::string(kReflects).substr(0, std::string(kReflects).rfind("   -2"))},
      {"no families", "reflects.fvk", "t\r\nd\r\n    0\r\n h k l\r\n"},
      {"25 operations", "symmetry.prp", "t\r\nd\r\n 1 1 25\r\n"},
      {"an operation that is no rotation", "symmetry.prp",
       "t\r\nd\r\n 1 1 1\r\n Operation 1\r\n 2 0 0\r\n 0 1 0\r\n 0 0 1\r\n"},
      {"an improper operation", "symmetry.prp",
       "t\r\nd\r\n 1 1 1\r\n Operation 1\r\n -1 0 0\r\n 0 -1 0\r\n 0 0 -1\r\n"},
      {"an angle that is no number", "Falvon2_fv2.res", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n 3 10.0 abc 3.0\r\n"},
      {"a result cut short", "Falvon2_fv2.res", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n 3 10.0\r\n"},
  };
  for (const auto& c : cases) {
    WriteFile(c.file, c.text);
    const std::string name = c.file;
    const auto read = [&] {
      if (name == "reflects.fvk") ReadReflectsFile(name);
      if (name == "symmetry.prp") ReadSymmetryPrp(name);
      if (name == "Falvon2_fv2.res") ReadOrientationResult(name);
    };
    EXPECT_THROW(read(), ChainFileError) << c.what;
  }
}

// The main program's readers and the chain's own readers of the same files fail with one error
// type, so one handler takes the refusals of both sides.
struct BothSidesCase {
  const char* name;
  const char* file;
  const char* text;  // null: the file is missing
  std::function<void(const std::string&)> read;
};

class BothSides : public test::TempFolderTest, public ::testing::WithParamInterface<BothSidesCase> {};

TEST_P(BothSides, RefuseWithTheOneChainFileError) {
  const BothSidesCase& c = GetParam();
  if (c.text != nullptr) WriteFile(c.file, c.text);
  std::string message;
  try {
    c.read(c.file);
  } catch (const mirvo::ChainFileError& e) {
    message = e.what();
  }
  EXPECT_NE(message.find(c.file), std::string::npos) << message;
}

const BothSidesCase kBothSides[] = {
    {"MainProgramSymmetryMissing", "symmetry.prp", nullptr, [](const std::string& f) { ReadSymmetryPrp(f); }},
    {"ChainSymmetryMissing", "symmetry.prp", nullptr, [](const std::string& f) { outside::ReadSymmetryFile(f); }},
    {"MainProgramSymmetryWithoutOperations", "symmetry.prp", "t\r\nd\r\n 1 1 0\r\n",
     [](const std::string& f) { ReadSymmetryPrp(f); }},
    {"ChainSymmetryWithoutOperations", "symmetry.prp", "t\r\nd\r\n 1 1 0\r\n",
     [](const std::string& f) { outside::ReadSymmetryFile(f); }},
    {"ChainBasisMissing", "BASIS.FVK", nullptr, [](const std::string& f) { outside::ReadBasisFile(f); }},
    {"MainProgramResultMissing", "Falvon2_fv2.res", nullptr, [](const std::string& f) { ReadOrientationResult(f); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, BothSides, ::testing::ValuesIn(kBothSides),
                         [](const ::testing::TestParamInfo<BothSidesCase>& i) { return std::string(i.param.name); });

// Rounding noise far below the rotations' entries (a lattice with subnormal components leaves
// some) reads back as 0 on both sides; written as it is, its three-digit exponent would be
// refused.
TEST_F(ChainFilesTest, RotationsWithNoiseBelowTwoExponentDigitsReadBack) {
  const core::Mat3 noisy{{{0, -1, 1.3735024954386654e-321}, {1, -2e-150, 0}, {-9.9e-100, 0, 1}}};
  const core::Mat3 fourfold{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  outside::WriteSymmetryFile("symmetry.prp", "Proper rotations", "Tetragonal", 5, 5, {core::Identity<3>(), noisy});
  EXPECT_EQ(ReadSymmetryPrp("symmetry.prp")[1], fourfold);
  EXPECT_EQ(outside::ReadSymmetryFile("symmetry.prp")[1], fourfold);
  converter::SymmetryOperations converted;
  std::ostringstream console;
  ASSERT_TRUE(converter::READ_SYMMETRY("symmetry.prp", converted, console)) << console.str();
  EXPECT_EQ(converted.op[1], fourfold);
}

// What the stand-ins write, the main program reads, and the converter's READ_SYMMETRY agrees.
TEST_F(ChainFilesTest, StandInFilesReadBack) {
  const core::Mat3 fourfold{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  outside::WriteSymmetryFile("symmetry.prp", "Proper rotations", "Tetragonal", 5, 5, {core::Identity<3>(), fourfold});
  EXPECT_EQ(ReadSymmetryPrp("symmetry.prp")[1], fourfold);
  converter::SymmetryOperations converted;
  std::ostringstream console;
  ASSERT_TRUE(converter::READ_SYMMETRY("symmetry.prp", converted, console)) << console.str();
  EXPECT_EQ(converted.count, 2);

  outside::ReflectionFamily f;
  f.Representative = {3, -1, 1};
  outside::WriteReflectsFile("reflects.fvk", {f, f});
  EXPECT_EQ(ReadReflectsFile("reflects.fvk"), (std::vector<core::Hkl>{{3, -1, 1}, {3, -1, 1}}));

  outside::OrientationResult result;
  result.Found = true;
  result.Indexed = 7;
  result.EulerDegrees = {359.25, 0.5, 12.125};
  outside::WriteOrientationResult("Falvon2_fv2.res", result, "Falvon2.fv2");
  const OrientationSearchResult read = ReadOrientationResult("Falvon2_fv2.res");
  EXPECT_TRUE(read.Found);
  EXPECT_EQ(read.Indexed, 7);
  EXPECT_EQ(read.EulerAngles, (core::Vec3{359.25, 0.5, 12.125}));
  outside::WriteOrientationResult("Falvon2_fv2.res", outside::OrientationResult{}, "Falvon2.fv2");
  EXPECT_FALSE(ReadOrientationResult("Falvon2_fv2.res").Found);
}

// What the converter wrote to its console, "" when it took the file.
template <class Read>
std::string Console(Read read) {
  std::ostringstream console;
  return read(console) ? std::string() : console.str();
}

// Every reader of the chain's files, the main program's, the stand-ins' and the converter's:
// a named pipe, a link to a device, a folder or a file longer than the format holds is refused at
// once, naming the file and the reason. Falvon2 keeps its own words for a job too long.
const test::FileReaderCase kChainReaders[] = {
    {"MainProgramReflects", "reflects.fvk", kReflectsFileMaxBytes,
     [] { return test::FailureOf<std::exception>([] { ReadReflectsFile("reflects.fvk"); }); }},
    {"MainProgramSymmetry", "symmetry.prp", kSymmetryPrpMaxBytes,
     [] { return test::FailureOf<std::exception>([] { ReadSymmetryPrp("symmetry.prp"); }); }},
    {"MainProgramResult", "Falvon2_fv2.res", kOrientationResultMaxBytes,
     [] { return test::FailureOf<std::exception>([] { ReadOrientationResult("Falvon2_fv2.res"); }); }},
    {"ChainSymmetry", "symmetry.prp", kSymmetryPrpMaxBytes,
     [] { return test::FailureOf<std::exception>([] { outside::ReadSymmetryFile("symmetry.prp"); }); }},
    {"ChainBasis", "BASIS.FVK", kBasisFileMaxBytes,
     [] { return test::FailureOf<std::exception>([] { outside::ReadBasisFile("BASIS.FVK"); }); }},
    {"Falvon2Job", "Falvon2.fv2", outside::kMaxJobBytes,
     [] { return test::FailureOf<std::exception>([] { outside::ReadOrientationJob("Falvon2.fv2"); }); }, nullptr,
     "is larger than 1024 KB"},
    {"ConverterSymmetry", "symmetry.prp", kSymmetryPrpMaxBytes,
     [] {
       return Console([](std::ostream& console) {
         converter::SymmetryOperations ops;
         return converter::READ_SYMMETRY("symmetry.prp", ops, console);
       });
     }},
    {"ConverterBasis", "BASIS.FVK", kBasisFileMaxBytes,
     [] {
       return Console([](std::ostream& console) {
         core::Mat3 B{}, Binv{};
         return converter::READ_BASIS_FILE("BASIS.FVK", B, Binv, console);
       });
     }},
};

class SpecialChainFiles : public test::SpecialFileReaders {};

TEST_P(SpecialChainFiles, AreRefusedUnread) { ExpectRefused(); }

INSTANTIATE_TEST_SUITE_P(Readers, SpecialChainFiles,
                         ::testing::Combine(::testing::ValuesIn(kChainReaders),
                                            ::testing::ValuesIn(test::kSpecialFiles)),
                         test::ReaderAndKindName);

}  // namespace
}  // namespace mirvo::workflow
