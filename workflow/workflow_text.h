// Number texts of the strain-determination windows, and which typed text counts as a number.
//
// The windows show reals with the decimal sign of the user's locale (passed in as DecimalSign);
// typed text is read with ValDot (common/number_text.h), so "," and "." both work there.
#pragma once

#include <string>

namespace mirvo::workflow {

// Whether typed text is a number: blanks around it are allowed, "," stands for ".", then an
// optional sign, digits with at most one decimal sign and an optional exponent.
bool IsTypedNumber(const std::string& Text);

// The value rounded to the nearest integer, halves to even, in plain decimal digits with a
// leading "-" when negative ("-0" never appears). A value that is not finite gives "".
std::string IntegerText(double Value);

// The value in single precision, general format with up to 7 significant digits.
std::string ShortRealText(double Value, char DecimalSign = '.');

// The value in general format with up to 15 significant digits.
std::string LongRealText(double Value, char DecimalSign = '.');

}  // namespace mirvo::workflow
