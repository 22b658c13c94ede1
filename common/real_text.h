// The short and the long real text of the windows: a value in the general format with up to 7
// significant digits after rounding to single precision, or up to 15 in double precision. The
// calculators, the tuning labels, the Settings dialog's boxes (display formats S and D) and the
// strain-determination windows show their reals so.
//
// General format, as printf's %G: fixed notation when the decimal exponent of the value, rounded
// to the digits shown, lies from −4 to below the digit count, otherwise one digit, the decimals and
// an exponent "E+dd" or "E-dd" (at least two digits); trailing zeros and a trailing decimal sign
// are dropped. 22.356918 gives "22.35692", 20 gives "20", 1.5e8 "1.5E+08", 0.0000123 "1.23E-05".
// Negative zero is written "0". Values that are not finite are written "NaN", "Infinity" and
// "-Infinity". These texts are for the user, not for files: the decimal sign is the caller's (the
// user's locale), and nothing else depends on the locale.
#pragma once

#include <string>

namespace mirvo {

// The value rounded to single precision, with up to 7 significant digits.
std::string ShortRealText(double Value, char DecimalSign = '.');

// The value with up to 15 significant digits.
std::string LongRealText(double Value, char DecimalSign = '.');

}  // namespace mirvo
