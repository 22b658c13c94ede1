#include "model/settings_ranges.h"

#include "model/program_state.h"

#include <array>
#include <cmath>

namespace mirvo {

namespace {

constexpr double kNoLimit = 0;

const std::array<BoxRule, 21> kBoxRules = {{
    {"txtEulerAngles", DisplayFormat::S, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtDirectBeam", DisplayFormat::S, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtWavelength", DisplayFormat::S, FieldType::Double, RangeRule::Clamp, 0.005, 400, 1.54061},
    {"txtCameraLength", DisplayFormat::S, FieldType::Double, RangeRule::Positive, kNoLimit, kNoLimit, 21.77},
    {"txtPixelSize", DisplayFormat::S, FieldType::Double, RangeRule::Positive, kNoLimit, kNoLimit, 0.048},
    {"txtXTilt", DisplayFormat::D, FieldType::Double, RangeRule::AbsClamp, 0, 80, 0},
    {"txtYTilt", DisplayFormat::D, FieldType::Double, RangeRule::AbsClamp, 0, 80, 0},
    {"txtFoilNormal", DisplayFormat::D, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
    {"txtPatternCenter", DisplayFormat::D, FieldType::Double, RangeRule::None, kNoLimit, kNoLimit, 0},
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
    case RangeRule::BeepOnly:
      return !(V >= Rule.low && V <= Rule.high);
    case RangeRule::AbsClamp:
      return !(std::fabs(V) <= Rule.high);
    case RangeRule::Positive:
      return !(V > 0);
  }
  return false;
}

}  // namespace mirvo
