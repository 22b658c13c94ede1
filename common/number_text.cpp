#include "common/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace mirvo {

namespace {

// Writes Value with the given number of decimals and the exponent in one of the two forms:
// PlusForm "E+dd"/"E-dd" (sign always), otherwise "Edd"/"E-dd" (sign only when negative).
template <typename Real>
std::string WriteScientific(Real Value, int Decimals, bool PlusForm) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::scientific, Decimals);
  // 64 characters hold a sign, 17 digits, the point and a three-digit exponent many times over.
  if (result.ec != std::errc()) throw NumberTextError("number text does not fit its buffer");
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  int exponent = 0;
  std::from_chars(text.data() + e + 2, text.data() + text.size(), exponent);
  if (text[e + 1] == '-') exponent = -exponent;

  std::string out(text.substr(0, e));
  out += 'E';
  if (exponent < 0) {
    out += '-';
  } else if (PlusForm) {
    out += '+';
  }
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

// The mask choice shared by both precisions: BaseDecimals is the number of decimals of a
// positive value of magnitude >= 10 (15 for double, 7 for single).
template <typename Real>
std::string SciText(Real Value, int BaseDecimals, const char* TypeName) {
  if (!std::isfinite(Value)) {
    throw NumberTextError(std::string("a non-finite ") + TypeName + " value cannot be written as number text");
  }
  if (Value == 0) Value = 0;  // negative zero is written as zero
  const Real magnitude = std::fabs(Value);
  const int negative = Value < 0 ? 1 : 0;
  if (magnitude >= Real(10)) return WriteScientific(Value, BaseDecimals - negative, true);
  if (magnitude >= Real(1)) return WriteScientific(Value, BaseDecimals + 1 - negative, false);
  return WriteScientific(Value, BaseDecimals - (Value <= 0 ? 1 : 0), false);
}

bool IsValDotBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string& AppFolderOverride() {
  static std::string folder;
  return folder;
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string DblToSciText(double Value) { return SciText(Value, 15, "double"); }

std::string SngToSciText(float Value) { return SciText(Value, 7, "single"); }

double ValDot(std::string_view Text) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) -> char {
    const char c = k < Text.size() ? Text[k] : '\0';
    return c == ',' ? '.' : c;
  };
  const auto skipBlanks = [&](std::size_t& k) {
    while (k < Text.size() && IsValDotBlank(at(k))) ++k;
  };

  bool negative = false;
  skipBlanks(i);
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }

  // Mantissa digits without the point, and the position of the point among them.
  std::string digits;
  std::size_t pointAt = std::string::npos;
  for (;;) {
    skipBlanks(i);
    const char c = at(i);
    if (IsDigit(c)) {
      digits += c;
    } else if (c == '.' && pointAt == std::string::npos) {
      pointAt = digits.size();
    } else {
      break;
    }
    ++i;
  }
  if (digits.empty()) return 0.0;
  if (pointAt == std::string::npos) pointAt = digits.size();

  // Optional exponent; an exponent letter without digits is not part of the number.
  long exponent = 0;
  if (at(i) == 'E' || at(i) == 'e') {
    std::size_t k = i + 1;
    skipBlanks(k);
    bool expNegative = false;
    if (at(k) == '+' || at(k) == '-') {
      expNegative = at(k) == '-';
      ++k;
    }
    bool anyDigit = false;
    for (;;) {
      skipBlanks(k);
      if (!IsDigit(at(k))) break;
      anyDigit = true;
      // Saturate: far beyond any double's range, the exact value no longer matters.
      if (exponent < 100000) exponent = exponent * 10 + (at(k) - '0');
      ++k;
    }
    if (anyDigit) exponent = expNegative ? -exponent : exponent;
  }

  const std::size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) return negative ? -0.0 : 0.0;

  // digits[0..] with the point after pointAt digits, times 10^exponent, written as d.ddd e x.
  const long decimalExponent = exponent + static_cast<long>(pointAt) - static_cast<long>(firstNonZero) - 1;
  std::string normal;
  normal += digits[firstNonZero];
  if (firstNonZero + 1 < digits.size()) {
    normal += '.';
    normal.append(digits, firstNonZero + 1);
  }
  normal += 'e';
  normal += std::to_string(decimalExponent);

  double value = 0.0;
  const auto result =
      std::from_chars(normal.data(), normal.data() + normal.size(), value, std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    value = decimalExponent > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

std::int16_t SignOf(double X) { return X < 0 ? -1 : 1; }

std::string AppFolder() {
  if (!AppFolderOverride().empty()) return AppFolderOverride();
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) {
    // Without /proc the current folder is the best guess; the program makes its folder current.
    return WithTrailingSlash(std::filesystem::current_path(error).string());
  }
  return WithTrailingSlash(exe.parent_path().string());
}

void SetAppFolderOverride(const std::string& Folder) {
  AppFolderOverride() = Folder.empty() ? std::string() : WithTrailingSlash(Folder);
}

}  // namespace mirvo
