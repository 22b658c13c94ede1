/*
 * Converts Bunge angles between two frames by way of orientation matrices and holds the texts of
 * the nine boxes. A click handler parses five boxes through ReadBoxes, passes degrees to one of
 * the two free functions and writes three results back as text. Both directions take their tilts
 * from boxes 3 and 4. Form_Load fills the inputs from the program state and runs the first
 * conversion; later typing only stores text, so the other angles stay as they are until a click.
 */
#include "core/orientation_calculator.h"

#include "common/number_syntax.h"
#include "common/number_text.h"
#include "common/real_text.h"
#include "core/orientation_conversion.h"

namespace mirvo::core {

namespace {
constexpr double kDeg = Pi / 180;

// Dividing by kDeg turns the radians of MatrixToEuler into degrees: Pi / 2 becomes 90.
Vec3 AnglesOf(const Mat3& G) {
  Vec3 e{};
  MatrixToEuler(G, e[0], e[1], e[2]);
  for (double& a : e) a /= kDeg;
  return e;
}
}  // namespace

Vec3 MicroscopeToSpecimenAngles(const Vec3& Euler, double TiltX, double TiltY) {
  const Mat3 G = EulerToMatrix(Euler[0] * kDeg, Euler[1] * kDeg, Euler[2] * kDeg);
  Mat3 Gs{};
  addMagneticRotAndTilts(0.0, TiltX * kDeg, TiltY * kDeg, G, Gs);
  return AnglesOf(Gs);
}

Vec3 SpecimenToMicroscopeAngles(const Vec3& Euler, double TiltX, double TiltY) {
  const Mat3 Gs = EulerToMatrix(Euler[0] * kDeg, Euler[1] * kDeg, Euler[2] * kDeg);
  Mat3 G{};
  subtractMagneticRotAndTilts(0.0, TiltX * kDeg, TiltY * kDeg, Gs, G);
  return AnglesOf(G);
}

OrientationCalculatorModel::OrientationCalculatorModel(const ProgramState& State, PlatformServices& Services,
                                                       char DecimalSign)
    : state_(State), services_(Services), decimal_(DecimalSign) {}

void OrientationCalculatorModel::Form_Load() {
  // While this is set, txtOC_Change stores a text without checking it, so filling the boxes cannot
  // beep.
  FillingBoxes = true;
  for (int i = 0; i < 3; ++i) Boxes[i] = LongRealText(state_.EulerAngles[i], decimal_);
  double tiltX = 0, tiltY = 0;
  bool tilts = true;
  try {
    NormalToTilts(state_.SpecimenNormal, tiltX, tiltY);
  } catch (const MathError&) {
    tilts = false;
  }
  Boxes[3] = LongRealText(tiltX, decimal_);
  Boxes[4] = LongRealText(tiltY, decimal_);
  Boxes[5].clear();
  // The conversion reads boxes 0 to 4 back as text, so they must be filled before this call.
  // Without tilts it is skipped and boxes 6 to 8 keep their contents.
  if (tilts) {
    cmdToSCS_Click();
  } else {
    AskUser(services_, "The specimen normal gives no specimen tilts: enter the tilts by hand.", "", MessageButtons::Ok,
            MessageIcon::None);
  }
  FillingBoxes = false;
}

void OrientationCalculatorModel::txtOC_Change(int Index, const std::string& Text) {
  if (Index < 0 || Index > 8) return;
  // The text is stored even when it is not a number; the beep only warns, and ReadBoxes refuses it
  // at the next conversion.
  Boxes[Index] = Text;
  if (FillingBoxes) return;
  if (!IsNumberText(Text, NumberSource::Typed)) services_.Beep();
}

std::optional<double> OrientationCalculatorModel::AngleFromBox(int Index) const {
  if (!IsNumberText(Boxes[Index], NumberSource::Typed)) return std::nullopt;
  return ValDot(Boxes[Index]);
}

// Each value lands at its own box index, so v[3] is box 3, and slots not listed keep the caller's
// value. The first bad box ends the reading with a single message, before the caller has changed
// any box.
bool OrientationCalculatorModel::ReadBoxes(std::initializer_list<int> indices, std::array<double, 9>& values) {
  for (int i : indices) {
    const auto v = AngleFromBox(i);
    if (!v) {
      AskUser(services_, kAngleNotNumberMessage, "", MessageButtons::Ok, MessageIcon::None);
      return false;
    }
    values[i] = *v;
  }
  return true;
}

void OrientationCalculatorModel::cmdToSCS_Click() {
  std::array<double, 9> v{};
  if (!ReadBoxes({0, 1, 2, 3, 4}, v)) return;
  const Vec3 s = MicroscopeToSpecimenAngles({v[0], v[1], v[2]}, v[3], v[4]);
  for (int i = 0; i < 3; ++i) Boxes[6 + i] = ShortRealText(s[i], decimal_);
}

void OrientationCalculatorModel::cmdToMCS_Click() {
  std::array<double, 9> v{};
  if (!ReadBoxes({6, 7, 8, 3, 4}, v)) return;
  const Vec3 m = SpecimenToMicroscopeAngles({v[6], v[7], v[8]}, v[3], v[4]);
  for (int i = 0; i < 3; ++i) Boxes[i] = ShortRealText(m[i], decimal_);
}

}  // namespace mirvo::core
