// Fixed-column Fortran-style records (nX, Iw, Fw.d, ESw.d, ENw.d, Aw, L1, literal text), free
// records, and the rounding rule of the solver and the indexer.
//
// Conventions (as gfortran writes them; checked case by case against gfortran 12):
// - Every field has exactly its width w. A value that does not fit fills the field with w "*".
// - Reals are rounded correctly from their exact binary value; an exact tie goes to the even
//   digit (gfortran's default rounding): F5.2 of 0.125 is " 0.12", of 0.375 is " 0.38".
// - The decimal sign is always "."; nothing depends on the locale.
// - Positive values carry no sign. A negative value keeps its "-" even when it rounds to zero,
//   and so does negative zero: F7.2 of -0.001 is "  -0.00".
// - Fw.d: the "0" before the point of a value below 1 is written when the width allows and
//   dropped otherwise (F4.2 of -0.3 is "-.30"); with d = 0 the digit before the point is always
//   written (F3.0 of 0.3 is " 0.").
// - ESw.d: one non-zero digit (zero for the value zero) before the point, d after it, then the
//   exponent as "E+dd"/"E-dd", or as "+ddd"/"-ddd" without the letter when its magnitude
//   exceeds 99 (ES11.4 of 1e100 is " 1.0000+100").
// - ENw.d: the exponent is a multiple of 3 and 1 <= |mantissa| < 1000; when rounding carries
//   the mantissa to 1000 it is renormalised (EN15.5 of 999.9999996 is "    1.00000E+03").
// - Infinity and NaN are written as gfortran does: "Infinity" (w >= 8), "Inf" (w >= 3),
//   "-Infinity" (w >= 9), "-Inf" (w >= 4), "NaN" (w >= 3), right-aligned; else asterisks.
// - Aw writes the first w characters of the text, padded with blanks on the right to w: the
//   texts here stand for blank-padded character variables of w characters. (gfortran would
//   right-align a shorter text; no record written here relies on that.)
// - Widths below 1, negative d and negative nX are programming errors (std::invalid_argument).
#pragma once

#include <string>
#include <string_view>

namespace mirvo::fio {

// The single fields, each exactly w characters long (L1: one character).
std::string FormatI(long long value, int w);
std::string FormatF(double value, int w, int d);
std::string FormatES(double value, int w, int d);
std::string FormatEN(double value, int w, int d);
std::string FormatA(std::string_view text, int w);
std::string FormatL(bool value);

// The form of a real in a free record: the shortest text that reads back to the same double
// (std::to_chars), with "E" for the exponent and ".0" added to a plain integer text, so a real
// always shows as one: 0.1 -> "0.1", 3 -> "3.0", 1e-05 -> "1E-05", 1.5e20 -> "1.5E+20".
// Infinity and NaN are written "Infinity", "-Infinity" and "NaN".
std::string FreeReal(double value);

// One fixed-format record, built field by field: Record().X(5).Text("Strategy :").I(3, 3).str().
class Record {
 public:
  Record& X(int n);
  Record& I(long long value, int w);
  Record& F(double value, int w, int d);
  Record& ES(double value, int w, int d);
  Record& EN(double value, int w, int d);
  Record& A(std::string_view text, int w);
  Record& A(std::string_view text);  // A without a width: the whole text
  Record& L(bool value);             // L1
  Record& Text(std::string_view text);

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// One free record: a blank, then the items. Two texts in a row are joined without a separator
// (as a Fortran list-directed write joins character items); every other pair of neighbouring
// items is separated by one blank. An empty FreeRecord is the record " ".
// FreeRecord().Text("Results saved in file : ").Text(name)  ->  " Results saved in file : RLV_idx.res"
// FreeRecord().Int(12)                                      ->  " 12"
// FreeRecord().Text("FVAL").Real(0.25)                      ->  " FVAL 0.25"
class FreeRecord {
 public:
  FreeRecord& Text(std::string_view text);
  FreeRecord& Int(long long value);
  FreeRecord& Real(double value);
  FreeRecord& Logical(bool value);

  const std::string& str() const { return text_; }

 private:
  void Separate(bool is_text);

  std::string text_ = " ";
  enum class Last { Nothing, Text, Value } last_ = Last::Nothing;
};

// Rounding of the solver and the indexer: nearest integer, halves away from zero
// (2.5 -> 3, -2.5 -> -3, 0.49999999999999994 -> 0). The value stays a double (Fortran ANINT).
double RoundHalfAway(double value);
// The same as an integer (Fortran NINT). A value that is not finite or has no nearest integer
// in the type throws FortranIoError (OutOfRange).
long long NearestInteger(double value);
int NearestInt(double value);

}  // namespace mirvo::fio
