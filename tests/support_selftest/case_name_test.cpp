// Case names must be valid GoogleTest names (letters, digits, '_') and tell the cases apart.
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <cmath>

using mirvo::test::CaseName;

TEST(CaseName, TextKeepsLettersAndDigitsAndJoinsTheRestWithOneUnderscore) {
  EXPECT_EQ(CaseName("mnuSettingsLattice"), "mnuSettingsLattice");
  EXPECT_EQ(CaseName("C:\\data\\p1.bmp"), "C_data_p1_bmp");
  EXPECT_EQ(CaseName("  #S 1 H\r\n#N 11\r\n"), "S_1_H_N_11");
  EXPECT_EQ(CaseName(""), "Empty");
  EXPECT_EQ(CaseName(" \r\n"), "Empty");
  // In text a minus sign is only a separator, so "-20" ends as "20"; a number keeps its sign as
  // "Minus".
  EXPECT_EQ(CaseName(std::size_t{3}, "e_c_11: -20"), "3_e_c_11_20");
}

TEST(CaseName, NumbersKeepTheirSignAndDigits) {
  EXPECT_EQ(CaseName(3.0), "3");
  EXPECT_EQ(CaseName(-2.5), "Minus2_5");
  EXPECT_EQ(CaseName(0.125), "0_125");
  EXPECT_EQ(CaseName(1e-05), "1e_05");
  // -0.0 < 0 is false, so the sign has to come from the sign bit for this name to come out.
  EXPECT_EQ(CaseName(-0.0), "Minus0");
  EXPECT_EQ(CaseName(std::nan("")), "NaN");
  EXPECT_EQ(CaseName(-INFINITY), "MinusInf");
  EXPECT_EQ(CaseName(std::array<double, 3>{2, -1, 3}), "2_Minus1_3");
}
