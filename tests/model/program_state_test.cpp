// Start values of the program state and the run flag file.
#include "model/program_state.h"

#include "common/exchange_files.h"
#include "tests/support/case_name.h"
#include "tests/support/refused_files.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mirvo {
namespace {

// Checks the start values of a program state, the joint change of the lattice and its reciprocal
// basis, and the reading and writing of a small flag file. The state tests build a state, apply
// SetDefaults and compare fields, mostly through a table whose entries each read one field as a
// double. The flag tests compare exact bytes as well as the value read back, so that writer and
// reader are held to the same format.
struct StartValue {
  const char* name;
  std::function<double(const ProgramState&)> get;
  double expected;
};

// Keeps the state on the heap, as it holds large tables (Occupancy reaches at least [15][127]).
// The result combines construction and SetDefaults: fields that SetDefaults leaves alone, such as
// BeepOn, show their constructed value.
std::unique_ptr<ProgramState> Defaults() {
  auto state = std::make_unique<ProgramState>();
  SetDefaults(*state);
  return state;
}

// The lattice and its reciprocal basis come together or not at all.
struct LatticeCase {
  const char* name;
  Matrix3 lattice;
  bool taken;
};

class LatticeWithReciprocal : public ::testing::TestWithParam<LatticeCase> {};

TEST_P(LatticeWithReciprocal, ComeTogetherOrNotAtAll) {
  const LatticeCase& c = GetParam();
  const auto state = Defaults();
  // Copies made before the call, because a refused lattice must leave both matrices exactly as
  // they were; a new lattice beside an old reciprocal would break the reciprocity checked below.
  const Matrix3 lattice = state->LatticeBasis, reciprocal = state->ReciprocalBasis;
  EXPECT_EQ(SetLatticeBasis(*state, c.lattice), c.taken);
  if (!c.taken) {
    EXPECT_EQ(state->LatticeBasis, lattice);
    EXPECT_EQ(state->ReciprocalBasis, reciprocal);
    return;
  }
  EXPECT_EQ(state->LatticeBasis, c.lattice);
  // Row i of the lattice times column j of the reciprocal: the reciprocity a_i · b_j = δ_ij.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The reciprocal vectors are the columns of their matrix, hence [k][j], and carry no factor
      // of 2π: with the default lattice, 3.62 * 0.27624309392265195 = 1.
      double dot = 0;
      for (int k = 0; k < 3; ++k) dot += state->LatticeBasis[i][k] * state->ReciprocalBasis[k][j];
      EXPECT_NEAR(dot, i == j ? 1 : 0, 1e-14) << i << j;
    }
}

// LeftHanded has determinant -60 and is still taken, so the sign does not matter. Flat has a
// second row twice the first and determinant 0. In InverseOverflows the determinant is finite and
// not zero, but the product 1e320 exceeds the largest double, about 1.8e308, so a test of the
// determinant alone would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Lattices, LatticeWithReciprocal,
    ::testing::Values(LatticeCase{"Triclinic", {{{2.5, 0, 0}, {1.25, 2.165, 0}, {1.25, 0.722, 2.041}}}, true},
                      LatticeCase{"LeftHanded", {{{0, 4, 0}, {3, 0, 0}, {0, 0, 5}}}, true},
                      LatticeCase{"Zero", {}, false}, LatticeCase{"Flat", {{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}}, false},
                      // det = 1e20, but the inverse's entry (3, 2) is 1e160 · 1e160 / 1e20.
                      LatticeCase{"InverseOverflows", {{{1, 1e160, 0}, {0, 1, 1e-300}, {1e160, 0, 1}}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class StartValues : public ::testing::TestWithParam<StartValue> {};

TEST_P(StartValues, MatchTheStartColumn) {
  const auto state = Defaults();
  // The comparison is exact, without tolerance, so the table has to give each value to full double
  // precision.
  EXPECT_EQ(GetParam().get(*state), GetParam().expected) << GetParam().name;
}

// Builds one table entry from a member expression: #expr turns its text into the case's name, and
// the lambda reads the same expression from the state. The cast lets flags, integers and
// floating-point fields share one table. An expression with a bare comma would be split into two
// macro arguments.
#define SV(expr, value)                                                             \
  StartValue {                                                                      \
#expr, [](const ProgramState& s) { return static_cast<double>(s.expr); }, value \
  }

// 0.20000000298023224 is 0.2 rounded to single precision, and 0.27624309392265195 is 1 / 3.62;
// shorter figures would fail the exact comparison. Unused entries are checked too: AtomCount[0] is
// 4, yet AtomXYZ[0][4][0] just past the last atom must be 0, and Occupancy[15][127] must be 1
// although AtomCount[15] is 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StartValues,
    ::testing::Values(
        SV(Wavelength, 1.54061), SV(CameraLength, 21.77), SV(PixelSize, 0.048), SV(PatternCenter[0], 0),
        SV(PatternCenter[1], 0), SV(EulerAngles[0], 10), SV(EulerAngles[1], 20), SV(EulerAngles[2], 30),
        SV(SpecimenNormal[0], 0), SV(SpecimenNormal[1], 0), SV(SpecimenNormal[2], 1), SV(MagneticRotation, 0),
        SV(PatternSize[0], 0), SV(LatticeBasis[0][0], 3.62), SV(LatticeBasis[1][1], 3.62), SV(LatticeBasis[2][2], 3.62),
        SV(LatticeBasis[0][1], 0), SV(LatticeBasis[2][0], 0), SV(ReciprocalBasis[0][0], 0.27624309392265195),
        SV(ReciprocalBasis[1][1], 0.27624309392265195), SV(ReciprocalBasis[2][2], 0.27624309392265195),
        SV(ReciprocalBasis[1][2], 0), SV(ElementCount, 1), SV(ElementNumbers[0], 62), SV(ElementNumbers[1], 0),
        SV(AtomCount[0], 4), SV(AtomCount[15], 0), SV(AtomXYZ[0][0][0], 0), SV(AtomXYZ[0][1][1], 0.5),
        SV(AtomXYZ[0][1][2], 0.5), SV(AtomXYZ[0][2][0], 0.5), SV(AtomXYZ[0][2][1], 0), SV(AtomXYZ[0][3][2], 0),
        SV(AtomXYZ[0][3][0], 0.5), SV(AtomXYZ[0][4][0], 0), SV(Occupancy[0][0], 1), SV(Occupancy[15][127], 1),
        SV(LaueGroup, 1), SV(StiffnessTensor[0][0], 166000), SV(StiffnessTensor[2][2], 166000),
        SV(StiffnessTensor[3][3], 79600), SV(StiffnessTensor[5][5], 79600), SV(StiffnessTensor[0][1], 64000),
        SV(StiffnessTensor[2][1], 64000), SV(StiffnessTensor[0][3], 0), SV(StiffnessTensor[3][4], 0),
        SV(MaxMillerIndex, 4), SV(MinIntensityRatio, 0.20000000298023224), SV(NumberOfReflections, 40),
        SV(MaxDetectedLines, 0), SV(GerigKlein, 0), SV(UseMask, 0), SV(IndexingStrategy, 2), SV(IndexingP1, 3),
        SV(IndexingP2, 3), SV(DiskSize, 2), SV(ColorDetected, 255), SV(ColorSimulated, 128), SV(ColorMarking, 64),
        SV(BeepOn, 0), SV(SettingsTab, 0), SV(StrainFitStrategy, 3), SV(StressFitStrategy, 3), SV(StrainFixedCount, 0),
        SV(StressFixedCount, 3), SV(StrainFixedParameters[0], 0), SV(StressFixedParameters[0], 3),
        SV(StressFixedParameters[1], 4), SV(StressFixedParameters[2], 5), SV(StressFixedParameters[3], 0),
        SV(StrainBounds[0], 200), SV(StrainBounds[35], 200), SV(StressBounds[0], 200), SV(StressBounds[35], 200),
        SV(ReportLevel, 0), SV(OneDScanState, 0), SV(PatternCentersFitted, 0), SV(CameraLengthsFitted, 0),
        SV(TransformationMatrix[0][0], 1), SV(TransformationMatrix[5][5], 1), SV(TransformationMatrix[0][5], 0),
        SV(TuneStepFactor, 1.03), SV(TuneStepExponent, 0), SV(LinePointCount[0], 0), SV(CurrentLineCount, 0),
        SV(LastLineClosed, 1), SV(PointGrabbed, 0), SV(LeaveOneOut, 0), SV(CanvasFontStep, 0), SV(ProfilesLoaded, 0),
        SV(FitAccepted, 0), SV(ChosenBasis, 0)),
    [](const auto& info) { return mirvo::test::CaseName(info.param.name); });

#undef SV

TEST(StartValues, ComplianceIsTheCubicInverseOfTheStiffness) {
  const auto s = Defaults();
  // Cubic crystal: S11 = (C11 + C12)/((C11 − C12)(C11 + 2 C12)), S12 = −C12/(…), S44 = 1/C44.
  const double c11 = 166000, c12 = 64000, c44 = 79600;
  // With these constants d = 102000 * 294000 = 2.9988e10, so S11 = 230000 / d, about 7.67e-6, and
  // S12 = -64000 / d, about -2.13e-6.
  const double d = (c11 - c12) * (c11 + 2 * c12);
  EXPECT_DOUBLE_EQ(s->ComplianceTensor[0][0], (c11 + c12) / d);
  // The written number pins the result independently of the formula above it.
  EXPECT_DOUBLE_EQ(s->ComplianceTensor[0][0], 7.669734560490863e-06);
  EXPECT_DOUBLE_EQ(s->ComplianceTensor[1][1], 7.669734560490863e-06);
  EXPECT_DOUBLE_EQ(s->ComplianceTensor[2][2], 7.669734560490863e-06);
  for (const auto& [i, j] : {std::pair{0, 1}, {0, 2}, {1, 2}, {1, 0}, {2, 0}, {2, 1}}) {
    EXPECT_DOUBLE_EQ(s->ComplianceTensor[i][j], -c12 / d);
    EXPECT_DOUBLE_EQ(s->ComplianceTensor[i][j], -2.134187008136588e-06);
  }
  for (int i = 3; i < 6; ++i) EXPECT_DOUBLE_EQ(s->ComplianceTensor[i][i], 1.0 / c44);
  // Every other entry is zero, and C·S is the identity.
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      // The first half picks the two blocks that couple indices 0-2 with 3-5, such as (0, 4); the
      // second picks the entries off the diagonal among 3-5, such as (3, 4). These must be exactly
      // zero, not merely small.
      if ((i < 3) != (j < 3) || (i >= 3 && j >= 3 && i != j)) {
        EXPECT_EQ(s->ComplianceTensor[i][j], 0.0);
      }
      double sum = 0;
      for (int k = 0; k < 6; ++k) sum += s->StiffnessTensor[i][k] * s->ComplianceTensor[k][j];
      // For i = j = 0 the sum is 166000 * 7.6697e-6 - 2 * 64000 * 2.1342e-6, about 1.27318 -
      // 0.27318 = 1. The tolerance leaves room for only a few rounding errors.
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-15);
    }
}

TEST(StartValues, KeptVariablesAndBeepOnAreLeftAlone) {
  // Does without Defaults() so that the fields can be changed before SetDefaults runs. The flag
  // and the two numbers differ from their start value 0 in the table, so a reset would be seen.
  auto s = std::make_unique<ProgramState>();
  s->BeepOn = true;
  s->SettingsTab = 4;
  s->MaxDetectedLines = 17;
  s->ProfileWorkFile = "FileWithProfiles.txt";
  SetDefaults(*s);
  EXPECT_TRUE(s->BeepOn);
  EXPECT_EQ(s->SettingsTab, 4);
  EXPECT_EQ(s->MaxDetectedLines, 17);
  EXPECT_EQ(s->ProfileWorkFile, "FileWithProfiles.txt");
}

// The value alone does not tell the cases apart: a missing file, an empty one and unreadable text
// all give 0. An empty file still counts as present, the other two do not.
struct FlagCase {
  const char* content;  // nullptr: no file
  bool present;
  int value;
};

class RunFlagRead : public test::TempFolderTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(RunFlagRead, ReadsTheFirstItem) {
  const auto path = (Folder() / "MirvoCalc_ini.txt").string();
  if (GetParam().content != nullptr) test::WriteFile(path, GetParam().content);
  const RunFlag flag = ReadRunFlag(path);
  EXPECT_EQ(flag.present, GetParam().present);
  EXPECT_EQ(flag.value, GetParam().value);
}

// The leading blank and the carriage return are optional, as "-1\n" shows. A number that is too
// large or has a fraction is refused whole and not cut down: 70000 and 1.5 count as not present.
INSTANTIATE_TEST_SUITE_P(Contents, RunFlagRead,
                         ::testing::Values(FlagCase{nullptr, false, 0}, FlagCase{"", true, 0},
                                           FlagCase{" 1\r\n", true, 1}, FlagCase{" 0\r\n", true, 0},
                                           FlagCase{" -1\r\n", true, -1}, FlagCase{"-1\n", true, -1},
                                           FlagCase{" 7\r\n", true, 7}, FlagCase{"abc\r\n", false, 0},
                                           FlagCase{" 70000\r\n", false, 0}, FlagCase{" 1.5\r\n", false, 0}),
                         [](const auto& info) {
                           return mirvo::test::CaseName(info.index, info.param.content ? info.param.content : "NoFile");
                         });

class RunFlagWrite : public test::TempFolderTest {};

TEST_F(RunFlagWrite, WritesOneLineWithLeadingBlankAndCrLf) {
  const auto path = (Folder() / "MirvoCalc_ini.txt").string();
  // The blank stands before the sign, so -1 is written as " -1" and 1 as " 1". The bytes are
  // compared before the value is read back, since the reader would also accept a line without the
  // blank.
  for (const auto& [value, bytes] : {std::pair{-1, " -1\r\n"}, {1, " 1\r\n"}, {0, " 0\r\n"}}) {
    ASSERT_TRUE(WriteRunFlag(path, value));
    EXPECT_EQ(test::ReadFile(path), bytes);
    EXPECT_EQ(ReadRunFlag(path).value, value);
  }
  // A folder that does not exist is reported by the return value; the writer neither creates it
  // nor throws.
  EXPECT_FALSE(WriteRunFlag((Folder() / "no such folder" / "MirvoCalc_ini.txt").string(), 0));
}

// Another copy reading the flag while this one writes it sees the old line whole, never a file
// cut to nothing or half written; and nothing but the flag is left in the folder.
TEST_F(RunFlagWrite, AReaderOfTheOldFlagKeepsItsLineWhole) {
  const auto path = (Folder() / "MirvoCalc_ini.txt").string();
  ASSERT_TRUE(WriteRunFlag(path, -1));
  // Opened before the second write but read only after it. The stream can still give the old line
  // if the new one arrives as a separate file put in place of the old; cutting and rewriting the
  // same file would show the reader an empty or changed line.
  std::ifstream reader(path, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  ASSERT_TRUE(WriteRunFlag(path, 0));
  const std::string seen{std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()};
  EXPECT_EQ(seen, " -1\r\n");
  EXPECT_EQ(test::ReadFile(path), " 0\r\n");
  // Lists the folder to catch a temporary file left behind by the replacement.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"MirvoCalc_ini.txt"});
}

// A flag file that is a named pipe, a link to a device, a folder or longer than a flag counts as
// not present, at once; the file too long holds a flag that would be read, padded with blanks.
class RunFlagSpecial : public test::TempFolderTest, public ::testing::WithParamInterface<test::SpecialFile> {};

// On POSIX systems a plain open of a named pipe for reading waits for a writer. None comes here,
// so a reader that opened it that way would hang instead of failing.
TEST_P(RunFlagSpecial, CountsAsNotPresent) {
  if (GetParam() == test::SpecialFile::Oversized) {
    const std::string flag = " 1\r\n";
    // Subtracting the flag's 4 bytes makes the file exactly one byte longer than the limit, the
    // smallest size that has to be refused.
    test::WriteFile("MirvoCalc_ini.txt", flag + std::string(kRunFlagMaxBytes + 1 - flag.size(), ' '));
  } else {
    test::MakeSpecialFile("MirvoCalc_ini.txt", GetParam(), kRunFlagMaxBytes);
  }
  EXPECT_FALSE(ReadRunFlag("MirvoCalc_ini.txt").present);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RunFlagSpecial, ::testing::ValuesIn(test::kSpecialFiles), test::KindName);

}  // namespace
}  // namespace mirvo
