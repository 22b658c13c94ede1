// Number text: the fixed-width scientific texts, ValDot, SignOf and the program folder.
#include "common/number_text.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

namespace {

using mirvo::DblToSciText;
using mirvo::SngToSciText;

struct DoubleCase {
  double value;
  const char* text;
};

void PrintTo(const DoubleCase& c, std::ostream* out) { *out << c.text; }

class DblToSciTextTable : public ::testing::TestWithParam<DoubleCase> {};

TEST_P(DblToSciTextTable, WritesTextOfItsWidth) {
  const DoubleCase& c = GetParam();
  const std::string text = DblToSciText(c.value);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(text.size(), std::string(c.text).size());
}

INSTANTIATE_TEST_SUITE_P(
    Masks, DblToSciTextTable,
    ::testing::Values(DoubleCase{12.5, "1.250000000000000E+01"}, DoubleCase{-12.5, "-1.25000000000000E+01"},
                      DoubleCase{2.5, "2.5000000000000000E00"}, DoubleCase{-2.5, "-2.500000000000000E00"},
                      DoubleCase{0.5, "5.000000000000000E-01"}, DoubleCase{-0.5, "-5.00000000000000E-01"},
                      DoubleCase{0.0, "0.00000000000000E00"},
                      // Negative zero is written as zero, not as "-0.00000000000000E00".
                      DoubleCase{-0.0, "0.00000000000000E00"},
                      // The switch points take the mask of the range they open.
                      DoubleCase{10.0, "1.000000000000000E+01"}, DoubleCase{-10.0, "-1.00000000000000E+01"},
                      DoubleCase{1.0, "1.0000000000000000E00"}, DoubleCase{-1.0, "-1.000000000000000E00"},
                      // Digits are the exact binary expansion rounded once.
                      DoubleCase{9.999999999999998, "9.9999999999999982E00"},
                      DoubleCase{-9.999999999999998, "-9.999999999999998E00"},
                      DoubleCase{0.9999999999999999, "9.999999999999999E-01"},
                      // Carries: the mask stays that of the unrounded value, the exponent follows the rounding.
                      // Below 1 the carry drops the exponent's sign: 20 characters.
                      DoubleCase{-0.9999999999999999, "-1.00000000000000E00"},
                      DoubleCase{-99.99999999999997, "-1.00000000000000E+02"},
                      DoubleCase{-0.09999999999999999, "-1.00000000000000E-01"},
                      // Three-digit exponents: 22 characters.
                      DoubleCase{1e100, "1.000000000000000E+100"}, DoubleCase{-1e-100, "-1.00000000000000E-100"},
                      DoubleCase{std::numeric_limits<double>::max(), "1.797693134862316E+308"},
                      DoubleCase{std::numeric_limits<double>::denorm_min(), "4.940656458412465E-324"},
                      DoubleCase{-3.62e-5, "-3.62000000000000E-05"}, DoubleCase{21.77, "2.177000000000000E+01"}),
    [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.text); });

struct SingleCase {
  float value;
  const char* text;
};

void PrintTo(const SingleCase& c, std::ostream* out) { *out << c.text; }

class SngToSciTextTable : public ::testing::TestWithParam<SingleCase> {};

TEST_P(SngToSciTextTable, WritesTextOfItsWidth) {
  const SingleCase& c = GetParam();
  const std::string text = SngToSciText(c.value);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(text.size(), std::string(c.text).size());
}

INSTANTIATE_TEST_SUITE_P(Masks, SngToSciTextTable,
                         ::testing::Values(SingleCase{12.5f, "1.2500000E+01"}, SingleCase{-12.5f, "-1.250000E+01"},
                                           SingleCase{2.5f, "2.50000000E00"}, SingleCase{-2.5f, "-2.5000000E00"},
                                           SingleCase{0.5f, "5.0000000E-01"}, SingleCase{-0.5f, "-5.000000E-01"},
                                           SingleCase{0.0f, "0.000000E00"}, SingleCase{-0.0f, "0.000000E00"},
                                           SingleCase{10.0f, "1.0000000E+01"}, SingleCase{-10.0f, "-1.000000E+01"},
                                           SingleCase{1.0f, "1.00000000E00"}, SingleCase{-1.0f, "-1.0000000E00"},
                                           // The single value's own digits: 0.1f is 0.100000001490116...
                                           SingleCase{0.1f, "1.0000000E-01"}, SingleCase{0.048f, "4.8000000E-02"},
                                           // A carry that moves the exponent and keeps the width.
                                           SingleCase{-9.9999999e-5f, "-1.000000E-04"},
                                           SingleCase{std::numeric_limits<float>::max(), "3.4028235E+38"},
                                           SingleCase{std::numeric_limits<float>::denorm_min(), "1.4012985E-45"}),
                         [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.text); });

class NonFiniteValue : public ::testing::TestWithParam<double> {};

// A NaN or infinity in a project file would read back as 0: refuse it instead.
TEST_P(NonFiniteValue, IsRefusedByBothPrecisions) {
  EXPECT_THROW(DblToSciText(GetParam()), mirvo::NumberTextError);
  EXPECT_THROW(SngToSciText(static_cast<float>(GetParam())), mirvo::NumberTextError);
}

INSTANTIATE_TEST_SUITE_P(NanAndInfinities, NonFiniteValue,
                         ::testing::Values(std::numeric_limits<double>::quiet_NaN(),
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity()),
                         [](const auto& info) { return mirvo::test::CaseName(info.param); });

// The pieces of a scientific text: decimals after the point and the written exponent.
struct SciParts {
  int decimals = 0;
  int exponent = 0;
  std::string exponentText;  // what follows "E"
};

SciParts Split(const std::string& text) {
  SciParts parts;
  const std::size_t point = text.find('.');
  const std::size_t e = text.find('E');
  parts.decimals = static_cast<int>(e - point - 1);
  parts.exponentText = text.substr(e + 1);
  std::string_view digits(parts.exponentText);
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  std::from_chars(digits.data(), digits.data() + digits.size(), parts.exponent);
  if (parts.exponentText[0] == '-') parts.exponent = -parts.exponent;
  return parts;
}

double ParseBack(const std::string& text) {
  double back = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
  EXPECT_EQ(result.ec, std::errc()) << text;
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return back;
}

// The exponent form belongs to the magnitude class: "E+" from 10 up, no sign from 1 to 10,
// "E-" below 1 (carries aside, which random values practically never hit).
void ExpectExponentForm(double magnitude, const SciParts& parts, const std::string& text) {
  if (magnitude >= 10) {
    EXPECT_EQ(parts.exponentText[0], '+') << text;
  } else if (magnitude >= 1) {
    EXPECT_TRUE(parts.exponentText[0] >= '0' && parts.exponentText[0] <= '9') << text;
  } else {
    EXPECT_EQ(parts.exponentText[0], '-') << text;
  }
}

// Round trip: the text read back lies within half a unit of its last decimal of the value, and
// every text of a non-zero value has the common width (one more with a three-digit exponent).
TEST(DblToSciTextProperty, ReadsBackWithinHalfAUnitOfTheLastDecimal) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 20000; ++i) {
    double value = mantissa(random) * std::pow(10.0, exponent(random));
    if (i % 2) value = -value;
    if (!std::isfinite(value) || value == 0) continue;
    const std::string text = DblToSciText(value);
    const SciParts parts = Split(text);
    const std::size_t width = std::abs(parts.exponent) >= 100 ? 22 : 21;
    ASSERT_EQ(text.size(), width) << text;
    ExpectExponentForm(std::fabs(value), parts, text);

    const double back = ParseBack(text);
    const long double halfUnit = 0.5L * std::pow(10.0L, parts.exponent - parts.decimals);
    // The parse rounds once more, by at most half an ulp of the result.
    const long double slack = std::fabs(static_cast<long double>(std::nextafter(back, 0.0)) - back);
    ASSERT_LE(std::fabs(static_cast<long double>(back) - value), halfUnit + slack) << text;
    // 17 significant digits identify every double.
    if (value > 1 && value < 10) {
      ASSERT_EQ(back, value) << text;
    }
  }
}

TEST(SngToSciTextProperty, ReadsBackWithinHalfAUnitOfTheLastDecimal) {
  std::mt19937 random(1216);
  std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
  std::uniform_int_distribution<int> exponent(-37, 37);
  for (int i = 0; i < 20000; ++i) {
    float value = mantissa(random) * std::pow(10.0f, static_cast<float>(exponent(random)));
    if (i % 2) value = -value;
    if (!std::isfinite(value) || value == 0) continue;
    const std::string text = SngToSciText(value);
    ASSERT_EQ(text.size(), 13u) << text;
    const SciParts parts = Split(text);
    ExpectExponentForm(std::fabs(value), parts, text);

    float back = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), back);
    const double halfUnit = 0.5 * std::pow(10.0, parts.exponent - parts.decimals);
    const double slack = std::fabs(static_cast<double>(std::nextafter(back, 0.0f)) - back);
    ASSERT_LE(std::fabs(static_cast<double>(back) - value), halfUnit + slack) << text;
    // 9 significant digits identify every float.
    if (value > 1 && value < 10) {
      ASSERT_EQ(back, value) << text;
    }
  }
}

struct ValDotCase {
  const char* text;
  double value;
};

void PrintTo(const ValDotCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ValDotTable : public ::testing::TestWithParam<ValDotCase> {};

TEST_P(ValDotTable, ReadsTheLeadingNumber) {
  const double value = mirvo::ValDot(GetParam().text);
  EXPECT_EQ(value, GetParam().value) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ValDotTable,
    ::testing::Values(ValDotCase{"3,62", 3.62}, ValDotCase{"3.62", 3.62}, ValDotCase{"-0,5", -0.5},
                      ValDotCase{"2,5E+3", 2500}, ValDotCase{"1,234.5", 1.234}, ValDotCase{"12abc", 12},
                      ValDotCase{"1 000", 1000}, ValDotCase{"abc", 0}, ValDotCase{"", 0},
                      // Blanks, tabs and line feeds are skipped anywhere, also inside sign and exponent.
                      ValDotCase{"\t-\n3.5", -3.5}, ValDotCase{"- 5", -5}, ValDotCase{"1E 2", 100},
                      ValDotCase{"  +7", 7}, ValDotCase{".5", 0.5}, ValDotCase{"5.", 5},
                      // An exponent letter without digits, or a lone sign or point, adds nothing.
                      ValDotCase{"1e", 1}, ValDotCase{"1e+", 1}, ValDotCase{"-", 0}, ValDotCase{".", 0},
                      ValDotCase{"2,5e-3", 0.0025}, ValDotCase{"1.5e3x4", 1500}, ValDotCase{"0.000", 0},
                      ValDotCase{"0,1000000000000000055511151231257827", 0.1},
                      // The main program's own texts read back exactly.
                      ValDotCase{"-1.25000000000000E+01", -12.5}, ValDotCase{"2.5000000000000000E00", 2.5},
                      // No radix prefix and no "D" exponent: reading stops at the letter.
                      ValDotCase{"&H10", 0}, ValDotCase{"1D3", 1},
                      // Beyond the range of a double.
                      ValDotCase{"1e999", std::numeric_limits<double>::infinity()},
                      ValDotCase{"-1e999", -std::numeric_limits<double>::infinity()}, ValDotCase{"1e-999", 0},
                      ValDotCase{"1e99999999999999999999", std::numeric_limits<double>::infinity()}),
    [](const auto& info) { return mirvo::test::CaseName(info.index, info.param.text); });

TEST(SignOf, IsMinusOneOnlyBelowZero) {
  EXPECT_EQ(mirvo::SignOf(0), 1);
  EXPECT_EQ(mirvo::SignOf(-0.0), 1);
  EXPECT_EQ(mirvo::SignOf(-0.001), -1);
  EXPECT_EQ(mirvo::SignOf(2.5), 1);
  EXPECT_EQ(mirvo::SignOf(-3), -1);
}

// Every AppFolder test leaves the override empty behind it.
class AppFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { mirvo::SetAppFolderOverride(""); }
};

TEST_F(AppFolderTest, IsTheFolderThatHoldsTheRunningProgram) {
  const std::string folder = mirvo::AppFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_NE(folder.substr(0, folder.size() - 1).back(), '/');
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + program_invocation_short_name)) << folder;
}

TEST_F(AppFolderTest, OverrideEndsInExactlyOneSlash) {
  mirvo::SetAppFolderOverride("/tmp/case");
  EXPECT_EQ(mirvo::AppFolder(), "/tmp/case/");
  mirvo::SetAppFolderOverride("/tmp/case/");
  EXPECT_EQ(mirvo::AppFolder(), "/tmp/case/");
  // The root folder comes with its slash and is returned unchanged.
  mirvo::SetAppFolderOverride("/");
  EXPECT_EQ(mirvo::AppFolder(), "/");
  mirvo::SetAppFolderOverride("");
  EXPECT_TRUE(std::filesystem::is_regular_file(mirvo::AppFolder() + program_invocation_short_name));
}

}  // namespace
