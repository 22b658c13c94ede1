/*
 * Turns numbers and text into Fortran-style fields by letting std::to_chars produce correctly
 * rounded digits and then rearranging them as text. The numeric Format functions check their
 * widths, assemble sign, digits and exponent, and hand the result to RightAlign, which pads it or
 * replaces it with asterisks. Record appends such fields to one string in call order, while
 * FreeRecord also remembers the kind of its last item to decide on separators. The rounding
 * functions at the end stand apart; the two that return integers throw FortranIoError when the
 * type cannot hold the result.
 */
#include "common/fortran_format.h"

#include "common/fortran_io_error.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace mirvo::fio {
namespace {

// Must run before w is cast to an unsigned size, where a negative width would become a huge
// length.
void CheckWidth(int w) {
  if (w < 1) throw std::invalid_argument("Fortran field width below 1");
}

void CheckDecimals(int d) {
  if (d < 0) throw std::invalid_argument("Fortran field with negative decimals");
}

std::string Stars(int w) { return std::string(static_cast<std::size_t>(w), '*'); }

// Right-aligns text in w columns, or asterisks when it does not fit.
std::string RightAlign(const std::string& text, int w) {
  // A text of exactly w characters fits with no blanks; a longer one is replaced whole, so a
  // number never loses digits unnoticed.
  if (text.size() > static_cast<std::size_t>(w)) return Stars(w);
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

// Takes the longest spelling the width allows. The minus sign costs a column, so each negative
// threshold is one above its positive counterpart. NaN is tested first because its sign bit must
// not be printed.
std::string InfNan(double value, int w) {
  if (std::isnan(value)) return w >= 3 ? RightAlign("NaN", w) : Stars(w);
  if (std::signbit(value)) {
    if (w >= 9) return RightAlign("-Infinity", w);
    if (w >= 4) return RightAlign("-Inf", w);
    return Stars(w);
  }
  if (w >= 8) return RightAlign("Infinity", w);
  if (w >= 3) return RightAlign("Inf", w);
  return Stars(w);
}

// Scientific digits of a non-negative finite value: `digits` significant digits, correctly
// rounded (ties to even, from the exact binary value), and the decimal exponent of the first.
struct Scientific {
  // Holds no decimal point, so that callers can place it themselves.
  std::string digits;
  int exponent = 0;
};

Scientific ToScientific(double magnitude, int digits) {
  // 1 digit, the point, up to `digits` - 1 more, "e", sign and at most 3 exponent digits.
  std::string buffer(static_cast<std::size_t>(digits) + 16, '\0');
  // The precision counts digits after the point, hence digits - 1: three digits of 1234.5 give
  // "1.23e+03", stored as "123" with exponent 3.
  auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific, digits - 1);
  std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  Scientific s;
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e))
    if (c != '.') s.digits.push_back(c);
  std::string_view exponent = text.substr(e + 1);
  // from_chars accepts a minus sign but not a plus; with the plus left in, the exponent would stay
  // 0.
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), s.exponent);
  return s;
}

// The exact decimal exponent of a positive finite value: floor(log10(value)).
int DecimalExponent(double magnitude) {
  std::string buffer(64, '\0');
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::scientific);
  std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  std::size_t e = text.find('e');
  int exponent = 0;
  std::string_view exponent_text = text.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  // If the shortest text has crossed up to a power of ten, its mantissa is exactly "1"; with any
  // other mantissa the exponent is already right. A double has at most 767 significant digits, so
  // 800 digits involve no rounding.
  if (text.substr(0, e) == "1") {
    // The shortest text may round up to a power of ten that the value lies just below
    // (1e23 is stored as 9.99999999999999916e22); the exact expansion settles it.
    return ToScientific(magnitude, 800).exponent;
  }
  return exponent;
}

// "E+dd" / "E-dd" for |exponent| <= 99, "+ddd" / "-ddd" up to 999; empty when it cannot be written.
std::string ExponentField(int exponent) {
  int magnitude = exponent < 0 ? -exponent : exponent;
  char sign = exponent < 0 ? '-' : '+';
  std::string digits = std::to_string(magnitude);
  // Both forms are four characters long (5 gives "E+05", 100 gives "+100"), so the exponent takes
  // the same columns either way.
  if (magnitude <= 99) return std::string("E") + sign + (magnitude < 10 ? "0" : "") + digits;
  if (magnitude <= 999) return std::string(1, sign) + digits;
  return {};
}

// The % operator keeps the sign of n: -4 % 3 is -1, and adding 3 before reducing again gives the
// floored remainder 2 that negative exponents need.
int FlooredMod3(int n) { return ((n % 3) + 3) % 3; }

}  // namespace

std::string FormatI(long long value, int w) {
  CheckWidth(w);
  // The longest long long takes 20 characters with its sign, so to_chars cannot run out of room.
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return RightAlign(std::string(buffer, result.ptr), w);
}

std::string FormatF(double value, int w, int d) {
  CheckWidth(w);
  CheckDecimals(d);
  if (!std::isfinite(value)) return InfNan(value, w);
  // signbit also catches negative zero, which a comparison with 0 would miss.
  const bool negative = std::signbit(value);
  // Up to 309 integer digits, the point and d decimals.
  std::string buffer(static_cast<std::size_t>(d) + 320, '\0');
  auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value), std::chars_format::fixed, d);
  std::string digits(buffer.data(), result.ptr);
  // to_chars writes no point at zero decimals, but an F field has one.
  if (d == 0) digits.push_back('.');
  std::string text = (negative ? "-" : "") + digits;
  // Requiring d > 0 keeps a lone "." from being written. At F3.2, 0.125 first becomes "0.12",
  // which is too long, and then ".12".
  if (text.size() > static_cast<std::size_t>(w) && d > 0 && digits.front() == '0')
    text = (negative ? "-" : "") + digits.substr(1);  // the optional zero before the point
  return RightAlign(text, w);
}

std::string FormatES(double value, int w, int d) {
  CheckWidth(w);
  CheckDecimals(d);
  if (!std::isfinite(value)) return InfNan(value, w);
  const bool negative = std::signbit(value);
  Scientific s;
  // Zero keeps the default exponent 0, so two decimals give "0.00E+00".
  if (value == 0) {
    s.digits = std::string(static_cast<std::size_t>(d) + 1, '0');
  } else {
    // One digit more than d, for the place before the point: 12345 with d = 2 gives "123" and
    // exponent 4, written "1.23E+04".
    s = ToScientific(std::fabs(value), d + 1);
  }
  std::string exponent = ExponentField(s.exponent);
  if (exponent.empty()) return Stars(w);
  std::string text = negative ? "-" : "";
  text += s.digits.substr(0, 1) + "." + s.digits.substr(1) + exponent;
  return RightAlign(text, w);
}

std::string FormatEN(double value, int w, int d) {
  CheckWidth(w);
  CheckDecimals(d);
  if (!std::isfinite(value)) return InfNan(value, w);
  const bool negative = std::signbit(value);
  std::string integer_part;
  std::string fraction;
  int exponent = 0;
  if (value == 0) {
    integer_part = "0";
    fraction = std::string(static_cast<std::size_t>(d), '0');
  } else {
    const double magnitude = std::fabs(value);
    // The exponent is taken before rounding, because it decides how many digits are asked for and
    // therefore where rounding happens.
    const int e = DecimalExponent(magnitude);
    // For 12345.678 with d = 2, e is 4 and two digits go before the point; the four digits "1235"
    // become "12.35E+03". For 0.05, e is -2, again two digits, and the exponent is -3.
    const int before_point = FlooredMod3(e) + 1;  // 1, 2 or 3 digits before the point
    Scientific s = ToScientific(magnitude, before_point + d);
    if (s.exponent == e) {
      integer_part = s.digits.substr(0, static_cast<std::size_t>(before_point));
      fraction = s.digits.substr(static_cast<std::size_t>(before_point));
      exponent = e - (before_point - 1);
    } else {
      // Rounding carried into the next power of ten: the value is now exactly 10^(e + 1),
      // written with the digits before the point that this exponent asks for (999.9996 at
      // two decimals becomes 1.00E+03, 9.99995 becomes 10.00E+00).
      const int carried = e + 1;
      // For 99.9999 at two decimals, carried is 2, so two zeros follow the 1 and the field reads
      // "100.00E+00".
      const int zeros = FlooredMod3(carried);
      integer_part = "1" + std::string(static_cast<std::size_t>(zeros), '0');
      fraction = std::string(static_cast<std::size_t>(d), '0');
      exponent = carried - zeros;
    }
  }
  std::string exponent_text = ExponentField(exponent);
  if (exponent_text.empty()) return Stars(w);
  std::string text = negative ? "-" : "";
  text += integer_part + "." + fraction + exponent_text;
  return RightAlign(text, w);
}

std::string FormatA(std::string_view text, int w) {
  CheckWidth(w);
  // A longer text is cut to w characters without asterisks, unlike the numeric fields.
  std::string field(text.substr(0, static_cast<std::size_t>(w)));
  field.resize(static_cast<std::size_t>(w), ' ');
  return field;
}

std::string FormatL(bool value) { return value ? "T" : "F"; }

std::string FreeReal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  bool has_point_or_exponent = false;
  // to_chars picks the shorter of plain and exponent notation, so a text with neither mark is a
  // bare integer and needs ".0". Infinity and NaN have returned already and never get it.
  for (char& c : text) {
    if (c == 'e') c = 'E';
    if (c == '.' || c == 'E') has_point_or_exponent = true;
  }
  if (!has_point_or_exponent) text += ".0";
  return text;
}

Record& Record::X(int n) {
  if (n < 0) throw std::invalid_argument("Fortran nX with negative n");
  text_.append(static_cast<std::size_t>(n), ' ');
  return *this;
}

// Returning the record lets calls chain. A value too wide adds w asterisks, so later fields keep
// their columns.
Record& Record::I(long long value, int w) {
  text_ += FormatI(value, w);
  return *this;
}

Record& Record::F(double value, int w, int d) {
  text_ += FormatF(value, w, d);
  return *this;
}

Record& Record::ES(double value, int w, int d) {
  text_ += FormatES(value, w, d);
  return *this;
}

Record& Record::EN(double value, int w, int d) {
  text_ += FormatEN(value, w, d);
  return *this;
}

Record& Record::A(std::string_view text, int w) {
  text_ += FormatA(text, w);
  return *this;
}

// Adds no padding, so the columns of later fields shift with the length of the text.
Record& Record::A(std::string_view text) {
  text_ += text;
  return *this;
}

Record& Record::L(bool value) {
  text_ += FormatL(value);
  return *this;
}

Record& Record::Text(std::string_view text) {
  text_ += text;
  return *this;
}

// Must be called before the item is appended, since it compares the new kind with the previous
// one. The first item gets no separator because text_ already starts with a blank. Text, text,
// integer gives one blank, before the integer.
void FreeRecord::Separate(bool is_text) {
  if (last_ == Last::Value || (last_ == Last::Text && !is_text)) text_.push_back(' ');
  last_ = is_text ? Last::Text : Last::Value;
}

FreeRecord& FreeRecord::Text(std::string_view text) {
  Separate(true);
  text_ += text;
  return *this;
}

FreeRecord& FreeRecord::Int(long long value) {
  Separate(false);
  text_ += std::to_string(value);
  return *this;
}

FreeRecord& FreeRecord::Real(double value) {
  Separate(false);
  text_ += FreeReal(value);
  return *this;
}

FreeRecord& FreeRecord::Logical(bool value) {
  // A logical counts as a value, so two in a row are written " T F".
  Separate(false);
  text_ += FormatL(value);
  return *this;
}

double RoundHalfAway(double value) { return std::round(value); }

long long NearestInteger(double value) {
  const double rounded = std::round(value);
  // 2^63 is exact as a double; every double below it in magnitude converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  // The bounds differ on purpose: -2^63 itself fits in a long long, while 2^63 does not.
  if (!std::isfinite(rounded) || rounded >= kLimit || rounded < -kLimit)
    throw FortranIoError(FortranIoError::Kind::OutOfRange, "A real number has no nearest integer within range.");
  return static_cast<long long>(rounded);
}

int NearestInt(double value) {
  // Rounding comes before the range check: 2147483647.4 rounds to the largest int and passes,
  // while 2147483647.5 rounds to 2147483648 and throws.
  const double rounded = std::round(value);
  if (!std::isfinite(rounded) || rounded > std::numeric_limits<int>::max() || rounded < std::numeric_limits<int>::min())
    throw FortranIoError(FortranIoError::Kind::OutOfRange, "A real number has no nearest integer within range.");
  return static_cast<int>(rounded);
}

}  // namespace mirvo::fio
