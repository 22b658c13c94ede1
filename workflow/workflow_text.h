// Number texts of the strain-determination windows: the integer text. Their short and long real
// texts are common/real_text.h, and which typed text is a number is common/number_syntax.h (its
// Typed variant; the windows read typed text with ValDot, so "," and "." both work there).
#pragma once

#include <string>

namespace mirvo::workflow {

// The value rounded to the nearest integer, halves to even, in plain decimal digits with a
// leading "-" when negative ("-0" never appears). A value that is not finite gives "".
std::string IntegerText(double Value);

}  // namespace mirvo::workflow
