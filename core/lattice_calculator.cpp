/*
 * Computes the strained lattice, the strain seen from the specimen frame, and the correction of a
 * typed calculator box. StrainInSpecimen takes its rotation from SpecimenOrientation, so a normal
 * without tilts fails both alike. Euler angles arrive in degrees and are turned into radians here.
 * No state is kept between calls.
 */
#include "core/lattice_calculator.h"

#include "core/calculator_text.h"
#include "common/number_syntax.h"
#include "common/number_text.h"
#include "core/orientation_conversion.h"

#include <cmath>

namespace mirvo::core {

Mat3 StrainedLattice(const Mat3& Lattice, const Mat3& Strain) {
  Mat3 F = Identity<3>();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) F[i][j] += Strain[i][j];
  // Lattice vectors are rows, so F multiplies from the right: a = (3.62, 0, 0) with strain 11 =
  // 0.01 becomes (3.6562, 0, 0).
  return MatMul(Lattice, F);
}

Mat3 SpecimenOrientation(const Vec3& EulerAngles, const Vec3& SpecimenNormal) {
  const double k = Pi / 180;
  const Mat3 G = EulerToMatrix(EulerAngles[0] * k, EulerAngles[1] * k, EulerAngles[2] * k);
  double tiltX = 0, tiltY = 0;
  NormalToTilts(SpecimenNormal, tiltX, tiltY);
  Mat3 Gs{};
  addMagneticRotAndTilts(0.0, tiltX * k, tiltY * k, G, Gs);
  return Gs;
}

Mat3 StrainInSpecimen(const Mat3& Strain, const Vec3& EulerAngles, const Vec3& SpecimenNormal) {
  const Mat3 Gs = SpecimenOrientation(EulerAngles, SpecimenNormal);
  // Read from the right: Gs takes specimen components to crystal ones, the strain acts there, and
  // the inverse leads back.
  return MatMul(MatInverse3(Gs), MatMul(Strain, Gs));
}

int MaskDecimals(CalcBox Kind) {
  switch (Kind) {
    case CalcBox::Vector:
    case CalcBox::Length:
      return 6;
    case CalcBox::Angle:
      return 5;
    case CalcBox::Strain:
      return 1;
  }
  return 6;
}

// An angle typed as "200" becomes 180 in the mask with one beep, and the second pass accepts it.
BoxCheck CheckCalculatorBox(CalcBox Kind, const std::string& Text, char DecimalSign) {
  double low = -9999, high = 9999;
  if (Kind == CalcBox::Length) low = 0;
  if (Kind == CalcBox::Angle) low = 0, high = 180;
  if (Kind == CalcBox::Strain) low = -999.9, high = 999.9;
  const int decimals = MaskDecimals(Kind);
  BoxCheck check{Text, 0};
  // Each correction yields a number within the range at the latest on the second pass.
  for (int pass = 0; pass < 4; ++pass) {
    if (!IsNumberText(check.text, NumberSource::Typed)) {
      check.text = MaskText(ValDot(check.text), decimals, DecimalSign);
    } else {
      const double v = ValDot(check.text);
      if (v < low) {
        check.text =
            Kind == CalcBox::Length || Kind == CalcBox::Angle ? std::string("0") : MaskText(low, decimals, DecimalSign);
      } else if (v > high) {
        check.text = MaskText(high, decimals, DecimalSign);
      } else {
        break;
      }
    }
    ++check.beeps;
  }
  return check;
}

}  // namespace mirvo::core
