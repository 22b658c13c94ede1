#include "workflow/workflow_text.h"

#include "common/text_item_reader.h"

#include <array>
#include <charconv>
#include <cmath>

namespace mirvo::workflow {

namespace {

std::string General(double Value, int Digits, char DecimalSign) {
  std::array<char, 64> buffer{};
  const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), Value,
                                  std::chars_format::general, Digits);
  std::string text(buffer.data(), done.ptr);
  for (char& c : text) {
    if (c == '.') c = DecimalSign;
    if (c == 'e') c = 'E';
  }
  return text;
}

}  // namespace

bool IsTypedNumber(const std::string& Text) {
  std::size_t first = 0, last = Text.size();
  while (first < last && (Text[first] == ' ' || Text[first] == '\t')) ++first;
  while (last > first && (Text[last - 1] == ' ' || Text[last - 1] == '\t')) --last;
  std::string core = Text.substr(first, last - first);
  for (char& c : core)
    if (c == ',') c = '.';
  return IsNumberText(core);
}

std::string IntegerText(double Value) {
  if (!std::isfinite(Value)) return {};
  const double rounded = std::nearbyint(Value);  // halves to even under the default rounding mode
  std::array<char, 400> buffer{};
  const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(), rounded,
                                  std::chars_format::fixed, 0);
  std::string text(buffer.data(), done.ptr);
  if (text == "-0") text = "0";
  return text;
}

std::string ShortRealText(double Value, char DecimalSign) {
  return General(static_cast<double>(static_cast<float>(Value)), 7, DecimalSign);
}

std::string LongRealText(double Value, char DecimalSign) { return General(Value, 15, DecimalSign); }

}  // namespace mirvo::workflow
