// Fixed-field formatting: a table of cases whose expected texts were produced by gfortran 12
// (write with the same edit descriptor), and properties that hold for every value.
#include "common/fortran_format.h"

#include "common/fortran_io_error.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace mirvo::fio {
namespace {

// Checks how numbers and texts are laid out in fixed and free fields. Four tables of FieldCase
// rows go through one parameterised test, where Apply picks the formatter and the whole field is
// compared. The property tests instead loop over the doubles from SampleValues, turn each text
// back into a number with Parse and bound the error by half a unit of the last written digit. The
// remaining tests build whole records field by field and check rounding to integers. The
// enumerators here also index the arrays of descriptor names, so their order must match those
// arrays.
enum class Edit { I, F, ES, EN };

// One table row. The value is a double even for I, so integer rows need whole numbers a double
// holds exactly. The expected text is the full field with its blanks, so its length equals w.
// Apply ignores d for I.
struct FieldCase {
  Edit edit;
  double value;
  int w;
  int d;
  const char* expected;
};

// "3_F5_2_of_0_125": the position in the table, the edit descriptor and the value.
std::string FieldCaseName(const ::testing::TestParamInfo<FieldCase>& info) {
  const FieldCase& c = info.param;
  // Indexed by the enumerator's value, so the order must be that of Edit; PrintTo keeps a second
  // array under the same rule.
  static const char* const kEdit[] = {"I", "F", "ES", "EN"};
  std::string descriptor = kEdit[static_cast<int>(c.edit)] + std::to_string(c.w);
  if (c.edit != Edit::I) descriptor += "." + std::to_string(c.d);
  // GoogleTest requires unique parameter names within a suite, made of letters, digits and
  // underscores. The index keeps two rows apart even when descriptor and value agree.
  return mirvo::test::CaseName(info.index, descriptor) + "_of_" + mirvo::test::CaseName(c.value);
}

std::string Apply(const FieldCase& c) {
  switch (c.edit) {
    case Edit::I:
      return FormatI(static_cast<long long>(c.value), c.w);
    case Edit::F:
      return FormatF(c.value, c.w, c.d);
    case Edit::ES:
      return FormatES(c.value, c.w, c.d);
    case Edit::EN:
      return FormatEN(c.value, c.w, c.d);
  }
  // Every enumerator returns above, so this is reached only by an Edit holding some other value.
  // The empty text would then match no row.
  return {};
}

void PrintTo(const FieldCase& c, std::ostream* os) {
  static const char* names[] = {"I", "F", "ES", "EN"};
  *os << names[static_cast<int>(c.edit)] << c.w << "." << c.d << " of " << c.value;
}

class FieldTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldTable, WritesAsGfortran) {
  const FieldCase& c = GetParam();
  // Apply returns a std::string, so this compares characters and not the address held in expected.
  EXPECT_EQ(Apply(c), c.expected);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sign counts towards the width: -5 fills two columns, while -10 needs three and turns a field
// of two into asterisks. No digits are ever cut off to make a number fit.
INSTANTIATE_TEST_SUITE_P(Integers, FieldTable,
                         ::testing::Values(FieldCase{Edit::I, 0, 1, 0, "0"}, FieldCase{Edit::I, 0, 5, 0, "    0"},
                                           FieldCase{Edit::I, -5, 2, 0, "-5"}, FieldCase{Edit::I, -99, 3, 0, "-99"},
                                           FieldCase{Edit::I, 999, 3, 0, "999"},
                                           FieldCase{Edit::I, 1000, 3, 0, "***"},  // overflow
                                           FieldCase{Edit::I, -10, 2, 0, "**"},    // the sign does not fit
                                           FieldCase{Edit::I, 2147483647, 6, 0, "******"},
                                           FieldCase{Edit::I, -12345, 6, 0, "-12345"}),
                         FieldCaseName);

// Rounding looks at the exact binary value, so only a value stored exactly can tie: 0.125 lies
// midway between 0.12 and 0.13 and goes to the even digit 2, whereas 2.675 is stored just below
// its midpoint and goes down. For infinities the long word is used if it fits with its sign: -kInf
// needs nine columns for "-Infinity", so width 8 gives "-Inf", and width 3 gives asterisks.
INSTANTIATE_TEST_SUITE_P(
    Fixed, FieldTable,
    ::testing::Values(
        FieldCase{Edit::F, 0.125, 5, 2, " 0.12"},  // exact tie: to even
        FieldCase{Edit::F, 0.375, 5, 2, " 0.38"},  // exact tie: to even
        FieldCase{Edit::F, 2.5, 3, 0, " 2."},      // exact tie: to even
        FieldCase{Edit::F, 1.5, 3, 0, " 2."},
        FieldCase{Edit::F, 2.675, 5, 2, " 2.67"},    // 2.67499999999999982 in binary
        FieldCase{Edit::F, -0.005, 6, 2, " -0.01"},  // -0.00500000000000000010 in binary
        FieldCase{Edit::F, 0.1, 5, 3, "0.100"}, FieldCase{Edit::F, 0.3, 4, 2, "0.30"},
        FieldCase{Edit::F, 0.3, 3, 2, ".30"},  // the leading zero is dropped to fit
        FieldCase{Edit::F, -0.3, 5, 2, "-0.30"}, FieldCase{Edit::F, -0.3, 4, 2, "-.30"},
        FieldCase{Edit::F, -0.3, 3, 2, "***"}, FieldCase{Edit::F, 0.3, 2, 0, "0."},  // with d = 0 the zero stays
        FieldCase{Edit::F, -0.3, 3, 0, "-0."}, FieldCase{Edit::F, -0.3, 2, 0, "**"}, FieldCase{Edit::F, 0.0, 1, 0, "*"},
        FieldCase{Edit::F, 0.0, 5, 2, " 0.00"}, FieldCase{Edit::F, 0.0, 3, 2, ".00"},
        FieldCase{Edit::F, -0.0, 5, 2, "-0.00"},  // negative zero keeps its sign
        FieldCase{Edit::F, -0.0, 4, 2, "-.00"},
        FieldCase{Edit::F, -0.001, 7, 2, "  -0.00"},  // rounds to zero, keeps its sign
        FieldCase{Edit::F, 0.999, 4, 2, "1.00"},      // carry into the integer part
        FieldCase{Edit::F, 9.999, 5, 2, "10.00"},     // carry that widens the number
        FieldCase{Edit::F, 9.999, 4, 2, "****"}, FieldCase{Edit::F, -9.999, 7, 2, " -10.00"},
        FieldCase{Edit::F, 99.995, 7, 2, " 100.00"}, FieldCase{Edit::F, 123456.789, 8, 3, "********"},
        FieldCase{Edit::F, 0.0123 * 10000, 7, 1, "  123.0"}, FieldCase{Edit::F, 120000.0, 7, 1, "*******"},
        FieldCase{Edit::F, 1234.5678, 14, 2, "       1234.57"},
        FieldCase{Edit::F, 1.1920928955078125e-07, 12, 1, "         0.0"}, FieldCase{Edit::F, 1e-300, 5, 2, " 0.00"},
        FieldCase{Edit::F, 1e300, 7, 2, "*******"}, FieldCase{Edit::F, 1e22, 30, 2, "    10000000000000000000000.00"},
        FieldCase{Edit::F, 1e23, 30, 2, "    99999999999999991611392.00"},  // exact binary value
        FieldCase{Edit::F, kInf, 10, 2, "  Infinity"}, FieldCase{Edit::F, kInf, 8, 1, "Infinity"},
        FieldCase{Edit::F, kInf, 3, 0, "Inf"}, FieldCase{Edit::F, kInf, 2, 0, "**"},
        FieldCase{Edit::F, -kInf, 9, 1, "-Infinity"}, FieldCase{Edit::F, -kInf, 8, 1, "    -Inf"},
        FieldCase{Edit::F, -kInf, 3, 0, "***"}, FieldCase{Edit::F, kNaN, 10, 2, "       NaN"},
        FieldCase{Edit::F, kNaN, 2, 0, "**"}),
    FieldCaseName);

INSTANTIATE_TEST_SUITE_P(
    Scientific, FieldTable,
    ::testing::Values(FieldCase{Edit::ES, 0.125, 9, 2, " 1.25E-01"},
                      FieldCase{Edit::ES, 1234.5, 12, 3, "   1.234E+03"},  // exact tie: to even
                      FieldCase{Edit::ES, 0.125, 7, 0, " 1.E-01"},
                      FieldCase{Edit::ES, 3.4028234663852886e38, 15, 5, "    3.40282E+38"},
                      FieldCase{Edit::ES, 9.99995, 9, 2, " 1.00E+01"},  // carry into the exponent
                      FieldCase{Edit::ES, 999.9999996, 15, 5, "    1.00000E+03"},
                      FieldCase{Edit::ES, 0.0, 9, 2, " 0.00E+00"}, FieldCase{Edit::ES, -0.0, 9, 2, "-0.00E+00"},
                      FieldCase{Edit::ES, -0.0, 8, 2, "********"}, FieldCase{Edit::ES, -1.234567e-5, 9, 2, "-1.23E-05"},
                      FieldCase{Edit::ES, -1.234567e-5, 8, 2, "********"},
                      FieldCase{Edit::ES, -9.9996, 10, 3, "-1.000E+01"},
                      FieldCase{Edit::ES, 1e100, 15, 5, "    1.00000+100"},  // three-digit exponent, no E
                      FieldCase{Edit::ES, 9.9999999e99, 9, 2, " 1.00+100"},  // carry to a three-digit exponent
                      FieldCase{Edit::ES, 1e-100, 8, 2, "1.00-100"},
                      FieldCase{Edit::ES, 1e-310, 9, 2, " 1.00-310"},  // subnormal
                      FieldCase{Edit::ES, 5e-324, 15, 5, "    4.94066-324"},
                      FieldCase{Edit::ES, kInf, 10, 2, "  Infinity"}, FieldCase{Edit::ES, -kInf, 10, 2, " -Infinity"}),
    FieldCaseName);

// The exponent is a multiple of three, which leaves one to three digits before the point:
// 0.00012345 is 123.45 times 10^-6. The letter depends on the exponent written and not on the size
// of the value: 1e100 is 10 times 10^99 and keeps its E, though ES writes the same value with
// "+100".
INSTANTIATE_TEST_SUITE_P(
    Engineering, FieldTable,
    ::testing::Values(
        FieldCase{Edit::EN, 0.125, 15, 5, "  125.00000E-03"}, FieldCase{Edit::EN, 0.125, 10, 2, "125.00E-03"},
        FieldCase{Edit::EN, 0.125, 9, 2, "*********"}, FieldCase{Edit::EN, 0.125, 8, 0, "125.E-03"},
        FieldCase{Edit::EN, 2.5, 10, 2, "  2.50E+00"}, FieldCase{Edit::EN, 0.0, 15, 5, "    0.00000E+00"},
        FieldCase{Edit::EN, -0.0, 10, 2, " -0.00E+00"},
        FieldCase{Edit::EN, 999.9999996, 15, 5, "    1.00000E+03"},  // carry to 1000: renormalised
        FieldCase{Edit::EN, 999.9996, 12, 3, "   1.000E+03"}, FieldCase{Edit::EN, 0.99999996, 10, 2, "  1.00E+00"},
        FieldCase{Edit::EN, 0.99999996, 15, 5, "  999.99996E-03"},  // no carry at five decimals
        FieldCase{Edit::EN, 9.99995, 10, 2, " 10.00E+00"},          // carry within the exponent
        FieldCase{Edit::EN, 12345.678, 10, 2, " 12.35E+03"}, FieldCase{Edit::EN, 12345678.9, 12, 3, "  12.346E+06"},
        FieldCase{Edit::EN, 0.00012345, 15, 5, "  123.45000E-06"}, FieldCase{Edit::EN, -0.0001, 12, 3, "-100.000E-06"},
        FieldCase{Edit::EN, -1.234567e-5, 10, 2, "-12.35E-06"}, FieldCase{Edit::EN, -999999.9999, 10, 2, " -1.00E+06"},
        FieldCase{Edit::EN, 3.4028234663852886e38, 15, 5, "  340.28235E+36"},
        FieldCase{Edit::EN, 1e100, 15, 5, "   10.00000E+99"}, FieldCase{Edit::EN, 1e-100, 15, 5, "  100.00000-102"},
        FieldCase{Edit::EN, 1e300, 10, 2, "  1.00+300"},
        FieldCase{Edit::EN, 1e23, 25, 17, " 99.99999999999999161E+21"},  // just below 10^23
        FieldCase{Edit::EN, 5e-324, 15, 5, "    4.94066-324"}, FieldCase{Edit::EN, kNaN, 10, 2, "       NaN"}),
    FieldCaseName);

// A text that is too long is cut and not replaced by asterisks, unlike a number that overflows its
// field.
TEST(FormatText, AwTakesTheFirstWCharactersAndPadsOnTheRight) {
  EXPECT_EQ(FormatA("abcdef", 2), "ab");
  EXPECT_EQ(FormatA("ab", 5), "ab   ");
  EXPECT_EQ(FormatA("", 3), "   ");
  EXPECT_EQ(FormatL(true), "T");
  EXPECT_EQ(FormatL(false), "F");
}

// A descriptor that makes no sense throws, whereas a value too wide for a valid descriptor yields
// asterisks.
TEST(FormatText, RejectsImpossibleDescriptors) {
  EXPECT_THROW(FormatF(1.0, 0, 0), std::invalid_argument);
  EXPECT_THROW(FormatES(1.0, 5, -1), std::invalid_argument);
  EXPECT_THROW(Record().X(-1), std::invalid_argument);
}

// Values spread over many magnitudes and bit patterns, reproducibly.
std::vector<double> SampleValues() {
  // The generator is created anew with a fixed seed on each call, so all the property tests loop
  // over the same values.
  std::mt19937_64 random(20261216);
  std::vector<double> values;
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 4000; ++i) values.push_back(unit(random) * std::pow(10.0, exponent(random)));
  // Random bit patterns reach extreme exponents and subnormals that the loop above cannot. memcpy
  // reinterprets the bits without breaking the aliasing rules. Patterns for infinity or NaN are
  // dropped because they have no digits to read back, so the list holds between 4000 and 5000
  // values.
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t bits = random();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

// Reads a formatted field back for the property tests. Blanks are removed first because from_chars
// does not skip leading ones.
double Parse(const std::string& text) {
  std::string normal;
  for (char c : text) {
    if (c == ' ') continue;
    normal.push_back(c);
  }
  // A three-digit exponent stands without its letter: "1.00+100".
  std::size_t sign = normal.find_last_of("+-");
  // The last sign is examined, and position 0 is excluded because that is the number's own sign.
  // "-1.00+100" becomes "-1.00E+100", while "-0.25" stays as it is.
  if (sign != std::string::npos && sign > 0 && normal.find('E') == std::string::npos) normal.insert(sign, "E");
  double value = 0;
  // When the number is out of range, from_chars leaves value at 0 but still moves ptr past the
  // text. The check on ptr then passes, and only ec tells this case from a real zero.
  auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  EXPECT_EQ(result.ptr, normal.data() + normal.size()) << text;
  // Rounding may carry the largest values past the double range ("2.+308").
  if (result.ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  return value;
}

TEST(FormatProperties, FixedReadsBackWithinHalfALastDecimal) {
  for (double v : SampleValues()) {
    // Keeps each number inside the 24 columns. At 1e12 with d = 5 it needs a sign, 13 digits, the
    // point and 5 decimals, 20 in all; far larger values would become asterisks, which Parse
    // cannot read.
    if (std::fabs(v) > 1e12) continue;
    for (int d : {0, 2, 5}) {
      const std::string text = FormatF(v, 24, d);
      ASSERT_EQ(text.size(), 24u);
      const double back = Parse(text);
      // For d = 2 the limit is 0.005. The two small extra terms absorb the rounding of back, of
      // the power and of the subtraction, which matters when v is large.
      EXPECT_LE(std::fabs(back - v), 0.5 * std::pow(10.0, -d) * (1 + 1e-9) + std::fabs(v) * 1e-15)
          << v << " F24." << d << " -> " << text;
      // Signs must agree unless the text reads back as zero; then both sides are true, as for a
      // small negative value written as "-0.00".
      EXPECT_EQ(std::signbit(back) || back == 0, std::signbit(v) || back == 0) << text;
    }
  }
}

TEST(FormatProperties, TooNarrowFieldsAreAllAsterisks) {
  for (double v : SampleValues()) {
    for (int w = 1; w <= 8; ++w) {
      const std::string text = FormatF(v, w, 2);
      ASSERT_EQ(text.size(), static_cast<std::size_t>(w));
      const bool stars = text == std::string(static_cast<std::size_t>(w), '*');
      // The number needs its sign, at least its integer digits (or none for |v| < 1) and ".dd".
      if (!stars) {
        // A field that is not asterisks must still hold the correctly rounded number, so dropping
        // the leading zero is allowed but losing a digit is not.
        EXPECT_LE(std::fabs(Parse(text) - v), 0.005 + std::fabs(v) * 1e-15) << v << " F" << w << ".2";
      }
      // From 1e6 on there are at least seven integer digits, and ".dd" makes ten columns, more
      // than the widest field tried here.
      if (std::fabs(v) >= 1e6) {
        EXPECT_TRUE(stars) << v << " F" << w << ".2 -> " << text;
      }
    }
  }
}

TEST(FormatProperties, ScientificHasOneNonZeroDigitAndReadsBack) {
  for (double v : SampleValues()) {
    for (int d : {0, 3, 8}) {
      const std::string text = FormatES(v, 20, d);
      ASSERT_EQ(text.size(), 20u);
      std::string trimmed = text.substr(text.find_first_not_of(' '));
      // Removing the minus puts the leading digit at index 0 and the point at index 1 for both
      // signs.
      if (trimmed[0] == '-') trimmed.erase(0, 1);
      ASSERT_GE(trimmed.size(), 2u);
      if (v != 0) {
        EXPECT_NE(trimmed[0], '0') << text;
      }
      EXPECT_EQ(trimmed[1], '.') << text;
      const double back = Parse(text);
      // The weight of the last written digit. For v = 1234.5 and d = 3 it is 10^(3-3) = 1, so an
      // error of 0.5 is allowed. A zero v gives log10 of minus infinity, and tiny values can make
      // the power underflow to 0; the condition below leaves both out.
      const double unit = std::pow(10.0, std::floor(std::log10(std::fabs(v))) - d);
      if (v != 0 && std::isfinite(unit) && unit > 0 && std::isfinite(back)) {
        EXPECT_LE(std::fabs(back - v), 0.5 * unit * (1 + 1e-9)) << v << " -> " << text;
      }
    }
  }
}

TEST(FormatProperties, EngineeringExponentIsAMultipleOfThreeAndMantissaBelowThousand) {
  for (double v : SampleValues()) {
    // Zero is written with mantissa 0, which would fail the lower bound of 1 below.
    if (v == 0) continue;
    for (int d : {0, 2, 6}) {
      const std::string text = FormatEN(v, 24, d);
      ASSERT_EQ(text.size(), 24u);
      std::size_t point = text.find('.');
      // The search starts at the point so that the number's own minus is not taken for the
      // exponent. It stops at the letter, or at the sign when a three-digit exponent has none.
      std::size_t exponent_at = text.find_first_of("E+-", point);
      ASSERT_NE(exponent_at, std::string::npos) << text;
      std::string exponent_text = text.substr(exponent_at);
      if (exponent_text[0] == 'E') exponent_text.erase(0, 1);
      if (exponent_text[0] == '+') exponent_text.erase(0, 1);
      const int exponent = std::stoi(exponent_text);
      // In C++ the remainder takes the sign of the dividend, so -4 % 3 is -1; adding 3 and
      // reducing again gives 2, always within 0 to 2.
      EXPECT_EQ(((exponent % 3) + 3) % 3, 0) << text;
      const double mantissa = std::fabs(Parse(text.substr(0, exponent_at)));
      EXPECT_GE(mantissa, 1.0) << text;
      EXPECT_LT(mantissa, 1000.0) << text;
      const double back = Parse(text);
      // Here the unit follows from the exponent in the text: "123.45E-06" with d = 2 has a last
      // digit worth 10^-8.
      const double unit = std::pow(10.0, exponent - d);
      if (std::isfinite(unit) && unit > 0 && std::isfinite(back)) {
        EXPECT_LE(std::fabs(back - v), 0.5 * unit * (1 + 1e-9)) << v << " -> " << text;
      }
    }
  }
}

TEST(FreeRealText, ReadsBackExactlyAndAlwaysLooksReal) {
  for (double v : SampleValues()) {
    const std::string text = FreeReal(v);
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_NE(text.find_first_of(".E"), std::string::npos) << text;
    // Compared without tolerance: the text must carry enough digits to give back the identical
    // double. NaN equals nothing, itself included, so it is checked by its text below.
    EXPECT_EQ(Parse(text), v) << text;
  }
  EXPECT_EQ(FreeReal(0.1), "0.1");
  EXPECT_EQ(FreeReal(3.0), "3.0");
  EXPECT_EQ(FreeReal(-250.0), "-250.0");
  // No decimal point is needed when an exponent is present; the E alone marks the text as real.
  EXPECT_EQ(FreeReal(1e-5), "1E-05");
  EXPECT_EQ(FreeReal(1.5e20), "1.5E+20");
  EXPECT_EQ(FreeReal(kInf), "Infinity");
  EXPECT_EQ(FreeReal(-kInf), "-Infinity");
  EXPECT_EQ(FreeReal(kNaN), "NaN");
}

TEST(RecordBuilder, LaysOutFieldsInTheirColumns) {
  // (10X,"Parameter",I3,",  value :",F7.1,",  error :",F7.1)
  EXPECT_EQ(Record()
                .X(10)
                .Text("Parameter")
                .I(7, 3)
                .Text(",  value :")
                .F(123.0, 7, 1)
                .Text(",  error :")
                .F(120000.0, 7, 1)
                .str(),
            "          Parameter  7,  value :  123.0,  error :*******");
  // (2X,"CELL",2X,3F12.6,3X,3F10.4,2X,"P"): a in columns 9-20, alpha in 48-57, "P" in 80.
  Record cell;
  // The builder calls change the record itself, so the loops can add fields and ignore what F
  // returns.
  cell.X(2).Text("CELL").X(2);
  for (double x : {3.5, 4.25, 10.125}) cell.F(x, 12, 6);
  cell.X(3);
  for (double x : {90.0, 95.5, 120.0}) cell.F(x, 10, 4);
  cell.X(2).Text("P");
  EXPECT_EQ(cell.str(), "  CELL      3.500000    4.250000   10.125000      90.0000   95.5000  120.0000  P");
  // substr counts from 0, so offset 8 is column 9, where the first length begins.
  EXPECT_EQ(cell.str().substr(8, 12), "    3.500000");
  EXPECT_EQ(cell.str().size(), 80u);
  // (1X,F14.2,2X,EN15.5) and a logical and a text field.
  EXPECT_EQ(Record().X(1).F(1234.5678, 14, 2).X(2).EN(0.00012345, 15, 5).str(), "        1234.57    123.45000E-06");
  // 25 characters of text, 36 blanks and one letter make 62.
  EXPECT_EQ(Record().Text(" User provided volumes : ").X(36).L(true).str().size(), 62u);
  EXPECT_EQ(Record().A("epsilon11", 9).A("x", 3).A("tail").str(), "epsilon11x  tail");
}

TEST(FreeRecordBuilder, BeginsWithABlankAndJoinsTextsButSeparatesValues) {
  EXPECT_EQ(FreeRecord().str(), " ");
  EXPECT_EQ(FreeRecord().Text("Results saved in file : ").Text("RLV_idx.res").str(),
            " Results saved in file : RLV_idx.res");
  // The blank that opens the record also serves as the separator of the first value, so there is
  // one blank here and not two.
  EXPECT_EQ(FreeRecord().Int(12).str(), " 12");
  EXPECT_EQ(FreeRecord().Text("FVAL").Real(0.25).str(), " FVAL 0.25");
  // A blank stands between two values and on either side of a run of texts; only "x" and "y", text
  // after text, are joined.
  EXPECT_EQ(FreeRecord().Int(1).Int(-2).Real(3.0).Logical(false).Text("x").Text("y").Int(5).str(), " 1 -2 3.0 F xy 5");
}

struct RoundCase {
  double value;
  long long nearest;
};

class RoundTable : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundTable, RoundsHalvesAwayFromZero) {
  const RoundCase& c = GetParam();
  EXPECT_EQ(NearestInteger(c.value), c.nearest);
  // NearestInt throws beyond the int range, so the row near 1e15 is checked only through the two
  // wider functions.
  if (std::fabs(c.value) < 2e9) {
    EXPECT_EQ(NearestInt(c.value), static_cast<int>(c.nearest));
  }
  EXPECT_EQ(RoundHalfAway(c.value), static_cast<double>(c.nearest));
}

// The value just below one half exposes the shortcut of adding 0.5 and truncating, since that sum
// rounds to 1.0. Near 1e15 doubles are 0.125 apart, so 1e15 + 0.5 is exact and a true half.
INSTANTIATE_TEST_SUITE_P(Halves, RoundTable,
                         ::testing::Values(RoundCase{0.5, 1}, RoundCase{-0.5, -1}, RoundCase{1.5, 2}, RoundCase{2.5, 3},
                                           RoundCase{-2.5, -3},
                                           RoundCase{0.49999999999999994, 0},  // the largest double below one half
                                           RoundCase{-0.49999999999999994, 0}, RoundCase{2.4999999999999996, 2},
                                           RoundCase{1e15 + 0.5, 1000000000000001}, RoundCase{0.0, 0},
                                           RoundCase{-7.0, -7}),
                         [](const auto& info) { return mirvo::test::CaseName(info.param.value); });

TEST(Rounding, ValuesWithoutANearestIntegerAreRefused) {
  // The last value is 2^63, one more than the largest long long.
  for (double v : {kNaN, kInf, -kInf, 1e19, 9223372036854775808.0})
    EXPECT_THROW(NearestInteger(v), FortranIoError) << v;
  // The negative end is accepted because -2^63 is itself a long long; the two limits are not
  // symmetric.
  EXPECT_EQ(NearestInteger(-9223372036854775808.0), std::numeric_limits<long long>::min());
  // The range applies to the rounded result: 2147483647.5 goes up to 2147483648 and is refused,
  // while -2147483648.4 comes back to the smallest int and is accepted.
  EXPECT_THROW(NearestInt(2147483647.5), FortranIoError);
  EXPECT_EQ(NearestInt(-2147483648.4), std::numeric_limits<int>::min());
  try {
    NearestInt(kNaN);
  } catch (const FortranIoError& e) {
    EXPECT_EQ(e.kind(), FortranIoError::Kind::OutOfRange);
  }
}

}  // namespace
}  // namespace mirvo::fio
