#include "app/settings_validation.h"

#include "common/number_syntax.h"
#include "common/number_text.h"
#include "common/real_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace mirvo {

bool IsFieldNumber(const std::string& Text, FieldType Type) {
  if (!IsNumberText(Text, NumberSource::Typed)) return false;
  const double value = ValDot(Text);
  if (!std::isfinite(value)) return false;
  switch (Type) {
    case FieldType::Single:
      return std::isfinite(static_cast<float>(value));
    // An integer box takes whole numbers only: "1.05" typed for 105 must not become 1. A whole
    // number may still be written with a point or an exponent ("2.0", "1E2").
    case FieldType::Int32:
      return std::fabs(value) < 2147483647.0 && value == std::nearbyint(value);
    case FieldType::Int16:
      return std::fabs(value) < 32767.0 && value == std::nearbyint(value);
    case FieldType::Double:
      return true;
  }
  return true;
}

double ToFieldType(double Value, FieldType Type) {
  switch (Type) {
    case FieldType::Double:
      return Value;
    case FieldType::Single:
      return static_cast<double>(static_cast<float>(Value));
    case FieldType::Int32:
    case FieldType::Int16:
      return std::nearbyint(Value);  // halves to even
  }
  return Value;
}

std::string FormatValue(double Value, DisplayFormat Format, char DecimalSign) {
  switch (Format) {
    case DisplayFormat::S:
      return ShortRealText(Value, DecimalSign);
    case DisplayFormat::D:
      return LongRealText(Value, DecimalSign);
    case DisplayFormat::I:
      break;
  }
  std::array<char, 64> buffer{};
  const auto done =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<long long>(std::nearbyint(Value)));
  return std::string(buffer.data(), done.ptr);
}

namespace {

enum class Check { Number, OutOfRange, Accepted };

// Step 2 of the rule: the replacement text for a value outside the range, or "" when in range.
std::string RangeReplacement(const BoxRule& rule, double v, double working, char sign, bool& beep) {
  if (rule.range == RangeRule::None || !BreaksRange(rule, v)) return {};
  beep = true;
  switch (rule.range) {
    case RangeRule::Clamp:
      return FormatValue(v < rule.low ? rule.low : rule.high, rule.format, sign);
    case RangeRule::AbsClamp:
      return FormatValue(std::copysign(rule.high, v), rule.format, sign);
    case RangeRule::Positive:
    case RangeRule::Restore:
      return FormatValue(BreaksRange(rule, working) ? rule.fallback : working, DisplayFormat::D, sign);
    case RangeRule::None:
    case RangeRule::BeepOnly:
      break;
  }
  return {};
}

}  // namespace

Validation ValidateBox(const BoxRule& Rule, const std::string& Text, double Working, char DecimalSign) {
  Validation result;
  if (Rule.range == RangeRule::BeepOnly) {
    // The occupancy box only beeps; it stores what it can read, where its field can hold it
    // (1e308 is no single-precision number: the working value stays).
    if (!IsFieldNumber(Text, Rule.type)) result.beep = true;
    const double v = ValDot(Text);
    const double stored = std::isfinite(ToFieldType(v, Rule.type)) ? v : Working;
    RangeReplacement(Rule, stored, Working, DecimalSign, result.beep);
    result.text = Text;
    result.value = ToFieldType(stored, Rule.type);
    return result;
  }
  std::string text = Text;
  // Each replacement runs the rule again. The restored working value can itself be invalid
  // (a value from a project file, for example); after one such round the fallback is shown.
  for (int round = 0; round < 3; ++round) {
    if (!IsFieldNumber(text, Rule.type)) {
      result.beep = true;
      const double restore = round == 0 ? Working : Rule.fallback;
      text = FormatValue(restore, Rule.format, DecimalSign);
      continue;
    }
    const double v = ValDot(text);
    const std::string replacement =
        RangeReplacement(Rule, v, round == 0 ? Working : Rule.fallback, DecimalSign, result.beep);
    if (!replacement.empty()) {
      text = replacement;
      continue;
    }
    result.text = text;
    result.value = ToFieldType(v, Rule.type);
    return result;
  }
  result.text = FormatValue(Rule.fallback, Rule.format, DecimalSign);
  result.value = ToFieldType(Rule.fallback, Rule.type);
  return result;
}

}  // namespace mirvo
