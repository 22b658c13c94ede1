/*
 * Reduces text to ASCII letters, digits and single underscores; finite numbers are formatted first
 * and then take the same path.
 */
#include "tests/support/case_name.h"

#include <charconv>
#include <cmath>

namespace mirvo::test {

std::string CaseName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (char c : text) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) {
      // The '_' is written only before the next kept character, so leading and trailing runs leave
      // none.
      gap = !name.empty();
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += c;
  }
  return name.empty() ? "Empty" : name;
}

std::string CaseName(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Inf" : "MinusInf";
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value)).ptr;
  // The sign bit, unlike a comparison with zero, tells -0.0 ("Minus0") from 0.0 ("0").
  return (std::signbit(value) ? "Minus" : "") +
         CaseName(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

std::string CaseName(std::size_t index, std::string_view text) { return std::to_string(index) + "_" + CaseName(text); }

}  // namespace mirvo::test
