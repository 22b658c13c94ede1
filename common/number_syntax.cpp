#include "common/number_syntax.h"

namespace mirvo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsNumberText(std::string_view Text, NumberSource Source) {
  const bool typed = Source == NumberSource::Typed;
  if (typed) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  }
  const auto decimalSign = [typed](char c) { return c == '.' || (typed && c == ','); };
  std::size_t i = 0;
  const std::size_t n = Text.size();
  if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(Text[i])) ++i, ++digits;
  if (i < n && decimalSign(Text[i])) {
    ++i;
    while (i < n && IsDigit(Text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < n && IsDigit(Text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

}  // namespace mirvo
