// Test support: readable, stable names for the cases of value-parameterised tests, so that
// `ctest -N` lists what a case is about rather than the bytes of its parameter.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace mirvo::test {

// The text with every run of characters other than ASCII letters and digits turned into one
// '_' (none at either end), as GoogleTest requires of a name; "Empty" for a text without any.
std::string CaseName(std::string_view text);

// A number as a name: 3 -> "3", -2.5 -> "Minus2_5", 0.125 -> "0_125", 1e-05 -> "1e_05", and
// "NaN", "Inf", "MinusInf".
std::string CaseName(double value);

// Both joined: CaseName(index) + "_" + CaseName(text), for tables whose texts may repeat.
std::string CaseName(std::size_t index, std::string_view text);

// The numbers of a vector joined by '_': (2, -1, 3) -> "2_Minus1_3".
template <std::size_t N>
std::string CaseName(const std::array<double, N>& values) {
  std::string name;
  for (std::size_t i = 0; i < N; ++i) name += (i ? "_" : "") + CaseName(values[i]);
  return name;
}
template <std::size_t N>
std::string CaseName(const double (&values)[N]) {
  std::array<double, N> a;
  for (std::size_t i = 0; i < N; ++i) a[i] = values[i];
  return CaseName(a);
}

}  // namespace mirvo::test
