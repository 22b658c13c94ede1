// Number texts of the interactive windows (calculators, tuning labels): the display masks. Their
// short and long real texts are common/real_text.h, and which typed text is a number is
// common/number_syntax.h (its Typed variant).
//
// These texts are for the user, not for files: the decimal sign is a parameter (the caller passes
// the user's, "." by default), and every routine is locale-free otherwise.
#pragma once

#include <string>

namespace mirvo::core {

// Fixed-point text with Decimals decimals and at least one integer digit, no grouping (the masks
// "###0.000000", "###0.00000", "###0.0"). A value that rounds to zero never shows a minus sign; a
// value that is not finite gets its short real text.
std::string MaskText(double Value, int Decimals, char DecimalSign = '.');

}  // namespace mirvo::core
