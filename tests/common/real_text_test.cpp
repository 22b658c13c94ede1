// The short and long real texts of the windows: a table of texts at the switch points, and, for
// values on both sides of every decade, the rules checked on the text itself (digits, form,
// distance of the value read back).
#include "common/real_text.h"

#include "common/number_text.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>

namespace mirvo {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
  double value;
  const char* shortText;  // ShortRealText, decimal sign "."
  const char* longText;   // LongRealText
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.longText; }

class RealTextTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(RealTextTable, ShortAndLongTexts) {
  const TextCase& c = GetParam();
  EXPECT_EQ(ShortRealText(c.value), c.shortText);
  EXPECT_EQ(LongRealText(c.value), c.longText);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RealTextTable,
    ::testing::Values(TextCase{22.356918, "22.35692", "22.356918"}, TextCase{20.000000000000004, "20", "20"},
                      TextCase{45.123456789012345, "45.12346", "45.1234567890123"},
                      TextCase{1.0 / 3, "0.3333333", "0.333333333333333"}, TextCase{0.1, "0.1", "0.1"},
                      // The single rounding comes first: 16777217 has no float of its own.
                      TextCase{16777217, "1.677722E+07", "16777217"},
                      // Fixed from 1e-4 up to the digit count, judged on the value rounded to the digits shown:
                      // the float nearest 0.0001 lies below it and still reads "0.0001".
                      TextCase{0.0001, "0.0001", "0.0001"}, TextCase{0.00001, "1E-05", "1E-05"},
                      TextCase{-0.0000123, "-1.23E-05", "-1.23E-05"}, TextCase{9999999, "9999999", "9999999"},
                      TextCase{1e7, "1E+07", "10000000"}, TextCase{99999996, "1E+08", "99999996"},
                      TextCase{1.5e8, "1.5E+08", "150000000"}, TextCase{1e15, "1E+15", "1E+15"},
                      TextCase{123456789012345, "1.234568E+14", "123456789012345"},
                      TextCase{1e100, "Infinity", "1E+100"}, TextCase{-1e-100, "0", "-1E-100"},
                      // Either zero is "0"; values that are not finite have words.
                      TextCase{0.0, "0", "0"}, TextCase{-0.0, "0", "0"}, TextCase{kNaN, "NaN", "NaN"},
                      TextCase{-kNaN, "NaN", "NaN"}, TextCase{kInf, "Infinity", "Infinity"},
                      TextCase{-kInf, "-Infinity", "-Infinity"}),
    [](const auto& info) { return test::CaseName(info.index, info.param.longText); });

TEST(RealText, TheDecimalSignIsTheCallersAndNothingElseChanges) {
  EXPECT_EQ(ShortRealText(0.1, ','), "0,1");
  EXPECT_EQ(ShortRealText(-1.25e-5, ','), "-1,25E-05");
  EXPECT_EQ(LongRealText(3.25, ','), "3,25");
  EXPECT_EQ(LongRealText(20, ','), "20");
}

// The rules read off the text: at most Digits significant digits, no trailing zero after the
// decimal sign, fixed form exactly when the exponent of the value shown lies from -4 to below
// Digits, and the value read back within half a unit of the last digit shown.
void ExpectGeneralForm(const std::string& text, double value, int digits) {
  SCOPED_TRACE(text);
  const std::size_t e = text.find('E');
  const std::string mantissa = text.substr(0, e);
  int significant = 0;
  bool leading = true;
  for (char c : mantissa) {
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++significant;
  }
  EXPECT_LE(significant, digits);
  if (mantissa.find('.') != std::string::npos) {
    EXPECT_NE(mantissa.back(), '0');
    EXPECT_NE(mantissa.back(), '.');
  }
  const double shown = ValDot(text);
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(shown))));
  EXPECT_EQ(e == std::string::npos, exponent >= -4 && exponent < digits);
  if (e != std::string::npos) {
    ASSERT_GE(text.size(), e + 4);
    EXPECT_TRUE(text[e + 1] == '+' || text[e + 1] == '-');
  }
  const double unit = std::pow(10.0, exponent - digits + 1);
  EXPECT_LE(std::fabs(shown - value), 0.5 * unit * (1 + 1e-9));
}

TEST(RealText, EveryDecadeFollowsTheGeneralForm) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int decade = -12; decade <= 20; ++decade)
    for (double m : {1.0, 0.99999999, 1.00000001, 0.9999999999999999, 9.9999996, 1.5, mantissa(random)})
      for (double sign : {1.0, -1.0}) {
        const double v = sign * m * std::pow(10.0, decade);
        ExpectGeneralForm(ShortRealText(v), static_cast<double>(static_cast<float>(v)), 7);
        ExpectGeneralForm(LongRealText(v), v, 15);
      }
}

}  // namespace
}  // namespace mirvo
