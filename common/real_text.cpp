#include "common/real_text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mirvo {

namespace {

std::string GeneralText(double value, int digits, char decimalSign) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";  // either zero
  std::array<char, 64> buffer{};
  const auto done =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, digits);
  std::string text(buffer.data(), done.ptr);
  for (char& c : text) {
    if (c == '.') c = decimalSign;
    if (c == 'e') c = 'E';
  }
  return text;
}

}  // namespace

std::string ShortRealText(double Value, char DecimalSign) {
  return GeneralText(static_cast<double>(static_cast<float>(Value)), 7, DecimalSign);
}

std::string LongRealText(double Value, char DecimalSign) { return GeneralText(Value, 15, DecimalSign); }

}  // namespace mirvo
