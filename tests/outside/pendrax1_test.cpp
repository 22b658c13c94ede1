// The rotations of the Laue groups (Pendrax1): for every group, in orthogonal and non-orthogonal
// bases, each operation is a proper rotation that maps the lattice onto itself, the set is a
// group of the right order; and the program reads the main program's files and writes a
// "symmetry.prp" that the converter's reader takes.
#include "outside/pendrax1/laue_rotations.h"

#include "outside/chain/chain_files.h"
#include "tests/outside/chain_fixtures.h"
#include "tests/outside/stand_in_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::outside {
namespace {

using test::CellBasis;

struct GroupCase {
  const char* name;  // test name
  int group;         // 1 … 11
  Mat3 basis;
};

std::string PrintCase(const testing::TestParamInfo<GroupCase>& info) { return info.param.name; }

const Mat3 kTurn = test::AxisRotation({0.48, 0.6, 0.64}, 0.7);

const GroupCase kGroupCases[] = {
    {"m3m_cubic", 1, CellBasis(5.43, 5.43, 5.43, 90, 90, 90)},
    {"m3m_cubic_turned", 1, test::TurnedBasis(CellBasis(4.05, 4.05, 4.05, 90, 90, 90), kTurn)},
    {"m3_cubic", 2, CellBasis(5.43, 5.43, 5.43, 90, 90, 90)},
    {"hexagonal_6_mmm", 3, CellBasis(3.21, 3.21, 5.21, 90, 90, 120)},
    {"hexagonal_6_mmm_turned", 3, test::TurnedBasis(CellBasis(2.95, 2.95, 4.68, 90, 90, 120), kTurn)},
    {"hexagonal_6_m", 4, CellBasis(3.21, 3.21, 5.21, 90, 90, 120)},
    {"trigonal_3m_hexagonal_axes", 5, CellBasis(4.99, 4.99, 17.06, 90, 90, 120)},
    {"trigonal_3m_rhombohedral_axes", 5, CellBasis(5.5, 5.5, 5.5, 55.3, 55.3, 55.3)},
    {"trigonal_3_hexagonal_axes", 6, CellBasis(4.99, 4.99, 17.06, 90, 90, 120)},
    {"trigonal_3_rhombohedral_axes", 6, CellBasis(5.5, 5.5, 5.5, 55.3, 55.3, 55.3)},
    {"tetragonal_4_mmm", 7, CellBasis(4.0, 4.0, 6.0, 90, 90, 90)},
    {"tetragonal_4_mmm_unique_axis_a", 7, CellBasis(6.0, 4.0, 4.0, 90, 90, 90)},
    {"tetragonal_4_m", 8, CellBasis(4.0, 4.0, 6.0, 90, 90, 90)},
    {"tetragonal_4_m_unique_axis_b", 8, CellBasis(4.0, 6.0, 4.0, 90, 90, 90)},
    {"orthorhombic_mmm", 9, CellBasis(3.0, 4.0, 5.0, 90, 90, 90)},
    {"monoclinic_2_m_unique_axis_b", 10, CellBasis(5.0, 6.0, 7.0, 90, 100, 90)},
    {"monoclinic_2_m_unique_axis_c", 10, CellBasis(5.0, 6.0, 7.0, 90, 90, 105)},
    {"monoclinic_2_m_turned", 10, test::TurnedBasis(CellBasis(5.0, 6.0, 7.0, 90, 100, 90), kTurn)},
    {"triclinic_1", 11, CellBasis(5.0, 6.0, 7.0, 80, 95, 105)},
};

class LaueGroupRotations : public testing::TestWithParam<GroupCase> {};

TEST_P(LaueGroupRotations, AreTheProperRotationsOfTheGroupThatMapTheLatticeOntoItself) {
  const GroupCase& c = GetParam();
  const LaueGroupInfo& group = LaueGroupAt(c.group);
  const LaueRotations result = ProperRotations(group, c.basis, (c.basis[0][0] + c.basis[1][1] + c.basis[2][2]) / 1000);
  EXPECT_TRUE(result.Complete) << result.Setting;
  ASSERT_EQ(static_cast<int>(result.Operations.size()), group.ProperRotations) << result.Setting;

  const Mat3 reciprocal = core::MatInverse3(c.basis);
  const auto& ops = result.Operations;
  for (std::size_t k = 0; k < ops.size(); ++k) {
    const Mat3& R = ops[k];
    const Mat3 RtR = la::MatMul(la::Transposed(R), R);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(RtR[i][j], i == j ? 1.0 : 0.0, 1e-12) << "operation " << k + 1;
    EXPECT_NEAR(core::Det3(R), 1.0, 1e-12) << "operation " << k + 1;
    // R·a_i is a lattice vector: its coordinates in the basis are integers.
    for (int i = 0; i < 3; ++i) {
      const Vec3 image = la::MatVec(R, c.basis[i]);
      for (int j = 0; j < 3; ++j) {
        const double x = la::Dot(image, {reciprocal[0][j], reciprocal[1][j], reciprocal[2][j]});
        EXPECT_NEAR(x, std::nearbyint(x), 1e-9) << "operation " << k + 1 << " vector " << i + 1;
      }
    }
  }
  const auto same = [](const Mat3& A, const Mat3& B) {
    double d = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
    return d < 1e-9;
  };
  EXPECT_TRUE(same(ops[0], la::Identity<3>()));
  for (std::size_t a = 0; a < ops.size(); ++a)
    for (std::size_t b = 0; b < ops.size(); ++b) {
      if (a != b) {
        EXPECT_FALSE(same(ops[a], ops[b])) << a + 1 << " and " << b + 1 << " coincide";
      }
      const Mat3 product = la::MatMul(ops[a], ops[b]);
      EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const Mat3& S) { return same(S, product); }))
          << "the product of operations " << a + 1 << " and " << b + 1 << " is not in the set";
    }
}

INSTANTIATE_TEST_SUITE_P(AllGroups, LaueGroupRotations, testing::ValuesIn(kGroupCases), PrintCase);

TEST(LaueGroupCodes, FollowTheSymmetryFileTable) {
  const int codes[11][2] = {{7, 1}, {7, 5}, {6, 1}, {6, 5}, {4, 1}, {4, 5}, {5, 1}, {5, 5}, {3, 1}, {2, 1}, {1, 1}};
  for (int index = 1; index <= 11; ++index) {
    const std::optional<LaueGroupInfo> group = LaueGroupOfCodes(codes[index - 1][0], codes[index - 1][1]);
    ASSERT_TRUE(group) << index;
    EXPECT_EQ(group->Index, index);
  }
  EXPECT_FALSE(LaueGroupOfCodes(7, 2));
  EXPECT_FALSE(LaueGroupOfCodes(2, 5));
  EXPECT_EQ(LaueGroupAt(0).Index, 11);
  EXPECT_EQ(LaueGroupAt(12).Index, 11);
}

// The precision of the basis file decides whether a slightly distorted basis still has the
// group's symmetry; without it only the rotations that fit are given.
TEST(LaueGroupRotationsPrecision, DecidesWhatFits) {
  const Mat3 distorted = CellBasis(5.430, 5.433, 5.428, 90, 90, 90);
  const LaueRotations loose = ProperRotations(LaueGroupAt(1), distorted, 0.01629);
  EXPECT_TRUE(loose.Complete);
  EXPECT_EQ(loose.Operations.size(), 24u);
  const LaueRotations tight = ProperRotations(LaueGroupAt(1), distorted, 0.0001);
  EXPECT_FALSE(tight.Complete);
  EXPECT_EQ(tight.Operations.size(), 4u);  // a ≠ b ≠ c leaves the 2-folds along the axes
  // A tetragonal basis under a cubic group: the rotations of 4/mmm fit.
  const LaueRotations tetragonal = ProperRotations(LaueGroupAt(1), CellBasis(4, 4, 6, 90, 90, 90), 0.014);
  EXPECT_FALSE(tetragonal.Complete);
  EXPECT_EQ(tetragonal.Operations.size(), 8u);
  // A precision of 0 or less falls back to a thousandth of the lengths.
  EXPECT_TRUE(ProperRotations(LaueGroupAt(1), distorted, 0).Complete);
  EXPECT_TRUE(ProperRotations(LaueGroupAt(1), distorted, -1).Complete);
}

TEST(LaueGroupRotationsInput, RefusesACoplanarBasis) {
  EXPECT_THROW(ProperRotations(LaueGroupAt(1), {{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}, 0.001), std::invalid_argument);
}

// The program, in a folder with the main program's two input files.
class Pendrax1Program : public test::TempFolderTest {
 protected:
  static void WriteInputs(const std::string& codeLine, const std::string& basisRows) {
    test::WriteFile("symmetry.dat", "   1\r\n" + codeLine + "\r\n");
    test::WriteFile("BASIS.FVK", "#Lattice (basis) vectors:\r\n \r\nFirst vector:\r\n" + basisRows);
  }
};

constexpr char kHexagonalRows[] =
    "3.210000000000000E00 0.00000000000000E00 0.00000000000000E00\r\n"
    "Second vector:\r\n"
    "-1.60500000000000E00 2.779941546148048E00 0.00000000000000E00\r\n"
    "Third vector: \r\n"
    "0.00000000000000E00 0.00000000000000E00 5.210000000000000E00\r\n"
    "Precision:\r\n"
    "1.11999415461480E-02\r\n";

TEST_F(Pendrax1Program, WritesTheRotationsThatTheConverterReaderTakes) {
  WriteInputs("   6  1", kHexagonalRows);
  const test::ProgramRun run = test::RunProgram("Pendrax1");
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const std::vector<Mat3> ops = ReadSymmetryFile("symmetry.prp");
  ASSERT_EQ(ops.size(), 12u);
  // The six-fold axis of the hexagonal basis is z: a rotation by 60° about it is among them.
  const Mat3 sixfold = test::AxisRotation({0, 0, 1}, 60 * la::kDegree);
  EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const Mat3& S) {
    return test::MisorientationDegrees(S, sixfold, {la::Identity<3>()}) < 1e-9;
  }));
  const std::string text = test::ReadFile("symmetry.prp");
  EXPECT_EQ(text.find(','), std::string::npos);
  EXPECT_NE(text.find("\r\n   6   1  12\r\n"), std::string::npos) << text;
}

TEST_F(Pendrax1Program, FailsWithoutOutputOnBadInput) {
  const struct {
    const char* what;
    std::string codeLine;
    std::string rows;
  } cases[] = {
      {"a code line of no Laue group", "   6  2", kHexagonalRows},
      {"a basis file cut short", "   6  1", "3.21 0 0\r\nSecond vector:\r\n"},
      {"coplanar vectors", "   7  1",
       "1 0 0\r\nSecond vector:\r\n0 1 0\r\nThird vector: \r\n1 1 0\r\nPrecision:\r\n0.002\r\n"},
  };
  for (const auto& c : cases) {
    WriteInputs(c.codeLine, c.rows);
    const test::ProgramRun run = test::RunProgram("Pendrax1");
    EXPECT_EQ(run.exit_status, 1) << c.what << ": " << run.output;
    EXPECT_FALSE(std::filesystem::exists("symmetry.prp")) << c.what;
  }
  std::filesystem::remove("symmetry.dat");
  EXPECT_EQ(test::RunProgram("Pendrax1").exit_status, 1);
  EXPECT_FALSE(std::filesystem::exists("symmetry.prp"));
}

// Pendrax1 as the chain runs it, in a folder that holds an earlier run's "symmetry.prp".
std::vector<test::StandInRun> Pendrax1RunCases() {
  const std::string head = "#Lattice (basis) vectors:\r\n \r\nFirst vector:\r\n";
  const std::string hexagonal = head + kHexagonalRows;
  // A tetragonal basis: of the 24 rotations of m3m only 8 fit within its precision of 0.0036 Å.
  const std::string tetragonal =
      head + "3.6 0 0\r\nSecond vector:\r\n0 3.6 0\r\nThird vector: \r\n0 0 3.9\r\nPrecision:\r\n3.6E-03\r\n";
  // Cut inside the precision, "3.6E-0" would read as 3.6 Å, and all 24 rotations would fit.
  const std::string cut = tetragonal.substr(0, tetragonal.size() - 3);
  const std::string cubic = "   1\r\n   7  1\r\n";
  return {
      {"hexagonal",
       {{"symmetry.dat", "   1\r\n   6  1\r\n"}, {"BASIS.FVK", hexagonal}},
       {},
       0,
       "Pendrax1: 12 rotations of 6/mmm written."},
      {"tetragonal_basis_for_m3m",
       {{"symmetry.dat", cubic}, {"BASIS.FVK", tetragonal}},
       {},
       0,
       "only 8 of its 24 rotations fit"},
      {"basis_cut_inside_its_last_number",
       {{"symmetry.dat", cubic}, {"BASIS.FVK", cut}},
       {},
       1,
       "Pendrax1: \"BASIS.FVK\" ends inside a record: it may be truncated."},
      {"no_symmetry_dat", {{"BASIS.FVK", hexagonal}}, {}, 1, "Pendrax1: \"symmetry.dat\" cannot be read"},
      {"no_basis_file", {{"symmetry.dat", cubic}}, {}, 1, "Pendrax1: \"BASIS.FVK\" cannot be read"},
  };
}

class Pendrax1Runs : public test::TempFolderTest, public testing::WithParamInterface<test::StandInRun> {};

TEST_P(Pendrax1Runs, LeaveTheirOwnOutputOrNone) { test::ExpectStandInRun("Pendrax1", {"symmetry.prp"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, Pendrax1Runs, testing::ValuesIn(Pendrax1RunCases()),
                         [](const testing::TestParamInfo<test::StandInRun>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mirvo::outside
