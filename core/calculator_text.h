// Number texts of the interactive windows (calculators, tuning labels): display masks, the short
// text of a single-precision value, and the test whether a typed text is a number.
//
// These texts are for the user, not for files: the decimal sign is a parameter (the caller passes
// the user's, "." by default), and every routine is locale-free otherwise. Typed numbers accept
// "." and "," alike, as ValDot reads them.
#pragma once

#include <string>
#include <string_view>

namespace mirvo::core {

// Fixed-point text with Decimals decimals and at least one integer digit, no grouping (the masks
// "###0.000000", "###0.00000", "###0.0"). A value that rounds to zero never shows a minus sign.
std::string MaskText(double Value, int Decimals, char DecimalSign = '.');

// The short text of a single-precision value: at most 7 significant digits, trailing zeros
// dropped, exponent form ("1E-05", "1.5E+08") below 1e-4 and from 1e7 on. 22.356918 gives
// "22.35692", 20 gives "20".
std::string SingleText(float Value, char DecimalSign = '.');

// The same rule with 15 significant digits, for a double shown at full precision.
std::string DoubleText(double Value, char DecimalSign = '.');

// True when the whole text (blanks around it aside) is one number: optional sign, digits with at
// most one decimal sign ("." or ","), at least one digit, optional exponent (E or e, optional
// sign, digits). "", "-", "." and "1.5x" are not numbers; "1,5" and " -2e3 " are.
bool IsNumberText(std::string_view Text);

}  // namespace mirvo::core
