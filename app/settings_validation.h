// Validation of the Settings dialog's numeric text boxes: the rule each box runs on its whole
// text when editing finishes (or when the dialog sets the text), and the display formats. The
// boxes' ranges are in model/settings_ranges.h, shared with the project reader.
//
// Display formats: S is the shortest text of the value rounded to single precision (at most 7
// significant digits), D the value's text with up to 15 significant digits (the short and the
// long real text of common/real_text.h), I an integer text. Texts are written with the given
// decimal sign and read with ValDot, so "," and "." both work.
#pragma once

#include <string>

#include "model/settings_ranges.h"

namespace mirvo {

// The outcome of one change of a box's text.
struct Validation {
  bool beep = false;  // the user is told by a beep
  std::string text;   // the text the box ends with (the text given when it was accepted)
  double value = 0;   // the working field's new value, converted to the field's type
};

// Runs the rule on Text. Working is the field's current value (restored on bad text). The
// replaced text is validated again, and a restored value that is itself invalid gives way to
// the rule's fallback, so the rule always ends.
Validation ValidateBox(const BoxRule& Rule, const std::string& Text, double Working, char DecimalSign = '.');

// Whether Text is a number for the field: a typed number (common/number_syntax.h: blanks around
// it, "." or "," as decimal sign) whose value is finite in the field's type. For an integer
// field the value must be a whole number ("2.0" and "1E2" are, "1.5" is not).
bool IsFieldNumber(const std::string& Text, FieldType Type);

// The value in the format, with the decimal sign.
std::string FormatValue(double Value, DisplayFormat Format, char DecimalSign = '.');

// The value converted to the field's type: integers rounded half to even, singles rounded to
// single precision.
double ToFieldType(double Value, FieldType Type);

}  // namespace mirvo
