#include "core/calculator_text.h"

#include <charconv>
#include <cmath>

namespace mirvo::core {

namespace {

std::string WithDecimalSign(std::string text, char sign) {
  for (char& c : text)
    if (c == '.') c = sign;
  return text;
}

// printf-%G-like text with Digits significant digits and a VB-style exponent ("E-05", "E+08").
std::string GeneralText(double value, int digits, char sign) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
  if (value == 0) return "0";
  char buffer[64];
  // Fixed form from 1e-4 up to 10^digits (exclusive), judged on the value rounded to the digits
  // shown (as %G does): 9.99999975e-05, the single nearest 0.0001, reads "0.0001".
  auto scientific = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, digits - 1);
  std::string s(buffer, scientific.ptr);
  const auto e = s.find('e');
  const int exponent = std::stoi(s.substr(e + 1));
  std::string text;
  if (exponent >= -4 && exponent < digits) {
    auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed,
                               exponent >= digits - 1 ? 0 : digits - 1 - exponent);
    text.assign(buffer, fixed.ptr);
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
  } else {
    std::string mantissa = s.substr(0, e);
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    const int absExp = exponent < 0 ? -exponent : exponent;
    text = mantissa + (exponent < 0 ? "E-" : "E+") + (absExp < 10 ? "0" : "") + std::to_string(absExp);
  }
  return WithDecimalSign(text, sign);
}

}  // namespace

std::string MaskText(double Value, int Decimals, char DecimalSign) {
  if (!std::isfinite(Value)) return GeneralText(Value, 7, DecimalSign);
  char buffer[512];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Decimals);
  std::string text(buffer, r.ptr);
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return WithDecimalSign(text, DecimalSign);
}

std::string SingleText(float Value, char DecimalSign) {
  return GeneralText(static_cast<double>(Value), 7, DecimalSign);
}

std::string DoubleText(double Value, char DecimalSign) { return GeneralText(Value, 15, DecimalSign); }

bool IsNumberText(std::string_view Text) {
  std::size_t i = 0, n = Text.size();
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < n && blank(Text[i])) ++i;
  while (n > i && blank(Text[n - 1])) --n;
  if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
  int digits = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = Text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if ((c == '.' || c == ',') && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
    ++i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    int expDigits = 0;
    while (i < n && Text[i] >= '0' && Text[i] <= '9') {
      ++i;
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  return i == n;
}

}  // namespace mirvo::core
