/*
 * Splits a text into records once, on construction, then serves values and whole records from that
 * list. The value readers share one path: SeekValue finds the start of the next value, TakeItem
 * cuts out the item, a form check or the first letter decides whether it is acceptable, and
 * from_chars converts numbers. Everything hangs on next_, which counts the records used, so the
 * current record is records_[next_ - 1], and on column_ within it. Operations on whole records
 * close the open statement first, which drops whatever was left on its record.
 */
#include "common/free_format_reader.h"

#include "common/fortran_io_error.h"
#include "common/whole_file.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace mirvo::fio {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return IsBlank(c) || c == ','; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the form [sign] digits and returns the text without a leading "+".
bool IntegerForm(std::string_view item, std::string_view& digits) {
  std::size_t i = 0;
  if (i < item.size() && (item[i] == '+' || item[i] == '-')) ++i;
  if (i == item.size()) return false;
  for (std::size_t j = i; j < item.size(); ++j)
    if (!IsDigit(item[j])) return false;
  // The sign is dropped because from_chars accepts "-" but not "+". The checks above have ruled
  // out an empty item, so item[0] exists.
  digits = item[0] == '+' ? item.substr(1) : item;
  return true;
}

// Checks the form of a real and returns it as from_chars reads it (no leading "+", exponent
// letter "e"); `decimal_magnitude` is the decimal exponent of its first non-zero digit (or
// INT_MIN for a zero mantissa), to tell underflow from overflow.
bool RealForm(std::string_view item, std::string& normal, long long& decimal_magnitude) {
  std::size_t i = 0;
  const std::size_t n = item.size();
  normal.clear();
  if (i < n && (item[i] == '+' || item[i] == '-')) {
    if (item[i] == '-') normal.push_back('-');
    ++i;
  }
  // Counts the integer digits from the first non-zero one on, so "007" gives 1 and "0.5" gives 0.
  long long before = 0;
  long long leading_zeros_after_point = 0;
  bool nonzero_seen = false;
  long long digits = 0;
  while (i < n && IsDigit(item[i])) {
    if (item[i] != '0') nonzero_seen = true;
    if (nonzero_seen) ++before;
    normal.push_back(item[i++]);
    ++digits;
  }
  if (i < n && item[i] == '.') {
    normal.push_back(item[i++]);
    while (i < n && IsDigit(item[i])) {
      if (item[i] != '0') nonzero_seen = true;
      if (!nonzero_seen) ++leading_zeros_after_point;
      normal.push_back(item[i++]);
      ++digits;
    }
  }
  if (digits == 0) return false;
  long long exponent = 0;
  if (i < n && (item[i] == 'E' || item[i] == 'e' || item[i] == 'D' || item[i] == 'd')) {
    normal.push_back('e');
    ++i;
    bool negative = false;
    if (i < n && (item[i] == '+' || item[i] == '-')) {
      negative = item[i] == '-';
      normal.push_back(item[i++]);
    }
    std::size_t exponent_digits = 0;
    while (i < n && IsDigit(item[i])) {
      // Stops growing near 10^9, so a very long exponent cannot overflow; normal still receives
      // all the digits, and the sign of the magnitude is all NextReal needs.
      if (exponent < 100000000) exponent = exponent * 10 + (item[i] - '0');
      normal.push_back(item[i++]);
      ++exponent_digits;
    }
    if (exponent_digits == 0) return false;
    if (negative) exponent = -exponent;
  }
  if (i != n) return false;
  if (!nonzero_seen) {
    decimal_magnitude = std::numeric_limits<long long>::min();
  } else {
    // "123.4" has before = 3 and gives 2; "0.0025" has two leading zeros and gives -3; "1e-400"
    // gives -400.
    decimal_magnitude = exponent + (before > 0 ? before - 1 : -(leading_zeros_after_point + 1));
  }
  return true;
}

}  // namespace

// Whether the last line was ended has to be noted here, because the records are stored without
// their line ends.
FreeFormatReader::FreeFormatReader(std::string_view text, std::string name)
    : name_(std::move(name)), ends_inside_record_(!text.empty() && text.back() != '\n' && text.back() != '\r') {
  std::size_t start = 0;
  // A final line end leaves start at text.size() and adds no empty record: "a\nb\n" gives two
  // records, while "a\n\n" gives "a" and an empty one.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view record = text.substr(start, stop - start);
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    // The record is copied, so the reader does not depend on the caller's text after construction.
    records_.emplace_back(record);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Translates the file reader's errors into FortranIoError, keeping a refused file apart from one
// that could not be opened.
FreeFormatReader FreeFormatReader::FromFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  try {
    return FreeFormatReader(ReadWholeFile(path, max_bytes), path.string());
  } catch (const WholeFileError& e) {
    if (e.Refused())
      throw FortranIoError(FortranIoError::Kind::Refused, "Cannot open " + path.string() + ": it " + e.Problem() + ".");
    throw FortranIoError(FortranIoError::Kind::OpenFailed, "Cannot open " + path.string() + ".");
  }
}

FreeFormatReader FreeFormatReader::FromText(std::string_view text, std::string name) {
  return FreeFormatReader(text, std::move(name));
}

void FreeFormatReader::EndStatement() {
  in_statement_ = false;
  on_record_ = false;
}

// Takes no record yet. The first SeekValue does, so a missing record is reported when a value is
// asked for, not here.
void FreeFormatReader::BeginStatement() {
  EndStatement();
  in_statement_ = true;
  first_value_ = true;
  column_ = 0;
}

// Once next_ has moved on, it is also the 1-based number of the current record, which is what Fail
// prints.
void FreeFormatReader::TakeRecord() {
  if (next_ >= records_.size()) FailEnd();
  ++next_;
  column_ = 0;
  on_record_ = true;
}

// Opens a statement if none is open, so a value can be read without BeginStatement. On return
// column_ is on a character that is neither blank nor comma, so the item that follows is not
// empty.
void FreeFormatReader::SeekValue() {
  if (!in_statement_) BeginStatement();
  if (!on_record_) TakeRecord();
  // Kept across record ends: "1," followed by "2" is one separator, but "1," followed by ",2" is
  // an empty value.
  bool comma = false;
  for (;;) {
    const std::string& record = records_[next_ - 1];
    while (column_ < record.size() && IsBlank(record[column_])) ++column_;
    if (column_ == record.size()) {
      TakeRecord();
      continue;
    }
    if (record[column_] == ',') {
      if (first_value_ || comma) Fail("an empty value (null values are not accepted)", ",");
      comma = true;
      ++column_;
      continue;
    }
    break;
  }
  first_value_ = false;
}

// The view points into records_, which does not change after construction, so it stays valid while
// the reader lives and stays in place.
std::string_view FreeFormatReader::TakeItem() {
  const std::string& record = records_[next_ - 1];
  std::size_t start = column_;
  while (column_ < record.size() && !IsSeparator(record[column_])) ++column_;
  return std::string_view(record).substr(start, column_ - start);
}

long long FreeFormatReader::NextInteger() {
  SeekValue();
  std::string_view item = TakeItem();
  std::string_view digits;
  long long value = 0;
  if (!IntegerForm(item, digits)) Fail("an integer", item);
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) Fail("an integer within range", item);
  return value;
}

// Converts straight to int, so 3000000000 is refused as out of range instead of being narrowed
// from a wider type.
int FreeFormatReader::NextInt() {
  SeekValue();
  std::string_view item = TakeItem();
  std::string_view digits;
  int value = 0;
  if (!IntegerForm(item, digits)) Fail("an integer", item);
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) Fail("an integer within range", item);
  return value;
}

double FreeFormatReader::NextReal() {
  SeekValue();
  std::string_view item = TakeItem();
  std::string normal;
  long long magnitude = 0;
  if (!RealForm(item, normal, magnitude)) Fail("a real number", item);
  double value = 0;
  auto result = std::from_chars(normal.data(), normal.data() + normal.size(), value);
  // from_chars reports overflow and underflow with the same code; the decimal magnitude tells them
  // apart. "1e-400" becomes zero with its sign kept, "1e400" is refused.
  if (result.ec == std::errc::result_out_of_range) {
    // Below the smallest subnormal the value is zero (as Fortran reads it); above the
    // largest double there is no value.
    if (magnitude < 0) return normal.front() == '-' ? -0.0 : 0.0;
    Fail("a real number within the double range", item);
  }
  if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) Fail("a real number", item);
  return value;
}

bool FreeFormatReader::NextLogical() {
  SeekValue();
  std::string_view item = TakeItem();
  // Looks past one leading point; an item that is just "." has nothing after it and fails.
  std::size_t i = !item.empty() && item[0] == '.' ? 1 : 0;
  if (i < item.size()) {
    if (item[i] == 'T' || item[i] == 't') return true;
    if (item[i] == 'F' || item[i] == 'f') return false;
  }
  Fail("a logical value (T or F)", item);
}

std::string FreeFormatReader::NextText() {
  SeekValue();
  const char quote = records_[next_ - 1][column_];
  if (quote != '\'' && quote != '"') return std::string(TakeItem());
  std::string text;
  ++column_;
  for (;;) {
    const std::string& record = records_[next_ - 1];
    if (column_ >= record.size()) {
      TakeRecord();  // the text goes on over the record end
      continue;
    }
    const char c = record[column_++];
    if (c == quote) {
      // A doubled delimiter counts only within one record: 'don''t' gives don't, but a delimiter
      // at the record end closes the text.
      if (column_ < record.size() && record[column_] == quote) {
        text.push_back(quote);
        ++column_;
        continue;
      }
      if (column_ < record.size() && !IsSeparator(record[column_]))
        Fail("a separator after the closing " + std::string(1, quote), record.substr(column_));
      return text;
    }
    text.push_back(c);
  }
}

std::string FreeFormatReader::ReadRecord() {
  EndStatement();
  if (next_ >= records_.size()) FailEnd();
  return records_[next_++];
}

// When too few records are left, those present are used up before the throw. With n of zero or
// less only the open statement ends.
void FreeFormatReader::Skip(int n) {
  EndStatement();
  for (int i = 0; i < n; ++i) {
    if (next_ >= records_.size()) FailEnd();
    ++next_;
  }
}

void FreeFormatReader::Backspace() {
  EndStatement();
  if (next_ > 0) --next_;
}

// Looks at records, not values: it is true while the last record still has unread values, and
// false when only blank records remain.
bool FreeFormatReader::AtEnd() const { return next_ >= records_.size(); }

void FreeFormatReader::Fail(const std::string& what, std::string_view item) const {
  throw FortranIoError(FortranIoError::Kind::Malformed, "Expected " + what + " but found \"" + std::string(item) +
                                                            "\" in record " + std::to_string(next_) + " of " + name_ +
                                                            ".");
}

void FreeFormatReader::FailEnd() const {
  throw FortranIoError(FortranIoError::Kind::EndOfFile,
                       "Unexpected end of " + name_ + " after record " + std::to_string(next_) + ".");
}

}  // namespace mirvo::fio
