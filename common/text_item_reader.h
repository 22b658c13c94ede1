// The main program's one rule for reading its text files item by item (ReadTextItem).
//
// A reader never reads whole lines: it asks for the next item and says in advance which kind it
// wants; the rule decides where the item begins and ends. Every text reader of the main program
// (project files, the run flag file, the scattering-factor table, the reflection list, detected
// cones) walks its layout with this class, and those layouts count on the rule exactly,
// empty lines included:
//   1. Blanks (spaces and tabs) at the read position are skipped.
//   2. At a line end the item is empty ("" or 0) and the line end is consumed, so every empty or
//      all-blank line yields exactly one item.
//   3. Text: an item that begins with '"' runs to the next '"' (or, when the line ends first, to
//      the line end); the rest of the line up to a comma or the line end is skipped and that
//      delimiter consumed. Any other text item runs to the next comma or the line end, which is
//      consumed; inner and trailing blanks are kept.
//   4. Number: the item ends at a blank, a comma or the line end; blanks after it are skipped and
//      one comma or line end directly after them is consumed. Text that does not read as a number
//      gives 0 and reading goes on.
//   5. End of file while an item is expected throws TextReadError (IsEndOfFile()).
// Line ends are CR LF, LF or a lone CR. The file is 8-bit text; bytes are passed through as they
// are. Numbers use "." as the decimal sign, plain or scientific ("-1.25E+01", "2.5E00", ".5"),
// with an optional sign; nothing here depends on the locale. Line numbers are 1-based.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace mirvo {

// The one failure of text reading. Number() is the run-time error number the main program's
// messages show ("Error " + number + " reading file ..."): 62 input past end of file,
// 6 overflow, 53 file not found, unreadable or refused.
class TextReadError : public std::runtime_error {
 public:
  enum class Reason { EndOfFile, Overflow, CannotOpen };
  // Refusal: for CannotOpen, why a file that is there was not read (see Refusal()).
  TextReadError(Reason Why, const std::string& Message, std::string Refusal = {});
  Reason Why() const { return why_; }
  bool IsEndOfFile() const { return why_ == Reason::EndOfFile; }
  int Number() const;
  // For a file refused unread (not a regular file, or longer than its format can hold): the
  // reason as the predicate of a sentence about the file ("is a named pipe (FIFO), not a regular
  // file", see common/whole_file.h). Empty for a file that is missing or cannot be read, and for
  // the other reasons.
  const std::string& Refusal() const { return refusal_; }

 private:
  Reason why_;
  std::string refusal_;
};

// The kinds a reader can ask for. Variant is "a number when its text reads as one, otherwise
// the text" (the colours of a project file).
enum class ItemKind { Text, Int16, Int32, Single, Double, Variant };

// An item of any kind. A Variant item holds a double or a std::string.
using TextItem = std::variant<std::string, std::int16_t, std::int32_t, float, double>;

// A read position over the whole text of one file (or of a string, for tests and for text that
// is already in memory). Copyable; a copy keeps its own read position.
class TextItemReader {
 public:
  // Reads the whole file through the one reader of whole files (common/whole_file.h); throws
  // TextReadError (CannotOpen) when it is missing or cannot be read, and when it is refused: not a
  // regular file, or longer than MaxBytes, the most its format can hold (Refusal() says which).
  static TextItemReader OpenFile(const std::filesystem::path& Path, std::uint64_t MaxBytes);
  // Reads from Text; Name appears in error messages in place of a file name.
  static TextItemReader FromText(std::string Text, std::string Name = "text");

  // The next item as a text (rules 1-3, 5).
  std::string ReadText();
  // The next item as a number (rules 1, 2, 4, 5). Integers accept any number text and round it
  // half to even ("2.5" gives 2, "3.7" gives 4); a value outside the type's range throws
  // TextReadError (Overflow), and so does a real beyond the range of its type. A real below the
  // smallest magnitude of its type reads as 0.
  std::int16_t ReadInt16();
  std::int32_t ReadInt32();
  float ReadSingle();
  double ReadDouble();
  // The next item delimited as a number; the number when its whole text reads as one, otherwise
  // its text. An empty item gives the empty text. Numbers are returned as double.
  std::variant<std::string, double> ReadVariant();

  // Reads and discards Count text items ("skip n items").
  void SkipItems(int Count);
  // Reads text items until one equals Key as a whole; true when found (the read position is then
  // just after it), false when the end of the file is reached first.
  bool FindItem(std::string_view Key);

  // Whether the number item read last (by ReadInt16 ... ReadVariant) was a number: false when it
  // was empty (an empty line) or a word, both of which give 0 (or the text, for a Variant).
  // Readers that must refuse a word where their layout has a number ask this after each read.
  bool LastItemWasNumber() const { return lastWasNumber_; }
  // The text of that item, as it stood in the file (for messages).
  const std::string& LastItemText() const { return lastToken_; }
  // Whether that item was a number without a fractional part. The integer reads round a
  // fraction half to even, so readers whose layout has an integer there ask this to refuse one.
  bool LastItemWasWhole() const;

  // True when nothing is left to read (the next read would throw).
  bool AtEnd() const { return pos_ >= text_.size(); }
  // True when the text does not end with a line end: its last line may have been cut short.
  bool EndsInsideLine() const { return !text_.empty() && text_.back() != '\n' && text_.back() != '\r'; }
  // The 1-based line of the read position.
  int Line() const { return line_; }
  // The 1-based line on which the item read last began (its line, even when reading it has
  // consumed the line end after it); 1 before the first read. Errors of a read name this line.
  int ItemLine() const { return itemLine_; }
  const std::string& Name() const { return name_; }

 private:
  TextItemReader(std::string Text, std::string Name);
  bool AtLineEnd() const;
  void ConsumeLineEnd();
  void SkipBlanks();
  // Rules 1, 2 and 5: true when the item is empty (an empty line was consumed).
  bool BeginItem(const char* Kind);
  // Rule 4: the text of the next number item, delimiters consumed.
  std::string NumberToken(const char* Kind);
  [[noreturn]] void Fail(TextReadError::Reason Why, const std::string& What) const;

  std::string text_;
  std::string name_;
  std::size_t pos_ = 0;
  int line_ = 1;
  int itemLine_ = 1;
  std::string lastToken_;
  bool lastWasNumber_ = false;
};

// ReadTextItem(file, kind): the next item of the asked kind, as one of the alternatives of
// TextItem (Variant gives a std::string or a double).
TextItem ReadTextItem(TextItemReader& File, ItemKind Kind);

}  // namespace mirvo
