// The transformation-matrix editor's working copy: typed entries, "I", "a", and OK.
#include "workflow/transformation_matrix_model.h"

#include "model/program_state.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvo::workflow {
namespace {

Matrix6 Identity6() {
  // The empty braces zero all entries; the loop then sets only the diagonal.
  Matrix6 I{};
  for (int i = 0; i < 6; ++i) I[i][i] = 1;
  return I;
}

struct BoxCase {
  const char* name;
  // Zero-based and counted along the rows: box / 6 is the row and box % 6 the column, so box 20 is
  // entry [3][2].
  int box;
  const char* text;
  // An accepted text stays as typed ("1e2" does not become "100"), a clamped one becomes the
  // limit, and a rejected one becomes the stored entry.
  const char* shown;  // the text the box ends with
  double entry;       // the working entry afterwards
  bool beep;
};

class TransformationBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(TransformationBox, ValidatesAndStoresTheEntryOfItsRowAndColumn) {
  const BoxCase& c = GetParam();
  Matrix6 start = Identity6();
  // Neither 0 nor 1, so the rejected texts typed into box 9 show that the old entry came back, not
  // a zero or an identity value.
  start[1][3] = 0.25;  // box 9: row 2, column 4
  TransformationMatrixModel model(start);
  bool beep = false;
  EXPECT_EQ(model.SetBox(c.box, c.text, beep), c.shown);
  EXPECT_EQ(beep, c.beep);
  // The box shows as valid exactly the texts it keeps without a beep.
  EXPECT_EQ(TransformationMatrixModel::Keeps(c.text), !c.beep && std::string(c.shown) == c.text);
  // Exact comparison works because each expected entry, such as 0.125 or -2.5, has an exact binary
  // form.
  EXPECT_EQ(model.Working()[c.box / 6][c.box % 6], c.entry);
  // Nothing else moved.
  for (int k = 0; k < 36; ++k) {
    if (k != c.box) {
      EXPECT_EQ(model.Working()[k / 6][k % 6], start[k / 6][k % 6]) << k;
    }
  }
}

// The limit itself is accepted silently: -9999999 passes without a beep, while -12345678 is
// clamped to it with one.
INSTANTIATE_TEST_SUITE_P(Texts, TransformationBox,
                         ::testing::Values(BoxCase{"OffDiagonalNotRounded", 1, "0.125", "0.125", 0.125, false},
                                           BoxCase{"CommaIsTheDecimalSign", 6, "-2,5", "-2,5", -2.5, false},
                                           BoxCase{"NotANumberRestoresTheEntry", 9, "x1", "0.25", 0.25, true},
                                           BoxCase{"ClampedAbove", 35, "1e8", "9999999", 9999999, true},
                                           BoxCase{"ClampedBelow", 20, "-12345678", "-9999999", -9999999, true},
                                           BoxCase{"NegativeTakenWhole", 3, "-20", "-20", -20, false},
                                           BoxCase{"ScientificNotation", 4, "1e2", "1e2", 100, false},
                                           BoxCase{"AtTheLimit", 5, "-9999999", "-9999999", -9999999, false},
                                           BoxCase{"ClearedRestoresTheEntry", 9, "", "0.25", 0.25, true},
                                           BoxCase{"LoneSignRestoresTheEntry", 9, "-", "0.25", 0.25, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransformationMatrixEditor, RedMarksEntriesThatDifferFromTheIdentity) {
  TransformationMatrixModel model(Identity6());
  bool beep = false;
  model.SetBox(0, "1", beep);
  model.SetBox(7, "0.5", beep);  // (2, 2)
  // Even a deviation this small from the identity's 0 must turn the box red, so a tolerance of
  // 1e-9 or more would fail here.
  model.SetBox(2, "1e-9", beep);
  for (int k = 0; k < 36; ++k) EXPECT_EQ(model.BoxRed(k), k == 7 || k == 2) << k;
}

TEST(TransformationMatrixEditor, ThePresetsAndOk) {
  ProgramState state;
  SetDefaults(state);
  TransformationMatrixModel model(state.TransformationMatrix);
  model.cmdAParameter_Click();
  // One parameter for the three normal strains, no shear: e_true = TM * (v, anything...).
  const std::array<double, 6> fitted = {7e-4, 3, -2, 5, 1, 9};
  std::array<double, 6> e{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) e[i] += model.Working()[i][j] * fitted[j];
  // Rows 1 to 3 pick up only the first parameter. The other five are nonzero, so a stray
  // coefficient in their columns would change a sum.
  EXPECT_EQ(e, (std::array<double, 6>{7e-4, 7e-4, 7e-4, 0, 0, 0}));
  EXPECT_EQ(model.BoxText(6), "1");                    // (2, 1)
  EXPECT_EQ(model.BoxText(7), "0");                    // (2, 2)
  // The preset changed only the model's own copy; the state still holds the identity from
  // SetDefaults until Commit.
  EXPECT_EQ(state.TransformationMatrix, Identity6());  // nothing before OK
  model.Commit(state);
  EXPECT_EQ(state.TransformationMatrix, model.Working());
  model.cmdIdentityMatrix_Click();
  EXPECT_EQ(model.Working(), Identity6());
}

TEST(TransformationMatrixEditor, BoxTextsKeepFifteenDigitsAndTheLocaleSign) {
  Matrix6 m = Identity6();
  // One third has no finite decimal form, so the text must be cut at fifteen digits.
  m[0][1] = 1.0 / 3.0;
  TransformationMatrixModel model(m);
  EXPECT_EQ(model.BoxText(1, ','), "0,333333333333333");
  EXPECT_EQ(model.BoxText(0, ','), "1");
}

}  // namespace
}  // namespace mirvo::workflow
