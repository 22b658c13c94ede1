// Rounding of computed values to integers: the nearest integer, halves to even (2.5 -> 2,
// 3.5 -> 4, -2.5 -> -2), the rule of the main program's positions, counts and indices. The
// solver's and the indexer's rule, halves away from zero, is fio::RoundHalfAway
// (common/fortran_format.h).
//
// A conversion of a double to an integer type is defined only when the rounded value fits the
// type; these are the conversions for values that may be anything (computed from what the user
// typed or a file held): they say when the value does not fit, or hold it to a range.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace mirvo {

// The nearest integer, halves to even, when it lies within [Low, High]; nothing when it does not
// or when the value is not a number. For counts and indices, which a value out of range cannot
// stand for.
std::optional<long long> RoundHalfEvenWithin(double Value, long long Low, long long High);

template <std::integral Int>
std::optional<Int> RoundHalfEvenTo(double Value, Int Low = std::numeric_limits<Int>::min(),
                                   Int High = std::numeric_limits<Int>::max()) {
  static_assert(sizeof(Int) <= sizeof(long long) && std::numeric_limits<Int>::is_signed);
  const std::optional<long long> rounded = RoundHalfEvenWithin(Value, Low, High);
  if (!rounded) return std::nullopt;
  return static_cast<Int>(*rounded);
}

// The nearest integer, halves to even, held to [Low, High]: a value beyond a bound (infinities
// included) gives that bound, a value that is not a number gives Low. For positions, where a
// value far outside every picture may stand for any value as far. Low <= High. Inline: it is
// called for every point of every drawn cone.
inline int RoundHalfEvenClamped(double Value, int Low, int High) {
  // Without branches: a value that is not a number fails the first comparison and takes Low.
  const double low = Low, high = High;
  const double atLeastLow = Value > low ? Value : low;
  const double held = atLeastLow < high ? atLeastLow : high;
  return static_cast<int>(std::nearbyint(held));  // halves to even under the default rounding mode
}

}  // namespace mirvo
