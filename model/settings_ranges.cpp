#include "model/settings_ranges.h"

#include "model/program_state.h"

#include <array>
#include <cmath>

namespace mirvo {

namespace {

constexpr double kNoLimit = 0;

// Lengths of the detector: camera length, pixel size and pattern centre share one unit, which
// the user chooses (kilometres to nanometres). A pixel is 1 um to 1 mm (1e-9 km to 1e6 nm), a
// camera length 1 mm to 1 m (1e-6 km to 1e9 nm), and a pattern centre lies within a few
// picture sides of the picture centre (16384 pixels of 1 mm: 1.6e10 nm). The bounds leave a
// margin of 1000 beyond these. The tuning of the camera length moves it only towards 25 to
// 52200 pixel sizes, inside the camera length's range for every pixel size in range.
constexpr double kSmallestLength = 1e-12;
constexpr double kLargestPixelSize = 1e9;
constexpr double kLargestLength = 1e14;
// Euler angles, degrees: a thousand turns either way; the Z-rotation tuning turns by at most 25
// degrees a press. The box shows an angle as the shortest text of its single-precision value, at
// most 7 significant digits, and the dialog commits what it shows: below 100000 degrees that
// keeps a hundredth of a degree, from there up to this bound a tenth (360000.0). Single precision
// itself steps by 1/32 degree (about 0.03) near the bound, finer than the text.
constexpr double kLargestEulerAngle = 360000;

const std::array<BoxRule, 21> kBoxRules = {{
    {"txtEulerAngles", DisplayFormat::S, FieldType::Double, RangeRule::Restore, -kLargestEulerAngle, kLargestEulerAngle,
     0},
    {"txtDirectBeam", DisplayFormat::S, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtWavelength", DisplayFormat::S, FieldType::Double, RangeRule::Clamp, 0.005, 400, 1.54061},
    {"txtCameraLength", DisplayFormat::S, FieldType::Double, RangeRule::Positive, kSmallestLength, kLargestLength,
     21.77},
    {"txtPixelSize", DisplayFormat::S, FieldType::Double, RangeRule::Positive, kSmallestLength, kLargestPixelSize,
     0.048},
    {"txtXTilt", DisplayFormat::D, FieldType::Double, RangeRule::AbsClamp, 0, 80, 0},
    {"txtYTilt", DisplayFormat::D, FieldType::Double, RangeRule::AbsClamp, 0, 80, 0},
    {"txtFoilNormal", DisplayFormat::D, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtPatternCenter", DisplayFormat::D, FieldType::Double, RangeRule::Restore, -kLargestLength, kLargestLength, 0},
    {"txtMagneticRotation", DisplayFormat::D, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtLatticeV", DisplayFormat::S, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtAtomCoordinates", DisplayFormat::S, FieldType::Single, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtOccupancy", DisplayFormat::S, FieldType::Single, RangeRule::BeepOnly, 0, 1, 1},
    {"txtLargestMillerIndex", DisplayFormat::I, FieldType::Int32, RangeRule::Clamp, 1, 999, 4},
    {"txtSmallestIntensityRatio", DisplayFormat::S, FieldType::Single, RangeRule::Clamp, 0.000001, 0.9999999, 0.2},
    {"txtKinematicNumberOfBeams", DisplayFormat::I, FieldType::Int32, RangeRule::Clamp, 1, 256, 40},
    {"txtIndexingParametersTheta", DisplayFormat::S, FieldType::Single, RangeRule::Clamp, kSmallestIndexingParameter,
     kLargestIndexingParameter, 3},
    {"txtIndexingParametersRho", DisplayFormat::S, FieldType::Single, RangeRule::Clamp, kSmallestIndexingParameter,
     kLargestIndexingParameter, 3},
    {"txtDiskSize", DisplayFormat::I, FieldType::Int16, RangeRule::Clamp, 1, 5, 2},
    {"txtMaxDetectedLines", DisplayFormat::I, FieldType::Int32, RangeRule::Clamp, 1, 100, 1},
    // The stiffness dialog's grid.
    {"txtStiffnessTensor", DisplayFormat::D, FieldType::Double, RangeRule::Clamp, -9999999, 9999999, 0},
}};

}  // namespace

const BoxRule* FindBoxRule(const std::string& Box) {
  // The three lattice rows share one rule: txtLatticeV_1, _2, _3.
  const std::string key = Box.rfind("txtLatticeV", 0) == 0 ? std::string("txtLatticeV") : Box;
  for (const BoxRule& rule : kBoxRules)
    if (key == rule.box) return &rule;
  return nullptr;
}

bool BreaksRange(const BoxRule& Rule, double V) {
  switch (Rule.range) {
    case RangeRule::None:
      return std::isnan(V);
    case RangeRule::Clamp:
    case RangeRule::Positive:
    case RangeRule::Restore:
    case RangeRule::BeepOnly:
      return !(V >= Rule.low && V <= Rule.high);
    case RangeRule::AbsClamp:
      return !(std::fabs(V) <= Rule.high);
  }
  return false;
}

}  // namespace mirvo
