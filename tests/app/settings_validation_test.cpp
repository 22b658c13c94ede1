// The text-box rule of the Settings pages: not a number, out of range, "," as decimal sign, the
// conversion to the field's type (integer boxes take whole numbers only), and the restore rule
// that never loops.
#include "app/settings_validation.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace mirvo {
namespace {

struct BoxCase {
  const char* box;
  const char* text;
  double working;
  bool beep;
  const char* finalText;
  double stored;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.box << " \"" << c.text << "\""; }

class BoxValidation : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxValidation, FollowsTheRule) {
  const BoxCase& c = GetParam();
  const BoxRule* rule = FindBoxRule(c.box);
  ASSERT_NE(rule, nullptr);
  const Validation v = ValidateBox(*rule, c.text, c.working);
  EXPECT_EQ(v.beep, c.beep);
  EXPECT_EQ(v.text, c.finalText);
  EXPECT_EQ(v.value, c.stored);
  // The stored value is always the value of the text finally shown (the occupancy excepted).
  if (std::string(c.box) != "txtOccupancy") {
    EXPECT_EQ(ValidateBox(*rule, v.text, v.value).beep, false);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BoxValidation,
    ::testing::Values(
        // Orientation page: S format on restoring a text that is no number.
        BoxCase{"txtEulerAngles", "12.5", 10, false, "12.5", 12.5}, BoxCase{"txtEulerAngles", "", 10, true, "10", 10},
        BoxCase{"txtEulerAngles", "-", 10, true, "10", 10}, BoxCase{"txtEulerAngles", ".", 10, true, "10", 10},
        BoxCase{"txtEulerAngles", "1e", 10, true, "10", 10},
        BoxCase{"txtEulerAngles", "abc", 20.123456789, true, "20.12346", 20.12346},
        BoxCase{"txtDirectBeam", "1,5", 0, false, "1,5", 1.5},
        // Microscope page.
        BoxCase{"txtWavelength", "0", 1.54061, true, "0.005", 0.005},
        BoxCase{"txtWavelength", "401", 1.54061, true, "400", 400},
        BoxCase{"txtWavelength", "1,5", 1.54061, false, "1,5", 1.5},
        BoxCase{"txtWavelength", "x", 1.54061, true, "1.54061", 1.54061},
        BoxCase{"txtCameraLength", "0", 21.77, true, "21.77", 21.77},
        BoxCase{"txtCameraLength", "-3", 21.7712345678, true, "21.7712345678", 21.7712345678},
        BoxCase{"txtCameraLength", "", 21.7712345678, true, "21.77123", 21.77123},
        BoxCase{"txtCameraLength", "0", -1, true, "21.77", 21.77},  // the restored value is invalid too
        BoxCase{"txtPixelSize", "0", 0.048, true, "0.048", 0.048}, BoxCase{"txtXTilt", "85", 0, true, "80", 80},
        BoxCase{"txtXTilt", "-100", 0, true, "-80", -80}, BoxCase{"txtXTilt", "79.5", 0, false, "79.5", 79.5},
        BoxCase{"txtFoilNormal", "0.123456789012345678", 0, false, "0.123456789012345678", 0.123456789012345678},
        BoxCase{"txtPatternCenter", "-0,25", 0, false, "-0,25", -0.25},
        // Lattice and unit cell.
        BoxCase{"txtLatticeV_2", "3.62", 0, false, "3.62", 3.62},
        BoxCase{"txtAtomCoordinates", "0.1", 0, false, "0.1", static_cast<double>(0.1f)},
        BoxCase{"txtAtomCoordinates", "1e39", 0.5, true, "0.5", 0.5},  // beyond single precision
        BoxCase{"txtOccupancy", "1.2", 1, true, "1.2", static_cast<double>(1.2f)},
        BoxCase{"txtOccupancy", "-0.5", 1, true, "-0.5", -0.5}, BoxCase{"txtOccupancy", "0.5", 1, false, "0.5", 0.5},
        BoxCase{"txtOccupancy", "1e308", 0.25, true, "1e308", 0.25},  // beyond single precision: kept
        BoxCase{"txtOccupancy", "-1e39", 0.25, true, "-1e39", 0.25},
        // Simulation page: integer boxes take whole numbers only (a fraction is refused and the
        // previous value comes back, never rounded or clamped into another number).
        BoxCase{"txtLargestMillerIndex", "1000", 4, true, "999", 999},
        BoxCase{"txtLargestMillerIndex", "0.9", 4, true, "4", 4},
        BoxCase{"txtLargestMillerIndex", "1.5", 4, true, "4", 4},
        BoxCase{"txtLargestMillerIndex", "2.5", 4, true, "4", 4},
        BoxCase{"txtLargestMillerIndex", "2.0", 4, false, "2.0", 2},
        BoxCase{"txtLargestMillerIndex", "1E2", 4, false, "1E2", 100},
        BoxCase{"txtKinematicNumberOfBeams", "1.05", 40, true, "40", 40},
        BoxCase{"txtKinematicNumberOfBeams", "256.4", 40, true, "40", 40},
        BoxCase{"txtKinematicNumberOfBeams", "1e3", 40, true, "256", 256},
        BoxCase{"txtSmallestIntensityRatio", "1e-6", 0.2, false, "1e-6", static_cast<double>(1e-6f)},
        BoxCase{"txtSmallestIntensityRatio", "0", 0.2, true, "1E-06", static_cast<double>(0.000001f)},
        BoxCase{"txtSmallestIntensityRatio", "x", static_cast<double>(0.2f), true, "0.2", static_cast<double>(0.2f)},
        BoxCase{"txtSmallestIntensityRatio", "1", 0.2, true, "0.9999999", static_cast<double>(0.9999999f)},
        BoxCase{"txtIndexingParametersTheta", "11", 3, true, "10", 10},
        BoxCase{"txtIndexingParametersRho", "0.05", 3, true, "0.1", static_cast<double>(0.1f)},
        // Miscellany page.
        BoxCase{"txtDiskSize", "6", 2, true, "5", 5}, BoxCase{"txtDiskSize", "", 2, true, "2", 2},
        BoxCase{"txtMaxDetectedLines", "x", 0, true, "1", 1},  // restored 0 is below the range
        // Physical ranges: the detector lengths and the Euler angles restore (as D) a value beyond
        // theirs, their ends included.
        BoxCase{"txtEulerAngles", "360000", 10, false, "360000", 360000},
        BoxCase{"txtEulerAngles", "-360000.5", 10.25, true, "10.25", 10.25},
        BoxCase{"txtEulerAngles", "1e308", 12.3456789, true, "12.3456789", 12.3456789},
        BoxCase{"txtEulerAngles", "-0", 10, false, "-0", -0.0},
        BoxCase{"txtEulerAngles", "1e6", 1e308, true, "0", 0},  // the restored value is invalid too
        BoxCase{"txtPatternCenter", "99999999999", 0, false, "99999999999", 99999999999},
        BoxCase{"txtPatternCenter", "-1e14", 0, false, "-1e14", -1e14},
        BoxCase{"txtPatternCenter", "1.0000001e14", 0.5, true, "0.5", 0.5},
        BoxCase{"txtPatternCenter", "-1e308", 0.5, true, "0.5", 0.5},
        BoxCase{"txtPixelSize", "1e-320", 0.048, true, "0.048", 0.048},
        BoxCase{"txtPixelSize", "1e-12", 0.048, false, "1e-12", 1e-12},
        BoxCase{"txtPixelSize", "9e-13", 0.048, true, "0.048", 0.048},
        BoxCase{"txtPixelSize", "1e9", 0.048, false, "1e9", 1e9},
        BoxCase{"txtPixelSize", "1.1e9", 0.048, true, "0.048", 0.048},
        BoxCase{"txtCameraLength", "1e14", 21.77, false, "1e14", 1e14},
        BoxCase{"txtCameraLength", "1e308", 21.77, true, "21.77", 21.77},
        BoxCase{"txtCameraLength", "1e-320", 21.77, true, "21.77", 21.77},
        // Stiffness grid.
        BoxCase{"txtStiffnessTensor", "250000", 0, false, "250000", 250000},
        BoxCase{"txtStiffnessTensor", "1e8", 0, true, "9999999", 9999999},
        BoxCase{"txtStiffnessTensor", "-1e8", 0, true, "-9999999", -9999999}),
    [](const auto& info) {
      return mirvo::test::CaseName(info.index, std::string(info.param.box) + " " + info.param.text);
    });

TEST(BoxValidation, CommaAndPointReadAlike) {
  for (const char* box : {"txtWavelength", "txtEulerAngles", "txtXTilt", "txtIndexingParametersTheta"}) {
    const BoxRule* rule = FindBoxRule(box);
    EXPECT_EQ(ValidateBox(*rule, "1,5", 0).value, ValidateBox(*rule, "1.5", 0).value) << box;
  }
}

TEST(BoxValidation, DecimalSignOfTheUserIsUsedForShownValues) {
  const BoxRule* rule = FindBoxRule("txtCameraLength");
  EXPECT_EQ(ValidateBox(*rule, "", 21.77, ',').text, "21,77");
}

TEST(DisplayFormats, SingleDoubleAndInteger) {
  EXPECT_EQ(FormatValue(21.7712345678, DisplayFormat::S), "21.77123");
  EXPECT_EQ(FormatValue(21.77, DisplayFormat::S), "21.77");
  EXPECT_EQ(FormatValue(0.1, DisplayFormat::S), "0.1");
  EXPECT_EQ(FormatValue(0.7071067811865476, DisplayFormat::D), "0.707106781186548");
  EXPECT_EQ(FormatValue(-0.0, DisplayFormat::S), "0");
  EXPECT_EQ(FormatValue(2.5, DisplayFormat::I), "2");
  EXPECT_EQ(ToFieldType(3.5, FieldType::Int16), 4);
  EXPECT_EQ(ToFieldType(0.2, FieldType::Single), static_cast<double>(0.2f));
}

}  // namespace
}  // namespace mirvo
