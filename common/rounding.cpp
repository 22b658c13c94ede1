#include "common/rounding.h"

#include <cmath>

namespace mirvo {

std::optional<long long> RoundHalfEvenWithin(double Value, long long Low, long long High) {
  // -2^63 and 2^63 are doubles: a rounded value in [-2^63, 2^63) is a long long, then compared
  // with the bounds as an integer.
  const double rounded = std::nearbyint(Value);  // halves to even under the default rounding mode
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(rounded >= -kTwo63 && rounded < kTwo63)) return std::nullopt;
  const long long whole = static_cast<long long>(rounded);
  if (whole < Low || whole > High) return std::nullopt;
  return whole;
}

}  // namespace mirvo
