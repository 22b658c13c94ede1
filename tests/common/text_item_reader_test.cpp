// The item-by-item text reading rule: empty lines, commas, texts against numbers, line ends.
#include "common/text_item_reader.h"

#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using mirvo::ItemKind;
using mirvo::TextItem;
using mirvo::TextItemReader;
using mirvo::TextReadError;

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<ItemKind> kinds;
  std::vector<TextItem> expected;
};

std::string Describe(const TextItem& item) {
  return std::visit(
      [](const auto& v) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string>) {
          return "text \"" + v + "\"";
        } else {
          return "number " + std::to_string(v);
        }
      },
      item);
}

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadTextItemTable : public ::testing::TestWithParam<ReadCase> {};

// Reads the kinds in order, checks each item (alternative and value), and that the file then
// ends, so that a delimiter consumed once too often or too rarely shows.
TEST_P(ReadTextItemTable, ReadsItemsInOrder) {
  const ReadCase& c = GetParam();
  for (const bool crlf : {false, true}) {
    std::string text = c.text;
    if (crlf) {
      std::string converted;
      for (char ch : text) converted += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
      text = converted;
    }
    TextItemReader reader = TextItemReader::FromText(text);
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      const TextItem item = ReadTextItem(reader, c.kinds[i]);
      EXPECT_EQ(item, c.expected[i]) << (crlf ? "CR LF" : "LF") << ", item " << i << ": got " << Describe(item)
                                     << ", expected " << Describe(c.expected[i]);
    }
    EXPECT_TRUE(reader.AtEnd()) << (crlf ? "CR LF" : "LF");
  }
}

const ItemKind T = ItemKind::Text;
const ItemKind D = ItemKind::Double;
const ItemKind S = ItemKind::Single;
const ItemKind I16 = ItemKind::Int16;
const ItemKind I32 = ItemKind::Int32;
const ItemKind V = ItemKind::Variant;
using Str = std::string;

INSTANTIATE_TEST_SUITE_P(
    Rule, ReadTextItemTable,
    ::testing::Values(
        // A number consumes its line end; the empty line is one empty text; then the label.
        ReadCase{"NumberThenEmptyLineThenLabel",
                 "              3.0\n\nLabel line\n",
                 {D, T, T},
                 {3.0, Str(""), Str("Label line")}},
        ReadCase{"TwoNumbersAroundAComma", "  1,2\n", {I16, I16}, {std::int16_t{1}, std::int16_t{2}}},
        // As a text the same line gives "1"; the next item starts after the comma.
        ReadCase{"TextEndsAtAComma", "  1,2\n", {T, D}, {Str("1"), 2.0}},
        ReadCase{"LabelWithBlanksIsOneText", "Number of lines : \n", {T}, {Str("Number of lines : ")}},
        ReadCase{"NumberAtAnEmptyLineIsZero", "\n\n7\n", {D, I32, I32}, {0.0, std::int32_t{0}, std::int32_t{7}}},
        ReadCase{"BlankOnlyLineIsOneItem", "   \n5\n", {T, D}, {Str(""), 5.0}},
        ReadCase{"EmptyFieldsBetweenCommas", "1,,2\n", {D, D, D}, {1.0, 0.0, 2.0}},
        ReadCase{"EmptyTextsBetweenCommas", "a,,b\n", {T, T, T}, {Str("a"), Str(""), Str("b")}},
        // Numbers end at blanks; one comma after the blanks belongs to the number before.
        ReadCase{"BlankSeparatedNumbers", " 1.5  -2.5E+01 3\n", {D, S, I16}, {1.5, -25.0f, std::int16_t{3}}},
        ReadCase{"CommaAfterBlanks", "1   , 2\n", {D, D}, {1.0, 2.0}},
        ReadCase{"TabsAreBlanks", "\t4\t5\n", {D, D}, {4.0, 5.0}},
        // Quoted text keeps its commas; the rest of the field is skipped.
        ReadCase{"QuotedTextWithComma", "\"a, b\" rest,next\n", {T, T}, {Str("a, b"), Str("next")}},
        ReadCase{"QuotedTextToLineEnd", "  \"x y\"\nz\n", {T, T}, {Str("x y"), Str("z")}},
        ReadCase{"UnclosedQuoteEndsAtTheLine", "\"open\nnext\n", {T, T}, {Str("open"), Str("next")}},
        // Texts that are no numbers read as 0 and reading goes on.
        ReadCase{"TextAsNumberIsZero", "abc 12\n", {D, D}, {0.0, 12.0}},
        ReadCase{"NumberWithTrailingLetters", "12abc\n", {D}, {0.0}},
        ReadCase{"NumberAsText", "-1.25000000000000E+01\n", {T}, {Str("-1.25000000000000E+01")}},
        ReadCase{"MainProgramNumberTexts",
                 "1.250000000000000E+01 2.5000000000000000E00 5.0000000E-01 0.00000000000000E00\n",
                 {D, D, S, D},
                 {12.5, 2.5, 0.5f, 0.0}},
        // Integers round half to even.
        ReadCase{"IntegersRoundHalfToEven",
                 "2.5 3.5 3.7 -2.5 1e3\n",
                 {I16, I16, I16, I16, I32},
                 {std::int16_t{2}, std::int16_t{4}, std::int16_t{4}, std::int16_t{-2}, std::int32_t{1000}}},
        ReadCase{"IntegerLimits",
                 "32767 -32768 2147483647 -2147483648\n",
                 {I16, I16, I32, I32},
                 {std::int16_t{32767}, std::int16_t{-32768}, std::int32_t{2147483647}, std::int32_t{-2147483647 - 1}}},
        // A variant item is a number when its text reads as one, otherwise the text.
        ReadCase{"VariantNumberOrText", "16711680 red \n\n", {V, V, V}, {16711680.0, Str("red"), Str("")}},
        ReadCase{"InfAndNanAreNoNumbers", "inf nan\n", {D, V}, {0.0, Str("nan")}},
        ReadCase{"SignedAndBarePoint", "+.5 -7. \n", {D, D}, {0.5, -7.0}},
        ReadCase{"UnderflowReadsAsZero", "1e-400 1e-50\n", {D, S}, {0.0, 0.0f}},
        // The last item may end at the end of the file without a line end.
        ReadCase{"LastItemWithoutLineEnd", "a\n42", {T, I32}, {Str("a"), std::int32_t{42}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadTextItem, EndOfFileWhileAnItemIsExpectedFails) {
  for (const ItemKind kind : {T, D, S, I16, I32, V}) {
    TextItemReader reader = TextItemReader::FromText("x\r\n   ");
    ReadTextItem(reader, ItemKind::Text);
    try {
      ReadTextItem(reader, kind);
      ADD_FAILURE() << "no failure at the end of the file";
    } catch (const TextReadError& error) {
      EXPECT_TRUE(error.IsEndOfFile());
      EXPECT_EQ(error.Number(), 62);
    }
  }
  TextItemReader empty = TextItemReader::FromText("");
  EXPECT_TRUE(empty.AtEnd());
  EXPECT_THROW(empty.ReadText(), TextReadError);
}

TEST(ReadTextItem, NumberOutOfRangeOfItsTypeFails) {
  struct Case {
    const char* text;
    ItemKind kind;
  };
  for (const Case& c : {Case{"32768", I16}, Case{"-32769", I16}, Case{"32767.5", I16}, Case{"2147483648", I32},
                        Case{"1e400", D}, Case{"-1e39", S}, Case{"1e400", V}}) {
    // On line 3, after a text line and an empty one: the failure names the number's own line,
    // although reading it has consumed the line end after it.
    TextItemReader reader = TextItemReader::FromText("first\r\n\r\n  " + std::string(c.text) + "\r\nlast\r\n");
    reader.SkipItems(2);
    try {
      ReadTextItem(reader, c.kind);
      ADD_FAILURE() << c.text << " read without failure";
    } catch (const TextReadError& error) {
      EXPECT_EQ(error.Why(), TextReadError::Reason::Overflow) << c.text;
      EXPECT_EQ(error.Number(), 6);
      EXPECT_EQ(reader.ItemLine(), 3) << c.text;
      EXPECT_NE(std::string(error.what()).find("at line 3"), std::string::npos) << error.what();
    }
  }
}

TEST(ReadTextItem, LoneCarriageReturnEndsALine) {
  TextItemReader reader = TextItemReader::FromText("a\r\rb\r");
  EXPECT_EQ(reader.ReadText(), "a");
  EXPECT_EQ(reader.Line(), 2);
  EXPECT_EQ(reader.ReadText(), "");
  EXPECT_EQ(reader.ReadText(), "b");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(ReadTextItem, FindItemComparesWholeItems) {
  TextItemReader reader = TextItemReader::FromText("Key:, Key: 1\r\nKey\r\n  Key: \r\nKey:\r\n5\r\n");
  // "Key:" as the first field of line 1 is a whole item; a partial match is not.
  ASSERT_TRUE(reader.FindItem("Key:"));
  EXPECT_EQ(reader.ReadText(), "Key: 1");
  ASSERT_TRUE(reader.FindItem("Key:"));
  EXPECT_EQ(reader.Line(), 5);
  EXPECT_EQ(reader.ReadDouble(), 5.0);
  EXPECT_FALSE(reader.FindItem("Key:"));
  EXPECT_TRUE(reader.AtEnd());
}

// What a reader may ask of the item it read last: a number or not, and a whole one or not (the
// integer reads round "1.5" to 2 and read a word as 0, which an integer field must refuse).
TEST(ReadTextItem, TellsWhetherTheLastItemWasAWholeNumber) {
  const struct {
    const char* text;
    bool number, whole;
  } cases[] = {{"7", true, true},     {"+7", true, true},  {"-3.0", true, true},    {"1E2", true, true},
               {"1.5", true, false},  {".5", true, false}, {"2.5E-1", true, false}, {"x", false, false},
               {"NaN", false, false}, {"", false, false}};
  for (const auto& c : cases) {
    TextItemReader reader = TextItemReader::FromText(std::string(c.text) + "\r\n");
    (void)reader.ReadInt32();
    EXPECT_EQ(reader.LastItemWasNumber(), c.number) << c.text;
    EXPECT_EQ(reader.LastItemWasWhole(), c.whole) << c.text;
  }
}

TEST(ReadTextItem, SkipItemsCountsEmptyLines) {
  TextItemReader reader = TextItemReader::FromText("h1\r\n\r\nh3, h4\r\n  \r\nvalue\r\n");
  reader.SkipItems(5);
  EXPECT_EQ(reader.ReadText(), "value");
}

class TextItemReaderFile : public mirvo::test::TempFolderTest {};

TEST_F(TextItemReaderFile, ReadsAFileByteForByte) {
  // 8-bit text (a Latin-1 "Å") passes through unchanged.
  mirvo::test::WriteFile("list.txt", "\xC5ngstr\xF6m, 1.5\r\n 3\r\n");
  TextItemReader reader = TextItemReader::OpenFile("list.txt", 1 << 20);
  EXPECT_EQ(reader.ReadText(), "\xC5ngstr\xF6m");
  EXPECT_EQ(reader.ReadDouble(), 1.5);
  EXPECT_EQ(reader.ReadInt16(), 3);
  EXPECT_TRUE(reader.AtEnd());
}

TEST_F(TextItemReaderFile, MissingFileFails) {
  try {
    TextItemReader::OpenFile("absent.txt", 1 << 20);
    ADD_FAILURE() << "a missing file opened";
  } catch (const TextReadError& error) {
    EXPECT_EQ(error.Why(), TextReadError::Reason::CannotOpen);
    EXPECT_NE(std::string(error.what()).find("absent.txt"), std::string::npos);
  }
}

}  // namespace
