// Which texts are numbers: the one syntax of a number text, in its two variants, the item of a
// text file and the text typed into a box.
//
// The syntax: an optional sign, digits with at most one decimal sign (at least one digit, before
// or after it), and an optional exponent: "E" or "e", an optional sign and at least one digit.
// No radix prefix, no "D" exponent, no "inf" or "nan", no blanks inside. Nothing here depends on
// the locale.
#pragma once

#include <string_view>

namespace mirvo {

enum class NumberSource {
  // An item of a text file (ReadTextItem): "." is the decimal sign, and the item is the number
  // alone, as the writers of the program's files write it.
  FileItem,
  // Text typed into a numeric box, which ValDot reads: blanks and tabs around the number are
  // allowed, and "," serves as decimal sign as well as ".". "1,5" and " -2e3 " are numbers; "",
  // "-", "." and "1.5x" are not.
  Typed,
};

// True when the whole of Text is a number of that source's variant.
bool IsNumberText(std::string_view Text, NumberSource Source);

}  // namespace mirvo
