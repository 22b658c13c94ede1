// Which texts are numbers, in both variants: the item of a text file and the typed box.
#include "common/number_syntax.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <ostream>

namespace mirvo {
namespace {

struct SyntaxCase {
  const char* text;
  bool fileItem;  // a number as an item of a text file
  bool typed;     // a number as typed into a box
};

void PrintTo(const SyntaxCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class NumberSyntaxTable : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(NumberSyntaxTable, EachVariantAcceptsItsOwnTexts) {
  const SyntaxCase& c = GetParam();
  EXPECT_EQ(IsNumberText(c.text, NumberSource::FileItem), c.fileItem);
  EXPECT_EQ(IsNumberText(c.text, NumberSource::Typed), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NumberSyntaxTable,
    ::testing::Values(
        // Numbers in both: plain and scientific, with or without digits on either side of ".".
        SyntaxCase{"1", true, true}, SyntaxCase{"-2.5E+3", true, true}, SyntaxCase{"+.5", true, true},
        SyntaxCase{"5.", true, true}, SyntaxCase{"1.25e-07", true, true}, SyntaxCase{"007", true, true},
        // Only typed: "," as decimal sign, blanks and tabs around the number.
        SyntaxCase{"1,5", false, true}, SyntaxCase{",5", false, true}, SyntaxCase{" -2e3 ", false, true},
        SyntaxCase{"\t3\t", false, true},
        // In neither: nothing, a lone sign or decimal sign, an exponent without digits, a second
        // decimal sign, inner blanks, words and other notations.
        SyntaxCase{"", false, false}, SyntaxCase{" ", false, false}, SyntaxCase{"-", false, false},
        SyntaxCase{".", false, false}, SyntaxCase{",", false, false}, SyntaxCase{"e5", false, false},
        SyntaxCase{"1e", false, false}, SyntaxCase{"1e+", false, false}, SyntaxCase{"1.2.3", false, false},
        SyntaxCase{"1,2.3", false, false}, SyntaxCase{"1.,5", false, false}, SyntaxCase{"1 000", false, false},
        SyntaxCase{"- 1", false, false}, SyntaxCase{"1 e5", false, false}, SyntaxCase{"--1", false, false},
        SyntaxCase{"inf", false, false}, SyntaxCase{"nan", false, false}, SyntaxCase{"0x10", false, false},
        SyntaxCase{"1d5", false, false}, SyntaxCase{"1.5x", false, false}, SyntaxCase{"1\n", false, false}),
    [](const auto& info) { return test::CaseName(info.index, info.param.text); });

}  // namespace
}  // namespace mirvo
