// Number text of the main program: fixed-width scientific text of reals, reading typed numbers
// with either decimal sign, the sign of a number, and the program folder.
//
// Conventions. Every text uses "." as the decimal sign whatever the process locale; nothing here
// consults the C or C++ locale. Scientific texts have one mantissa digit before the point and
// an exponent of at least two digits; the number of decimals depends on magnitude and sign so
// that every non-zero value of one precision gives a text of the same width (double 21, single
// 13 characters), see DblToSciText. Paths use "/".
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mirvo {

// The one failure of this module: a value that has no scientific text (NaN or an infinity).
class NumberTextError : public std::domain_error {
 public:
  using std::domain_error::domain_error;
};

// Double-precision scientific text, chosen by the unrounded value v (a = |v|):
//   a >= 10      v > 0: 15 decimals, "E+dd"        v < 0: 14 decimals, "E+dd"
//   1 <= a < 10  v > 0: 16 decimals, "Edd"/"E-dd"  v < 0: 15 decimals
//   a < 1        v > 0: 15 decimals, "Edd"/"E-dd"  v <= 0: 14 decimals
// The mantissa is rounded to nearest from the value's exact binary expansion, and the exponent is
// that of the rounded mantissa, so a carry can change the width (-0.9999999999999999 gives
// "-1.00000000000000E00", 20 characters). "E+dd" always carries its sign; the other exponent form
// shows "-" only for negative exponents. Exponents of magnitude >= 100 take three digits.
// Zero, and negative zero alike, gives "0.00000000000000E00" (19 characters).
// Throws NumberTextError for NaN and infinities: such a value would read back as 0.
std::string DblToSciText(double Value);

// Single-precision scientific text by the same rule, compared against 10 and 1 in single
// precision: 7/6 decimals ("E+dd"), 8/7 decimals (1 <= a < 10), 7/6 decimals (a < 1); width 13,
// zero "0.000000E00" (11). Throws NumberTextError for NaN and infinities.
std::string SngToSciText(float Value);

// Reads the number at the start of Text, accepting "," as well as "." as the decimal sign: every
// "," becomes "."; blanks, tabs and line feeds are skipped wherever they stand ("1 000" reads as
// 1000); then an optional sign, digits with at most one decimal point and an optional exponent
// ("E" or "e", optional sign, digits). Reading stops at the first character that cannot continue
// the number, so "1,234.5" reads as 1.234. Text without a readable digit gives 0. A magnitude
// beyond the range of a double gives an infinity of the number's sign; one below it gives 0.
// There are no radix prefixes and no "D" exponent letter.
double ValDot(std::string_view Text);

// -1 when X < 0, otherwise +1 (zero and NaN give +1).
std::int16_t SignOf(double X);

// The program folder with exactly one trailing "/", ready for a file name to be appended: the
// folder that holds the running executable (from /proc/self/exe), or the override below.
std::string AppFolder();

// Replaces the program folder that AppFolder reports, so that tests can give each case its own
// temporary program folder. A trailing "/" is added when missing. An empty path removes the
// override. Process-wide; the main program never calls it.
void SetAppFolderOverride(const std::string& Folder);

}  // namespace mirvo
