/*
 * Rounds a real value and writes it as plain digits.
 */
#include "workflow/workflow_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mirvo::workflow {

std::string IntegerText(double Value) {
  if (!std::isfinite(Value)) return {};
  const double rounded = std::nearbyint(Value);  // halves to even under the default rounding mode
  // The largest double has 309 digits, so with a sign it fits.
  std::array<char, 400> buffer{};
  const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded, std::chars_format::fixed, 0);
  std::string text(buffer.data(), done.ptr);
  // A value such as -0.4 rounds to negative zero.
  if (text == "-0") text = "0";
  return text;
}

}  // namespace mirvo::workflow
