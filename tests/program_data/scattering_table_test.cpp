// The generated scattering-factor table f0_WaasKirf.dat, read the way the element list reads it.
#include "common/scattering_table.h"
#include "common/text_item_reader.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <variant>
#include <sstream>
#include <string>
#include <vector>

namespace {

using mirvo::TextItemReader;

constexpr int kHeaderItems = 89;
constexpr int kEntries = 211;

struct Entry {
  std::string listText;         // the element list's entry: the "#S" line from its 4th character
  std::string countLine;        // "#N 11"
  std::string labelLine;        // "#L a1 ..."
  std::vector<double> numbers;  // a1..a5, c, b1..b5
};

// Z and name of a list entry such as " 26  Fe2+".
void SplitEntry(const std::string& text, int& z, std::string& name) {
  std::istringstream in(text);
  in >> z >> name;
}

// Number of electrons of an atom or ion named like "Fe", "Fe2+", "O1-".
int Electrons(int z, const std::string& name) {
  const std::size_t digit = name.find_first_of("0123456789");
  if (digit == std::string::npos) return z;
  const int charge = std::stoi(name.substr(digit));
  return name.back() == '-' ? z + charge : z - charge;
}

struct Table {
  std::vector<Entry> entries;
  bool atEnd = false;
};

// The element list's own reading: skip the header, then per entry take the first item from its
// fourth character and skip the other three (here they are kept for the checks). Read once per
// test process; a failure to read throws inside the test that asks, which fails it.
const Table& ReadTable() {
  static const Table table = [] {
    Table t;
    TextItemReader reader =
        TextItemReader::OpenFile(mirvo::test::ProgramDir() / "f0_WaasKirf.dat", mirvo::kScatteringTableMaxBytes);
    reader.SkipItems(kHeaderItems);
    for (int k = 0; k < kEntries; ++k) {
      Entry entry;
      const std::string first = reader.ReadText();
      entry.listText = first.size() > 3 ? first.substr(3) : std::string();
      entry.countLine = reader.ReadText();
      entry.labelLine = reader.ReadText();
      TextItemReader numbers = TextItemReader::FromText(reader.ReadText());
      while (!numbers.AtEnd()) entry.numbers.push_back(numbers.ReadDouble());
      t.entries.push_back(entry);
    }
    t.atEnd = reader.AtEnd();
    return t;
  }();
  return table;
}

class ScatteringTable : public ::testing::Test {
 protected:
  void SetUp() override { table_ = &ReadTable(); }
  const std::vector<Entry>& entries_() const { return table_->entries; }
  const Table* table_ = nullptr;
};

TEST_F(ScatteringTable, ElementListHas211EntriesFromHToCf) {
  ASSERT_EQ(entries_().size(), static_cast<std::size_t>(kEntries));
  EXPECT_TRUE(table_->atEnd) << "items left after the last entry";
  int z = 0;
  std::string name;
  SplitEntry(entries_().front().listText, z, name);
  EXPECT_EQ(name, "H");
  EXPECT_EQ(z, 1);
  SplitEntry(entries_().back().listText, z, name);
  EXPECT_EQ(name, "Cf");
  EXPECT_EQ(z, 98);
  // Entry 62, the default element of the start-up crystal (fcc, a = 3.62 Angstrom), is copper.
  SplitEntry(entries_()[61].listText, z, name);
  EXPECT_EQ(name, "Cu");
  EXPECT_EQ(z, 29);
}

TEST_F(ScatteringTable, EveryEntryHasItsFourLines) {
  int previousZ = 0;
  for (const Entry& entry : entries_()) {
    EXPECT_EQ(entry.countLine, "#N 11") << entry.listText;
    EXPECT_EQ(entry.labelLine, "#L a1  a2  a3  a4  a5  c  b1  b2  b3  b4  b5") << entry.listText;
    EXPECT_EQ(entry.numbers.size(), 11u) << entry.listText;
    int z = 0;
    std::string name;
    SplitEntry(entry.listText, z, name);
    // Published order: by atomic number, each atom followed by its ions.
    EXPECT_GE(z, previousZ) << entry.listText;
    previousZ = z;
  }
}

// Independent of the table's source: f0 at zero angle, c + a1 + ... + a5, is the number of
// electrons of the atom or ion (the fits of Waasmaier & Kirfel hold it to well under 0.5 %).
TEST_F(ScatteringTable, ForwardScatteringFactorIsTheElectronCount) {
  for (const Entry& entry : entries_()) {
    ASSERT_EQ(entry.numbers.size(), 11u);
    int z = 0;
    std::string name;
    SplitEntry(entry.listText, z, name);
    double f0 = entry.numbers[5];
    for (int i = 0; i < 5; ++i) f0 += entry.numbers[i];
    const int electrons = Electrons(z, name);
    EXPECT_NEAR(f0, electrons, 0.005 * electrons) << entry.listText;
  }
}

// Every coefficient equals the one in xraydb's table, queried directly from its sqlite file.
TEST_F(ScatteringTable, CoefficientsAreThoseOfXraydb) {
  const char* query =
      "/usr/bin/python3 -c \""
      "import importlib.util, json, os, sqlite3\n"
      "folder = importlib.util.find_spec('xraydb').submodule_search_locations[0]\n"
      "db = sqlite3.connect(os.path.join(folder, 'xraydb.sqlite'))\n"
      "for z, ion, c, a, b in db.execute('SELECT atomic_number, ion, offset, scale, exponents "
      "FROM Waasmaier ORDER BY id'):\n"
      "    print(z, ion, *map(repr, json.loads(a) + [c] + json.loads(b)))\n"
      "\"";
  FILE* pipe = popen(query, "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << "the xraydb query failed (is python3-xraydb installed?)";

  std::istringstream lines(output);
  std::string line;
  std::size_t k = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(k, entries_().size());
    TextItemReader row = TextItemReader::FromText(line);
    const int z = row.ReadInt32();
    // The ion name is a blank-delimited item: read it as one that is not a number.
    const std::variant<std::string, double> ion = row.ReadVariant();
    int fileZ = 0;
    std::string fileName;
    SplitEntry(entries_()[k].listText, fileZ, fileName);
    EXPECT_EQ(fileZ, z) << line;
    ASSERT_TRUE(std::holds_alternative<std::string>(ion)) << line;
    EXPECT_EQ(std::get<std::string>(ion), fileName) << line;
    for (int i = 0; i < 11; ++i) {
      EXPECT_EQ(entries_()[k].numbers.at(i), row.ReadDouble()) << fileName << " number " << i + 1;
    }
    ++k;
  }
  EXPECT_EQ(k, static_cast<std::size_t>(kEntries));
}

// The table's one reader (the start-up check's, the element list's and the reflection-list
// library's) gives the entries this test reads on its own, to the bit.
TEST_F(ScatteringTable, TheOneReaderGivesEveryEntry) {
  const mirvo::ScatteringTable table = mirvo::ReadScatteringTable(mirvo::test::ProgramDir() / "f0_WaasKirf.dat");
  ASSERT_TRUE(table.Read()) << table.Problem;
  ASSERT_EQ(table.Records.size(), entries_().size());
  for (std::size_t k = 0; k < entries_().size(); ++k) {
    const mirvo::ScatteringRecord& r = table.Records[k];
    const Entry& e = entries_()[k];
    EXPECT_EQ(r.Name, e.listText);
    ASSERT_EQ(e.numbers.size(), 11u);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(r.A[i], e.numbers[i]) << e.listText;
      EXPECT_EQ(r.B[i], e.numbers[6 + i]) << e.listText;
    }
    EXPECT_EQ(r.C, e.numbers[5]) << e.listText;
  }
}

TEST_F(ScatteringTable, HeaderLinesAreSingleItemsAndLinesEndInCrLf) {
  const std::string text = mirvo::test::ReadFile(mirvo::test::ProgramDir() / "f0_WaasKirf.dat");
  std::size_t lines = 0;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(text[i - 1], '\r') << "line " << lines + 1;
    const std::string content = text.substr(lineStart, i - 1 - lineStart);
    if (lines < static_cast<std::size_t>(kHeaderItems)) {
      EXPECT_EQ(content.find(','), std::string::npos) << "header line " << lines + 1;
      EXPECT_FALSE(content.empty());
    }
    ++lines;
    lineStart = i + 1;
  }
  EXPECT_EQ(lineStart, text.size()) << "the last line has no line end";
  EXPECT_EQ(lines, static_cast<std::size_t>(kHeaderItems + 4 * kEntries));
  EXPECT_NE(text.find("Waasmaier"), std::string::npos);
  EXPECT_NE(text.find("A51 (1995) 416-431"), std::string::npos);
  EXPECT_NE(text.find("xraydb"), std::string::npos);
}

}  // namespace
