/*
 * Cuts a text held in memory into items, moving one read position forward and counting lines as
 * line ends are consumed. Text and number reads both start in BeginItem, which handles blanks,
 * empty lines and the end of the text. The number reads then take a token from NumberToken and
 * convert it, and the token stays stored for the LastItem queries until the next number read. Text
 * reads leave that stored token alone. Failures are thrown as TextReadError.
 */
#include "common/text_item_reader.h"

#include "common/number_syntax.h"
#include "common/rounding.h"
#include "common/whole_file.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace mirvo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Parses a number text that IsNumberText accepted as a file item; from_chars takes no leading "+".
template <typename Real>
std::errc ParseReal(std::string_view text, Real& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // from_chars leaves the value untouched when the number is out of range, so callers find 0 then,
  // the result wanted for a magnitude that is too small.
  value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec;
}

// Whether an out-of-range number text is too large (rather than too small) in magnitude:
// the decimal exponent of its first significant digit is positive.
bool IsTooLarge(std::string_view text) {
  // Adds the written exponent to the place of the first nonzero digit relative to the point:
  // "0.001E400" gives 400 + (1 - 4) = 397, too large; "25E-400" gives -400 + (2 - 0 - 1) = -399,
  // too small.
  long exponent = 0;
  const std::size_t e = text.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    for (char c : digits) {
      // Growth stops once the value reaches 100000, so a long run of exponent digits cannot
      // overflow; it stays below 1000000, and the sign of the sum is settled by then for texts of
      // ordinary length.
      if (exponent < 100000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
    // The exponent is cut off so that its digits are not taken for significant ones below.
    text = text.substr(0, e);
  }
  const std::size_t point = text.find('.');
  const std::size_t first = text.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  // Without a point, the point is taken to stand after the last digit.
  const long pointAt = point == std::string_view::npos ? static_cast<long>(text.size()) : static_cast<long>(point);
  const long firstAt = static_cast<long>(first);
  return exponent + (firstAt < pointAt ? pointAt - firstAt - 1 : pointAt - firstAt) > 0;
}

}  // namespace

TextReadError::TextReadError(Reason Why, const std::string& Message, std::string Refusal)
    : std::runtime_error(Message), why_(Why), refusal_(std::move(Refusal)) {}

int TextReadError::Number() const {
  switch (why_) {
    case Reason::EndOfFile:
      return 62;
    case Reason::Overflow:
      return 6;
    case Reason::CannotOpen:
      return 53;
  }
  return 0;
}

TextItemReader::TextItemReader(std::string Text, std::string Name) : text_(std::move(Text)), name_(std::move(Name)) {}

TextItemReader TextItemReader::OpenFile(const std::filesystem::path& Path, std::uint64_t MaxBytes) {
  try {
    return TextItemReader(ReadWholeFile(Path, MaxBytes), Path.filename().string());
  } catch (const WholeFileError& e) {
    // Only a refusal carries its phrase on; for a missing or unreadable file Refusal() stays
    // empty.
    if (e.Refused()) throw TextReadError(TextReadError::Reason::CannotOpen, e.what(), e.Problem());
    throw TextReadError(TextReadError::Reason::CannotOpen, "cannot read file '" + Path.string() + "'");
  }
}

TextItemReader TextItemReader::FromText(std::string Text, std::string Name) {
  return TextItemReader(std::move(Text), std::move(Name));
}

// Names itemLine_, not line_: an overflow is found after the token's line end has been consumed,
// when line_ may already be one further.
void TextItemReader::Fail(TextReadError::Reason Why, const std::string& What) const {
  throw TextReadError(Why, What + " in '" + name_ + "' at line " + std::to_string(itemLine_));
}

bool TextItemReader::AtLineEnd() const { return pos_ < text_.size() && (text_[pos_] == '\r' || text_[pos_] == '\n'); }

// Call only when AtLineEnd() is true, since text_[pos_] is read unchecked. CR LF counts as one
// line end; taken as two, it would yield an extra empty item.
void TextItemReader::ConsumeLineEnd() {
  if (text_[pos_] == '\r') {
    ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  } else {
    ++pos_;
  }
  ++line_;
}

void TextItemReader::SkipBlanks() {
  while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_;
}

bool TextItemReader::BeginItem(const char* Kind) {
  SkipBlanks();
  // Set before the end test, so that an end-of-file error names the line where the item was
  // expected.
  itemLine_ = line_;
  if (AtEnd())
    Fail(TextReadError::Reason::EndOfFile, std::string("input past end of file (") + Kind + " item expected)");
  if (AtLineEnd()) {
    ConsumeLineEnd();
    return true;
  }
  return false;
}

std::string TextItemReader::ReadText() {
  if (BeginItem("text")) return {};
  std::string item;
  // A quote counts only as the first character after blanks. For "a,b" in quotes followed by x and
  // a comma, the item is a,b and the x is dropped. A doubled quote is no escape: the item ends at
  // the first of the two.
  if (text_[pos_] == '"') {
    ++pos_;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '"' && !AtLineEnd()) ++pos_;
    item.assign(text_, start, pos_ - start);
    if (pos_ < text_.size() && text_[pos_] == '"') ++pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && !AtLineEnd()) ++pos_;
  } else {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && !AtLineEnd()) ++pos_;
    item.assign(text_, start, pos_ - start);
  }
  // One delimiter is consumed, so a comma directly before a line end leaves that line end to be
  // read as an empty item.
  if (pos_ < text_.size()) {
    if (text_[pos_] == ',') {
      ++pos_;
    } else {
      ConsumeLineEnd();
    }
  }
  return item;
}

std::string TextItemReader::NumberToken(const char* Kind) {
  // Cleared before BeginItem, so an empty line or a throw at the end of the text does not leave
  // the previous item's answers standing.
  lastToken_.clear();
  lastWasNumber_ = false;
  if (BeginItem(Kind)) return {};
  const std::size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != ',' && !IsBlank(text_[pos_]) && !AtLineEnd()) {
    ++pos_;
  }
  std::string token(text_, start, pos_ - start);
  lastToken_ = token;
  lastWasNumber_ = IsNumberText(token, NumberSource::FileItem);
  // Blanks are passed before looking for the delimiter, so "5 , 7" has one separator and blanks
  // before a line end do not produce an extra empty item. If another word follows instead, it
  // starts the next item.
  SkipBlanks();
  if (pos_ < text_.size()) {
    if (text_[pos_] == ',') {
      ++pos_;
    } else if (AtLineEnd()) {
      ConsumeLineEnd();
    }
  }
  return token;
}

// Parses the stored token again as a double: "2.0" and "1E3" are whole, while "2.5", a word and a
// number outside the range of double are not.
bool TextItemReader::LastItemWasWhole() const {
  double value = 0.0;
  return lastWasNumber_ && ParseReal(lastToken_, value) == std::errc() && value == std::floor(value);
}

double TextItemReader::ReadDouble() {
  const std::string token = NumberToken("number");
  if (!IsNumberText(token, NumberSource::FileItem)) return 0.0;
  double value = 0.0;
  if (ParseReal(token, value) == std::errc::result_out_of_range) {
    // The item has already been consumed, so the read position is past it when this throws.
    if (IsTooLarge(token)) Fail(TextReadError::Reason::Overflow, "overflow reading '" + token + "'");
    value = 0.0;
  }
  return value;
}

float TextItemReader::ReadSingle() {
  const std::string token = NumberToken("number");
  if (!IsNumberText(token, NumberSource::FileItem)) return 0.0f;
  float value = 0.0f;
  // Parsed directly as float, so the limits are those of float: "1E39" overflows here although
  // ReadDouble takes it.
  if (ParseReal(token, value) == std::errc::result_out_of_range) {
    if (IsTooLarge(token)) Fail(TextReadError::Reason::Overflow, "overflow reading '" + token + "'");
    value = 0.0f;
  }
  return value;
}

std::int16_t TextItemReader::ReadInt16() {
  const std::string token = NumberToken("number");
  if (!IsNumberText(token, NumberSource::FileItem)) return 0;
  double value = 0.0;
  const std::errc ec = ParseReal(token, value);
  // Rounding comes before the range test: "32767.4" gives 32767, but "32767.5" rounds to 32768 and
  // fails, while "-32768.5" rounds to -32768 and fits.
  const std::optional<std::int16_t> out = RoundHalfEvenTo<std::int16_t>(value);
  // Both tests are needed: for "1E400" the value stays 0, which fits the type, and only the first
  // test catches it. "1E-400" passes both and gives 0.
  if ((ec == std::errc::result_out_of_range && IsTooLarge(token)) || !out) {
    Fail(TextReadError::Reason::Overflow, "overflow reading '" + token + "' as a 16-bit integer");
  }
  return *out;
}

std::int32_t TextItemReader::ReadInt32() {
  const std::string token = NumberToken("number");
  if (!IsNumberText(token, NumberSource::FileItem)) return 0;
  // A double holds every 32-bit integer exactly, so going through it loses nothing and lets "2.5"
  // or "1E3" be read too.
  double value = 0.0;
  const std::errc ec = ParseReal(token, value);
  const std::optional<std::int32_t> out = RoundHalfEvenTo<std::int32_t>(value);
  if ((ec == std::errc::result_out_of_range && IsTooLarge(token)) || !out) {
    Fail(TextReadError::Reason::Overflow, "overflow reading '" + token + "' as a 32-bit integer");
  }
  return *out;
}

std::variant<std::string, double> TextItemReader::ReadVariant() {
  const std::string token = NumberToken("item");
  // The token ends at a blank, so the words dark red give "dark" and leave "red" for the next
  // read; quotes get no special treatment here.
  if (!IsNumberText(token, NumberSource::FileItem)) return token;
  double value = 0.0;
  if (ParseReal(token, value) == std::errc::result_out_of_range) {
    if (IsTooLarge(token)) Fail(TextReadError::Reason::Overflow, "overflow reading '" + token + "'");
    value = 0.0;
  }
  return value;
}

// Counts items by the text rule: a line of numbers separated by blanks is one item, but a comma
// splits it. A Count of 0 or less reads nothing.
void TextItemReader::SkipItems(int Count) {
  for (int i = 0; i < Count; ++i) ReadText();
}

bool TextItemReader::FindItem(std::string_view Key) {
  while (!AtEnd()) {
    // Searches from the current position onward, and the match is exact: case and trailing blanks
    // count, while a quoted item is compared without its quotes.
    if (ReadText() == Key) return true;
  }
  return false;
}

TextItem ReadTextItem(TextItemReader& File, ItemKind Kind) {
  switch (Kind) {
    case ItemKind::Text:
      return File.ReadText();
    case ItemKind::Int16:
      return File.ReadInt16();
    case ItemKind::Int32:
      return File.ReadInt32();
    case ItemKind::Single:
      return File.ReadSingle();
    case ItemKind::Double:
      return File.ReadDouble();
    case ItemKind::Variant: {
      auto item = File.ReadVariant();
      // The reader's two-way variant does not convert to TextItem by itself, so the alternative it
      // holds is taken out first.
      if (auto* number = std::get_if<double>(&item)) return *number;
      return std::get<std::string>(std::move(item));
    }
  }
  return std::string();
}

}  // namespace mirvo
