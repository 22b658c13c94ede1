// Reading text files record by record, with Fortran free-format (list-directed) value reads.
//
// A file is a sequence of records (lines); CR LF and LF both end a record, and a last line
// without an end is a record too. Records are numbered from 1 in messages.
//
// A read statement starts at the record after the last one the previous operation used, takes
// its values in order, continuing over as many records as it needs (records holding only
// blanks contribute nothing), and discards the rest of its last record. Values are separated by
// blanks (or tabs), by one comma with or without blanks around it, or by record ends; a comma may
// sit at the end of one record or the start of the next.
//
// Values:
// - integers: optional sign and digits ("-12", "+3"); a point or exponent makes it malformed;
// - reals: optional sign, digits with or without a point, optional exponent with E, e, D or d
//   and an optional sign ("1", "-.5", "2.", "1.5E00", "2.5d+02", "1e-3"); letters, "inf" and
//   "nan" are malformed, and so is a value beyond the double range (one below it reads as zero);
// - logicals: an optional ".", then T or F in either case; the rest of the item is ignored
//   ("T", ".false.", "true");
// - texts: in apostrophes or quotes (a doubled delimiter inside stands for one; the text may go on
//   over a record end, which adds nothing to it), or bare: up to the next blank, comma or record
//   end ("/" is part of a bare text here, not Fortran's end of input).
// Not supported, and reported as malformed: null values (two commas in a row, or a comma before
// the first value), repeat counts ("3*0.5") and "/" ending a statement early.
//
// Failures throw FortranIoError: EndOfFile when a record or value is wanted after the last
// record, Malformed for a value of the wrong form, OpenFailed for a file that is missing or cannot
// be read, Refused for one that is not a regular file or is longer than its format can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo::fio {

class FreeFormatReader {
 public:
  // Reads the whole file at once through the one reader of whole files (common/whole_file.h),
  // at most max_bytes, the most its format can hold; the path is the name used in messages.
  static FreeFormatReader FromFile(const std::filesystem::path& path, std::uint64_t max_bytes);
  static FreeFormatReader FromText(std::string_view text, std::string name = "input");

  // One read statement for all the given variables, of types int, long, long long, double,
  // float, bool or std::string: reader.Read(x, y) reads two values from the next record on.
  // Read() without variables passes over one record, as a Fortran READ without a list does.
  template <class... T>
  void Read(T&... values) {
    if constexpr (sizeof...(T) == 0) {
      Skip(1);
    } else {
      BeginStatement();
      (Next(values), ...);
    }
  }

  // A read statement taken value by value, for statements whose length depends on a value read
  // in them (a count followed by that many reals). The statement ends at the next
  // BeginStatement, Read, ReadRecord or Skip.
  void BeginStatement();
  long long NextInteger();
  int NextInt();
  double NextReal();
  bool NextLogical();
  std::string NextText();

  // The next record as it stands, without its record end.
  std::string ReadRecord();
  // Reads and discards n whole records (EndOfFile when fewer are left).
  void Skip(int n = 1);
  // Steps back one record: the last record used is read again by the next operation.
  void Backspace();

  // True when no record is left for the next operation.
  bool AtEnd() const;
  // True when the text does not end with a line end: its last record may have been cut short.
  bool EndsInsideRecord() const { return ends_inside_record_; }
  // 1-based number of the last record used (0 before the first).
  int RecordNumber() const { return static_cast<int>(next_); }
  const std::string& name() const { return name_; }

 private:
  FreeFormatReader(std::string_view text, std::string name);

  void Next(int& value) { value = NextInt(); }
  void Next(long& value) { value = static_cast<long>(NextInteger()); }
  void Next(long long& value) { value = NextInteger(); }
  void Next(double& value) { value = NextReal(); }
  void Next(float& value) { value = static_cast<float>(NextReal()); }
  void Next(bool& value) { value = NextLogical(); }
  void Next(std::string& value) { value = NextText(); }

  void EndStatement();
  void TakeRecord();
  // Moves to the first character of the next value (over blanks, one comma and record ends).
  void SeekValue();
  // The item from the current position to the next separator; the position moves past it.
  std::string_view TakeItem();
  [[noreturn]] void Fail(const std::string& what, std::string_view item) const;
  [[noreturn]] void FailEnd() const;

  std::vector<std::string> records_;
  std::string name_;
  std::size_t next_ = 0;       // index of the next record not yet used
  bool in_statement_ = false;  // a statement is open
  bool on_record_ = false;     // the open statement has taken a record (records_[next_ - 1])
  bool first_value_ = true;    // no value of the open statement has been read yet
  std::size_t column_ = 0;     // position within the current record
  bool ends_inside_record_ = false;
};

}  // namespace mirvo::fio
