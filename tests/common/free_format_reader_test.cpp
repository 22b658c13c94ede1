// Free-format reading: statements across records, separators, record skipping and stepping
// back, the value forms, and the failures (end of file, malformed values).
#include "common/free_format_reader.h"

#include "common/fortran_io_error.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace mirvo::fio {
namespace {

// Joins lines with the given record end (CR LF or LF), ending the last line too.
std::string Lines(const std::vector<std::string>& lines, const std::string& end) {
  // Each line gets its own end, so {"1", "2"} with LF becomes "1\n2\n", and an empty string in the
  // list stands for a record without characters.
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// Runs the action and gives back the kind of the FortranIoError it throws; other exception types
// pass through to the test framework. An action that throws nothing is recorded as a failure here,
// and the returned OutOfRange, which no caller expects, makes the caller's comparison fail too.
FortranIoError::Kind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const FortranIoError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no FortranIoError";
  return FortranIoError::Kind::OutOfRange;
}

// Every case runs with CR LF and with LF record ends.
class RecordEnds : public ::testing::TestWithParam<std::string> {
 protected:
  // Needs the test parameter, so it can only be called from a TEST_P body.
  FreeFormatReader Reader(const std::vector<std::string>& lines) {
    return FreeFormatReader::FromText(Lines(lines, GetParam()), "test.dat");
  }
};

// The parameter itself holds control characters, which a test name may not contain, hence the
// generated names.
INSTANTIATE_TEST_SUITE_P(CrLfAndLf, RecordEnds, ::testing::Values(std::string("\r\n"), std::string("\n")),
                         [](const auto& info) { return info.param == "\n" ? "Lf" : "CrLf"; });

TEST_P(RecordEnds, StatementContinuesOverRecordsAndDiscardsTheRestOfItsLast) {
  // The reflection example: (0.1, 0.2) on one record, (0.3, 9.9) on the next; 9.9 is lost.
  FreeFormatReader reader = Reader({"0.1 0.2", "", "   ", "0.3, 9.9", "1 2 3"});
  double x, y, z;
  // Two values come from record 1; records 2 and 3 hold none and are passed over, and the third
  // value comes from record 4.
  reader.Read(x, y, z);
  EXPECT_EQ(x, 0.1);
  EXPECT_EQ(y, 0.2);
  EXPECT_EQ(z, 0.3);
  // Empty and blank records count as well, and the number stays at the record the last value came
  // from.
  EXPECT_EQ(reader.RecordNumber(), 4);
  int h, k, l;
  reader.Read(h, k, l);
  // Different weights make the order matter: 1 + 20 + 300 = 321, while swapped values would give
  // another sum.
  EXPECT_EQ(h + 10 * k + 100 * l, 321);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(KindOf([&] { reader.Read(h); }), FortranIoError::Kind::EndOfFile);
}

TEST_P(RecordEnds, SeparatorsAreBlanksTabsOneCommaOrRecordEnds) {
  // Blanks, a record end and at most one comma together form a single separator, so the comma may
  // close a record (after 4) or open the next one (before 6). A second comma in a row is
  // malformed, as the case "1,,2" further down checks.
  FreeFormatReader reader = Reader({"  1,2 ,  3\t4 ,", "5", ",6"});
  std::vector<int> values;
  reader.BeginStatement();
  for (int i = 0; i < 6; ++i) values.push_back(reader.NextInt());
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_P(RecordEnds, ValueByValueStatementReadsACountThenThatManyValues) {
  // A count and its volumes in one statement, spread over two records.
  FreeFormatReader reader = Reader({"3 100.0 200.0", "300.0 400.0", "next"});
  // Opens a statement whose values are then fetched one by one, so that a value already read can
  // decide how many follow.
  reader.BeginStatement();
  const int count = reader.NextInt();
  std::vector<double> volumes;
  for (int i = 0; i < count; ++i) volumes.push_back(reader.NextReal());
  EXPECT_EQ(volumes, (std::vector<double>{100.0, 200.0, 300.0}));
  // 400.0 was never asked for and is dropped with the rest of its record; no call is needed to
  // close the statement.
  EXPECT_EQ(reader.ReadRecord(), "next");
}

TEST_P(RecordEnds, SkipsWholeRecordsIncludingBlankOnes) {
  FreeFormatReader reader = Reader({"-----", "Header", "", "   ", "Value : ", "42 is it"});
  // Counts records whatever they hold: the dashes, the header, the empty one and the one of
  // blanks.
  reader.Skip(4);
  EXPECT_EQ(reader.ReadRecord(), "Value : ");
  int v;
  reader.Read(v);
  EXPECT_EQ(v, 42);
  // "is it" went with the record of 42, so there is nothing left to skip.
  EXPECT_EQ(KindOf([&] { reader.Skip(1); }), FortranIoError::Kind::EndOfFile);
}

TEST_P(RecordEnds, AStatementWithoutValuesPassesOverOneRecord) {
  FreeFormatReader reader = Reader({"1", "2"});
  reader.Read();
  int v;
  reader.Read(v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(KindOf([&] { reader.Read(); }), FortranIoError::Kind::EndOfFile);
}

TEST_P(RecordEnds, RawRecordKeepsBlanksAndDropsOnlyTheRecordEnd) {
  FreeFormatReader reader = Reader({"  'O'Brien' , x  ", ""});
  EXPECT_EQ(reader.ReadRecord(), "  'O'Brien' , x  ");
  // An empty record is still a record: the end is reached only after it has been read.
  EXPECT_EQ(reader.ReadRecord(), "");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(KindOf([&] { reader.ReadRecord(); }), FortranIoError::Kind::EndOfFile);
}

TEST_P(RecordEnds, BackspaceReadsTheLastRecordAgain) {
  // A key record is first looked at by its first item, then read again as a whole.
  FreeFormatReader reader = Reader({"# comment", "", "  _SaveLePage extra", "3"});
  std::string first;
  reader.Read(first);
  EXPECT_EQ(first, "#");
  reader.Read(first);  // passes over the empty record
  EXPECT_EQ(first, "_SaveLePage");
  EXPECT_EQ(reader.RecordNumber(), 3);
  // Steps back to the start of record 3, although only its first item was taken and the rest would
  // otherwise be discarded.
  reader.Backspace();
  EXPECT_EQ(reader.ReadRecord(), "  _SaveLePage extra");
  int value;
  reader.Read(value);
  EXPECT_EQ(value, 3);
}

TEST_P(RecordEnds, QuotedTextsMayHoldSeparatorsDoubledQuotesAndGoOnOverARecordEnd) {
  // Without the C++ escapes the first record is 'C:\Data, new' "say ""hi""" 'it''s'. A backslash
  // is an ordinary character, and a doubled quote inside its own kind of quotes stands for one.
  // The fourth text runs over the record end, which adds no character to it, with CR LF as with
  // LF.
  FreeFormatReader reader = Reader({"'C:\\Data, new' \"say \"\"hi\"\"\" 'it''s'", "'abc", "def' x"});
  std::string a, b, c, d;
  reader.Read(a, b, c, d);
  EXPECT_EQ(a, "C:\\Data, new");
  EXPECT_EQ(b, "say \"hi\"");
  EXPECT_EQ(c, "it's");
  EXPECT_EQ(d, "abcdef");
}

TEST_P(RecordEnds, TextThatNeverClosesMeetsTheEndOfFile) {
  FreeFormatReader reader = Reader({"'unterminated", "still"});
  std::string text;
  EXPECT_EQ(KindOf([&] { reader.Read(text); }), FortranIoError::Kind::EndOfFile);
}

TEST(FreeFormatReader, LastRecordWithoutRecordEndIsARecord) {
  FreeFormatReader reader = FreeFormatReader::FromText("1\r\n2");
  int a, b;
  reader.Read(a);
  reader.Read(b);
  EXPECT_EQ(a * 10 + b, 12);
  EXPECT_TRUE(reader.AtEnd());
  // An empty text holds no record at all, unlike a lone record end, which closes one empty record.
  EXPECT_TRUE(FreeFormatReader::FromText("").AtEnd());
}

struct RealCase {
  const char* text;
  double value;
};

class RealForms : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealForms, ReadAsFortranWritesThem) {
  FreeFormatReader reader = FreeFormatReader::FromText(GetParam().text);
  // No case expects -1, so a Read that left the variable untouched would be noticed.
  double v = -1;
  reader.Read(v);
  // Compared without tolerance: the value must be the same double the compiler makes of the
  // literal.
  EXPECT_EQ(v, GetParam().value);
}

// Too small a number is no error: 1e-400 lies below the smallest subnormal and becomes 0, while
// 1e-310 is subnormal and is kept. Too large a number is refused, see 1e999 among the malformed
// values.
INSTANTIATE_TEST_SUITE_P(
    Forms, RealForms,
    ::testing::Values(RealCase{"1", 1.0}, RealCase{"-3", -3.0}, RealCase{"+2.5", 2.5}, RealCase{"2.", 2.0},
                      RealCase{".5", 0.5}, RealCase{"-.5", -0.5},
                      RealCase{"1.5000000000000000E00", 1.5},  // the main program's exponent without a sign
                      RealCase{"2.50000000000000E+02", 250.0}, RealCase{"-1.000000000000000E-03", -0.001},
                      RealCase{"2.5d+02", 250.0}, RealCase{"1D-3", 0.001}, RealCase{"1e3", 1000.0},
                      RealCase{"0.1", 0.1}, RealCase{"1e-400", 0.0}, RealCase{"1e-310", 1e-310},
                      RealCase{"3.4028234663852886e+38", 3.4028234663852886e38}),
    [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.text); });

TEST(FreeFormatReader, NegativeZeroAndUnderflowKeepTheirSign) {
  FreeFormatReader reader = FreeFormatReader::FromText("-0.0 -1e-999");
  double a, b;
  reader.Read(a, b);
  // -0.0 equals 0.0 in a comparison, so only the sign bit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(a));
  EXPECT_TRUE(std::signbit(b));
  EXPECT_EQ(b, 0.0);
}

TEST(FreeFormatReader, LogicalsIntegersAndBareTexts) {
  FreeFormatReader reader = FreeFormatReader::FromText("T .false. true f -12 +7 007 dir/x.idx");
  bool a, b, c, d;
  int i, j, k;
  std::string name;
  reader.Read(a, b, c, d, i, j, k, name);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_TRUE(c);
  EXPECT_FALSE(d);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(j, 7);
  EXPECT_EQ(k, 7);
  EXPECT_EQ(name, "dir/x.idx");
  long long big;
  // The type of the variable sets the range: this value does not fit a 32-bit int but fits long
  // long, whereas 99999999999 read into an int is malformed.
  FreeFormatReader::FromText("9000000000").Read(big);
  EXPECT_EQ(big, 9000000000LL);
}

struct BadCase {
  const char* text;
  const char* kind;  // what is read: "int", "real" or "logical"
};

class MalformedValues : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedValues, AreReportedWithTheRecordNumber) {
  // The leading "0" record puts the bad text on record 2, so the message has to carry a counted
  // number and not just the first.
  FreeFormatReader reader = FreeFormatReader::FromText(std::string("0\n") + GetParam().text + "\n", "bad.dat");
  reader.Skip(1);
  const std::string kind = GetParam().kind;
  try {
    if (kind == "int") {
      int v = 0;
      reader.Read(v);
    }
    if (kind == "real") {
      // Two values are asked for because texts such as "1,,2" and "1 / 2" begin with a good number
      // and go wrong only after it.
      double a = 0, b = 0;
      reader.Read(a, b);
    }
    if (kind == "logical") {
      bool v;
      reader.Read(v);
    }
    // Reached only when the read threw nothing, that is, when the bad text was taken as a value.
    FAIL() << "accepted " << GetParam().text;
  } catch (const FortranIoError& e) {
    EXPECT_EQ(e.kind(), FortranIoError::Kind::Malformed);
    EXPECT_NE(std::string(e.what()).find("record 2 of bad.dat"), std::string::npos) << e.what();
  }
}

// Among the refused texts are forms that Fortran's own list-directed input accepts, namely the
// repeat count 3*0.5, the null value between two commas and the ending slash, and forms that C's
// strtod accepts, such as inf, nan and 0x10.
INSTANTIATE_TEST_SUITE_P(Values, MalformedValues,
                         ::testing::Values(BadCase{"abc", "real"}, BadCase{"1.0.0 2", "real"}, BadCase{"1e 2", "real"},
                                           BadCase{"1e+ 2", "real"}, BadCase{"inf 2", "real"}, BadCase{"nan 2", "real"},
                                           BadCase{"0x10 2", "real"}, BadCase{"1,,2", "real"}, BadCase{",1 2", "real"},
                                           BadCase{"3*0.5 1", "real"}, BadCase{"1 / 2", "real"},
                                           BadCase{"1+5 2", "real"}, BadCase{"1e999 2", "real"}, BadCase{"- 2", "real"},
                                           BadCase{". 2", "real"}, BadCase{"1.5", "int"}, BadCase{"1e3", "int"},
                                           BadCase{"99999999999", "int"}, BadCase{"+-1", "int"},
                                           BadCase{"x", "logical"}, BadCase{"'ab'c", "logical"}),
                         [](const auto& info) {
                           return mirvo::test::CaseName(info.index,
                                                        std::string(info.param.kind) + " " + info.param.text);
                         });

TEST(FreeFormatReader, TextAfterAClosingQuoteNeedsASeparator) {
  FreeFormatReader reader = FreeFormatReader::FromText("'ab'c");
  std::string text;
  // A bare c touching the closing quote neither joins the text nor starts a new item, even though
  // the text before it is complete.
  EXPECT_EQ(KindOf([&] { reader.Read(text); }), FortranIoError::Kind::Malformed);
}

class ReaderFiles : public test::TempFolderTest {};

TEST_F(ReaderFiles, ReadsAFileWithMixedRecordEndsAndNamesItInMessages) {
  test::WriteFile("mixed.dat", "1 2\r\n3\n4\r\n");
  FreeFormatReader reader = FreeFormatReader::FromFile("mixed.dat", 1 << 20);
  int a, b, c, d;
  reader.Read(a, b, c, d);
  EXPECT_EQ(a + b + c + d, 10);
  // KindOf would give only the kind; the message is checked here as well, so the exception is
  // caught directly.
  try {
    reader.Read(a);
    FAIL();
  } catch (const FortranIoError& e) {
    EXPECT_TRUE(e.IsEndOfFile());
    EXPECT_NE(std::string(e.what()).find("mixed.dat"), std::string::npos);
  }
}

TEST_F(ReaderFiles, MissingFileIsAnOpenFailure) {
  // The failure comes from FromFile itself, before anything is read.
  EXPECT_EQ(KindOf([] { FreeFormatReader::FromFile("absent.dat", 1 << 20); }), FortranIoError::Kind::OpenFailed);
}

}  // namespace
}  // namespace mirvo::fio
