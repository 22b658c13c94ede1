// The scattering-factor table's one reader on a small table of our own: every record of an
// intact table, and for a damaged one no record and a problem that names what is wrong where.
#include "common/scattering_table.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mirvo {
namespace {

namespace fs = std::filesystem;

// The layout of the program's table: 89 header lines, then per record four lines; record n is
// named "Xn" and has a1 = n / 10, c = n, b1 = 2 n (the other coefficients 0).
std::vector<std::string> TableLines(int Records = kScatteringTableEntries) {
  // The header lines come first and the records are appended behind them, so the default argument
  // gives an intact table and a smaller count one that lacks its last records.
  std::vector<std::string> lines(kScatteringTableHeaderItems, "#C header line");
  for (int n = 1; n <= Records; ++n) {
    lines.push_back("#S  " + std::to_string(n) + "  X" + std::to_string(n));
    lines.push_back("#N 11");
    lines.push_back("#L a1  a2  a3  a4  a5  c  b1  b2  b3  b4  b5");
    // std::to_string writes six decimals, so a1 of record 1 stands in the file as "0.100000". The
    // order is five a, then c, then five b: eleven numbers.
    lines.push_back(std::to_string(n / 10.0) + "  0  0  0  0  " + std::to_string(n) + "  " + std::to_string(2 * n) +
                    "  0  0  0  0");
  }
  return lines;
}

// The line of record n's coefficients (1-based).
constexpr int CoefficientLine(int n) { return kScatteringTableHeaderItems + 4 * n; }

// The last line gets its CR LF too, so a table cut short by a test still ends in a complete line.
std::string Joined(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  return text;
}

class ScatteringTableReader : public test::TempFolderTest {};

TEST_F(ScatteringTableReader, GivesEveryRecordOfAnIntactTable) {
  test::WriteFile("f0_WaasKirf.dat", Joined(TableLines()));
  const ScatteringTable table = ReadScatteringTable("f0_WaasKirf.dat");
  ASSERT_TRUE(table.Read()) << table.Problem;
  // The count has to be right before the loop indexes Records, hence an assertion that stops the
  // test.
  ASSERT_EQ(table.Records.size(), static_cast<std::size_t>(kScatteringTableEntries));
  for (int n = 1; n <= kScatteringTableEntries; ++n) {
    const ScatteringRecord& r = table.Records[n - 1];
    EXPECT_EQ(r.Name, " " + std::to_string(n) + "  X" + std::to_string(n));  // from the fourth character on
    // The expected value takes the same way through six-decimal text as the file's number, so
    // exact equality is a fair demand.
    EXPECT_EQ(r.A[0], std::stod(std::to_string(n / 10.0)));
    EXPECT_EQ(r.C, n);
    EXPECT_EQ(r.B[0], 2 * n);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(r.A[i] + r.B[i], 0.0);
  }
  EXPECT_EQ(table.ErrorNumber, 0);
}

struct DamageCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> spoil;  // nullptr: no file at all
  std::string problem;
  // The expected ErrorNumber: 53 for the missing file, 62 where the table ends too early, 0 where
  // its content is wrong.
  int number;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The folder fixture already derives from testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ScatteringTableDamage : public test::TempFolderTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(ScatteringTableDamage, GivesNoRecordAndNamesWhatIsWrong) {
  const DamageCase& c = GetParam();
  // A std::function made from nullptr tests false, which leaves the folder without a table for the
  // "Missing" case.
  if (c.spoil) {
    std::vector<std::string> lines = TableLines();
    c.spoil(lines);
    test::WriteFile("f0_WaasKirf.dat", Joined(lines));
  }
  const ScatteringTable table = ReadScatteringTable(Folder() / "f0_WaasKirf.dat");
  EXPECT_FALSE(table.Read());
  EXPECT_TRUE(table.Records.empty());
  // The whole text is compared, so the folder's path, which is part of the name passed in, must
  // not show up in the problem.
  EXPECT_EQ(table.Problem, c.problem);
  EXPECT_EQ(table.ErrorNumber, c.number);
  EXPECT_EQ(table.Description, "The table " + c.problem + ".");
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ScatteringTableDamage,
    ::testing::Values(
        DamageCase{"Missing", nullptr, "is missing", 53},
        DamageCase{"Binary",
                   [](auto& l) {
                     // The literal is split after \x7f because a hex escape takes in every hex
                     // digit that follows, and the E would become part of it.
                     l[3] = std::string(
                         "\x7f"
                         "ELF\x02\x01",
                         6);
                   },
                   "is not a text file", 0},
        DamageCase{"EndsInItsHeader", [](auto& l) { l.resize(50); }, "is short or damaged: it ends within its header",
                   62},
        DamageCase{"EndsInARecord", [](auto& l) { l.resize(CoefficientLine(150) - 1); },
                   "is short or damaged: it ends in record 150 of its 211", 62},
        DamageCase{"ARecordANumberShort",
                   [](auto& l) { l[CoefficientLine(12) - 1] = "1.2  0  0  0  0  12  24  0  0  0"; },
                   "is short or damaged: record 12 (line 137) holds 10 numbers, not the 11 coefficients", 0},
        DamageCase{"ARecordANumberLong", [](auto& l) { l[CoefficientLine(211) - 1] += "  0"; },
                   "is short or damaged: record 211 (line 933) holds 12 numbers, not the 11 coefficients", 0},
        DamageCase{"AWordAmongTheNumbers",
                   [](auto& l) { l[CoefficientLine(3) - 1] = "0.3  abc  0  0  0  3  6  0  0  0  0"; },
                   "is short or damaged: record 3 (line 101) holds 'abc' where a coefficient belongs", 0},
        DamageCase{"ACoefficientBeyondTheDoubles",
                   [](auto& l) { l[CoefficientLine(4) - 1] = "0.4  0  0  0  0  4  1e400  0  0  0  0"; },
                   "is short or damaged: record 4 (line 105) holds '1e400' where a coefficient belongs", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty file differs from a missing one, which reports 53, and from a damaged one, whose
// Description repeats the problem in a sentence.
TEST_F(ScatteringTableReader, AnEmptyFileHasNoSystemErrorBehindIt) {
  test::WriteFile("f0_WaasKirf.dat", "");
  const ScatteringTable table = ReadScatteringTable("f0_WaasKirf.dat");
  EXPECT_EQ(table.Problem, "is empty");
  EXPECT_EQ(table.ErrorNumber, 0);
  EXPECT_EQ(table.Description, "");
  // A directory exists under the name but cannot be read as a file; the words in brackets are the
  // system's own error text.
  fs::create_directory("folder.dat");
  EXPECT_EQ(ReadScatteringTable("folder.dat").Problem, "cannot be read (Is a directory)");
}

}  // namespace
}  // namespace mirvo
