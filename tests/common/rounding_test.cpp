// Rounding of computed values to integers: halves to even, and what happens to a value that
// has no integer of the range (refused for counts and indices, held for positions).
#include "common/rounding.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

using mirvo::RoundHalfEvenClamped;
using mirvo::RoundHalfEvenTo;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// An empty optional means the rounded value does not fit that type, so the function must give no
// integer instead of a wrapped or cut one.
struct IntCase {
  const char* name;
  double value;
  std::optional<long long> asInt;    // RoundHalfEvenTo<int>
  std::optional<long long> asInt16;  // RoundHalfEvenTo<std::int16_t>
};

class RoundHalfEvenToType : public ::testing::TestWithParam<IntCase> {};

TEST_P(RoundHalfEvenToType, GivesTheNearestIntegerOnlyWhenTheTypeHoldsIt) {
  const IntCase& c = GetParam();
  const std::optional<int> asInt = RoundHalfEvenTo<int>(c.value);
  // Presence is compared first and a mismatch ends the test, so the dereferences below never touch
  // an empty optional.
  ASSERT_EQ(asInt.has_value(), c.asInt.has_value());
  if (asInt) {
    EXPECT_EQ(*asInt, *c.asInt);
  }
  const std::optional<std::int16_t> asInt16 = RoundHalfEvenTo<std::int16_t>(c.value);
  ASSERT_EQ(asInt16.has_value(), c.asInt16.has_value());
  if (asInt16) {
    EXPECT_EQ(*asInt16, *c.asInt16);
  }
}

// The range is judged after rounding, and ties go to the even neighbour: 32767.4 becomes 32767 and
// fits int16, 32767.5 becomes 32768 and does not, while -32768.5 becomes -32768 and still fits.
// 0.49999999999999994 must give 0; adding 0.5 and taking the floor would give 1, because that sum
// rounds to 1.0 in double arithmetic.
INSTANTIATE_TEST_SUITE_P(Values, RoundHalfEvenToType,
                         ::testing::Values(IntCase{"HalfDown", 2.5, 2, 2}, IntCase{"HalfUp", 3.5, 4, 4},
                                           IntCase{"NegativeHalf", -2.5, -2, -2}, IntCase{"NegativeZero", -0.0, 0, 0},
                                           IntCase{"BelowAHalf", 0.49999999999999994, 0, 0},
                                           IntCase{"Subnormal", 1e-320, 0, 0},
                                           IntCase{"Int16Largest", 32767.4, 32767, 32767},
                                           IntCase{"Int16HalfBeyond", 32767.5, 32768, {}},
                                           IntCase{"Int16Smallest", -32768.5, -32768, -32768},
                                           IntCase{"IntLargest", 2147483647.4, 2147483647, {}},
                                           IntCase{"IntHalfBeyond", 2147483647.5, {}, {}},
                                           IntCase{"IntSmallestHalf", -2147483648.5, -2147483648LL, {}},
                                           IntCase{"IntBelow", -2147483649.0, {}, {}},
                                           IntCase{"RowOf1e11", 99999999999.0, {}, {}}, IntCase{"Huge", 1e308, {}, {}},
                                           IntCase{"MinusHuge", -1e308, {}, {}}, IntCase{"Infinity", kInf, {}, {}},
                                           IntCase{"MinusInfinity", -kInf, {}, {}}, IntCase{"NaN", kNaN, {}, {}}),
                         [](const auto& info) { return mirvo::test::CaseName(info.param.name); });

// The edges of the widest type, where the bounds are not all doubles, and bounds of the
// caller's own.
TEST(RoundHalfEvenTo, DecidesTheEdgesOfLongLongAndOfTheCallersBoundsExactly) {
  constexpr long long kLeast = std::numeric_limits<long long>::min();
  EXPECT_EQ(RoundHalfEvenTo<long long>(-9223372036854775808.0), kLeast);
  // Doubles just below 2^63 lie 1024 apart, so this is the largest one a long long can hold.
  EXPECT_EQ(RoundHalfEvenTo<long long>(9223372036854774784.0), 9223372036854774784LL);  // 2^63 - 1024
  // 2^63 - 1 has no double of its own, so the literal becomes 2^63. Comparing with the maximum
  // converted to double would let it pass, and the cast after that would be undefined.
  EXPECT_EQ(RoundHalfEvenTo<long long>(9223372036854775807.0), std::nullopt);           // that is 2^63
  EXPECT_EQ(RoundHalfEvenTo<long long>(-9223372036854777856.0), std::nullopt);          // -2^63 - 2048
  // Indices whose negation is an int too.
  constexpr int kLargest = std::numeric_limits<int>::max();
  // -2147483648 is an int but lies one below the caller's bound, so here the bound refuses it and
  // not the type.
  EXPECT_EQ(RoundHalfEvenTo<int>(-2147483648.0, -kLargest, kLargest), std::nullopt);
  EXPECT_EQ(RoundHalfEvenTo<int>(-2147483647.0, -kLargest, kLargest), -kLargest);
  // The caller's bounds also apply to the rounded value: 64.5 ties to 64 and is accepted, 0.5 ties
  // to 0 and falls below 1.
  EXPECT_EQ(RoundHalfEvenTo<int>(64.5, 1, 64), 64);
  EXPECT_EQ(RoundHalfEvenTo<int>(0.5, 1, 64), std::nullopt);
}

struct ClampCase {
  const char* name;
  double value;
  int pixel;  // held to -16 ... 16
};

class RoundHalfEvenClampedTable : public ::testing::TestWithParam<ClampCase> {};

TEST_P(RoundHalfEvenClampedTable, HoldsThePositionToTheRange) {
  EXPECT_EQ(RoundHalfEvenClamped(GetParam().value, -16, 16), GetParam().pixel);
}

// A position gets a result for every value here: 16.4 and -16.5 round onto the ends, while 1e308
// and the infinities are held at the nearer end. NaN has no nearer end and is expected at the
// lower one.
INSTANTIATE_TEST_SUITE_P(Values, RoundHalfEvenClampedTable,
                         ::testing::Values(ClampCase{"HalfDown", 2.5, 2}, ClampCase{"HalfUp", 15.5, 16},
                                           ClampCase{"NegativeHalf", -15.5, -16},
                                           ClampCase{"JustBeyondTheTop", 16.4, 16},
                                           ClampCase{"HalfBeyondTheBottom", -16.5, -16}, ClampCase{"Huge", 1e308, 16},
                                           ClampCase{"MinusInfinity", -kInf, -16}, ClampCase{"Infinity", kInf, 16},
                                           ClampCase{"NaN", kNaN, -16}),
                         [](const auto& info) { return mirvo::test::CaseName(info.param.name); });

}  // namespace
