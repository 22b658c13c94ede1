/*
 * Turns a number into fixed-point display text, swapping in the caller's decimal sign last.
 */
#include "core/calculator_text.h"

#include "common/real_text.h"

#include <charconv>
#include <cmath>

namespace mirvo::core {

namespace {

std::string WithDecimalSign(std::string text, char sign) {
  for (char& c : text)
    if (c == '.') c = sign;
  return text;
}

}  // namespace

std::string MaskText(double Value, int Decimals, char DecimalSign) {
  if (!std::isfinite(Value)) return ShortRealText(Value, DecimalSign);
  // Fits a sign, 309 integer digits, the point and 201 decimals.
  char buffer[512];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
  std::string text(buffer, r.ptr);
  // At one decimal -0.04 gives "-0.0" and loses its minus; the search relies on '.' not being
  // swapped yet.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return WithDecimalSign(text, DecimalSign);
}

}  // namespace mirvo::core
