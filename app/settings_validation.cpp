#include "app/settings_validation.h"

#include "common/number_syntax.h"
#include "common/number_text.h"
#include "common/real_text.h"
#include "model/program_state.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace mirvo {

bool IsFieldNumber(const std::string& Text, FieldType Type) {
  if (!IsNumberText(Text, NumberSource::Typed)) return false;
  const double value = ValDot(Text);
  if (!std::isfinite(value)) return false;
  switch (Type) {
    case FieldType::Single:
      return std::isfinite(static_cast<float>(value));
    // An integer box takes whole numbers only: "1.05" typed for 105 must not become 1. A whole
    // number may still be written with a point or an exponent ("2.0", "1E2").
    case FieldType::Int32:
      return std::fabs(value) < 2147483647.0 && value == std::nearbyint(value);
    case FieldType::Int16:
      return std::fabs(value) < 32767.0 && value == std::nearbyint(value);
    case FieldType::Double:
      return true;
  }
  return true;
}

double ToFieldType(double Value, FieldType Type) {
  switch (Type) {
    case FieldType::Double: return Value;
    case FieldType::Single: return static_cast<double>(static_cast<float>(Value));
    case FieldType::Int32:
    case FieldType::Int16: return std::nearbyint(Value);  // halves to even
  }
  return Value;
}

std::string FormatValue(double Value, DisplayFormat Format, char DecimalSign) {
  switch (Format) {
    case DisplayFormat::S:
      return ShortRealText(Value, DecimalSign);
    case DisplayFormat::D:
      return LongRealText(Value, DecimalSign);
    case DisplayFormat::I:
      break;
  }
  std::array<char, 64> buffer{};
  const auto done = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                  static_cast<long long>(std::nearbyint(Value)));
  return std::string(buffer.data(), done.ptr);
}

namespace {

enum class Check { Number, OutOfRange, Accepted };

// Step 2 of the rule: the replacement text for a value outside the range, or "" when in range.
std::string RangeReplacement(const BoxRule& rule, double v, double working, char sign, bool& beep) {
  switch (rule.range) {
    case RangeRule::None:
      return {};
    case RangeRule::Clamp:
      if (v < rule.low) { beep = true; return FormatValue(rule.low, rule.format, sign); }
      if (v > rule.high) { beep = true; return FormatValue(rule.high, rule.format, sign); }
      return {};
    case RangeRule::AbsClamp:
      if (std::fabs(v) > rule.high) {
        beep = true;
        return FormatValue(std::copysign(rule.high, v), rule.format, sign);
      }
      return {};
    case RangeRule::Positive:
      if (!(v > 0)) {
        beep = true;
        return FormatValue(working > 0 ? working : rule.fallback, DisplayFormat::D, sign);
      }
      return {};
    case RangeRule::BeepOnly:
      if (v < rule.low || v > rule.high) beep = true;
      return {};
  }
  return {};
}

}  // namespace

Validation ValidateBox(const BoxRule& Rule, const std::string& Text, double Working, char DecimalSign) {
  Validation result;
  if (Rule.range == RangeRule::BeepOnly) {
    // The occupancy box only beeps; it stores what it can read.
    if (!IsFieldNumber(Text, Rule.type)) result.beep = true;
    const double v = ValDot(Text);
    const double stored = std::isfinite(v) ? v : Working;
    RangeReplacement(Rule, stored, Working, DecimalSign, result.beep);
    result.text = Text;
    result.value = ToFieldType(stored, Rule.type);
    return result;
  }
  std::string text = Text;
  // Each replacement runs the rule again. The restored working value can itself be invalid
  // (a value from a project file, for example); after one such round the fallback is shown.
  for (int round = 0; round < 3; ++round) {
    if (!IsFieldNumber(text, Rule.type)) {
      result.beep = true;
      const double restore = round == 0 ? Working : Rule.fallback;
      text = FormatValue(restore, Rule.format, DecimalSign);
      continue;
    }
    const double v = ValDot(text);
    const std::string replacement =
        RangeReplacement(Rule, v, round == 0 ? Working : Rule.fallback, DecimalSign, result.beep);
    if (!replacement.empty()) {
      text = replacement;
      continue;
    }
    result.text = text;
    result.value = ToFieldType(v, Rule.type);
    return result;
  }
  result.text = FormatValue(Rule.fallback, Rule.format, DecimalSign);
  result.value = ToFieldType(Rule.fallback, Rule.type);
  return result;
}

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

}  // namespace mirvo
