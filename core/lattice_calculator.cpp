#include "core/lattice_calculator.h"

#include "core/calculator_text.h"
#include "common/number_text.h"
#include "core/orientation_conversion.h"

#include <cmath>

namespace mirvo::core {

CellStatus ParamToAbas(const LatticeParameters& calcTmpParam, Mat3& calcTmpAbas) {
  const double a = calcTmpParam[0], b = calcTmpParam[1], c = calcTmpParam[2];
  for (double length : {a, b, c})
    if (!(length > 0) || !std::isfinite(length)) return CellStatus::BadLength;
  for (int i = 3; i < 6; ++i)
    if (!std::isfinite(calcTmpParam[i])) return CellStatus::NoCell;
  const double k = Pi / 180;
  const double ca = std::cos(calcTmpParam[3] * k), cb = std::cos(calcTmpParam[4] * k);
  const double cg = std::cos(calcTmpParam[5] * k);
  const double sb = std::sin(calcTmpParam[4] * k), sg = std::sin(calcTmpParam[5] * k);
  // sin(180°) in double is 1.2e-16, not 0: anything this small means a ∥ b.
  if (std::fabs(sg) < 1e-12) return CellStatus::FlatGamma;
  const double root = sb * sb * sg * sg + 2 * ca * cb * cg - ca * ca - cb * cb * cg * cg;
  if (!(root > 0)) return CellStatus::NoCell;
  Mat3 basis{};
  basis[0] = {a, 0.0, 0.0};
  basis[1] = {b * cg, b * sg, 0.0};
  basis[2] = {c * cb, c * (ca - cg * cb) / sg, c / sg * std::sqrt(root)};
  calcTmpAbas = basis;
  return CellStatus::Ok;
}

std::string CellStatusMessage(CellStatus Status) {
  switch (Status) {
    case CellStatus::Ok:
      return "";
    case CellStatus::BadLength:
      return "The lattice parameters a, b and c must be positive: the basis vectors were not changed.";
    case CellStatus::FlatGamma:
      return "gamma must lie strictly between 0 and 180 degrees: the basis vectors were not changed.";
    case CellStatus::NoCell:
      return "The angles alpha, beta and gamma do not form a cell: the basis vectors were not changed.";
  }
  return "";
}

bool AbasToParam(const Mat3& Basis, LatticeParameters& Parameters) {
  const double la = Norm(Basis[0]), lb = Norm(Basis[1]), lc = Norm(Basis[2]);
  Parameters = {la, lb, lc, 0, 0, 0};
  if (!(la >= 1e-7 && lb >= 1e-7 && lc >= 1e-7)) return false;
  const auto angle = [](double cosine) {
    cosine = std::fmin(cosine, 1.0);
    cosine = std::fmax(cosine, -1.0);
    return ArcCos(cosine) * 180 / Pi;
  };
  Parameters[3] = angle(Dot(Basis[1], Basis[2]) / (lb * lc));
  Parameters[4] = angle(Dot(Basis[0], Basis[2]) / (la * lc));
  Parameters[5] = angle(Dot(Basis[0], Basis[1]) / (la * lb));
  return true;
}

Mat3 StrainFromComponents(const std::array<double, 6>& e) {
  Mat3 s{};
  s[0][0] = e[0];
  s[1][1] = e[1];
  s[2][2] = e[2];
  s[1][2] = s[2][1] = e[3];
  s[0][2] = s[2][0] = e[4];
  s[0][1] = s[1][0] = e[5];
  return s;
}

Mat3 StrainedLattice(const Mat3& Lattice, const Mat3& Strain) {
  Mat3 F = Identity<3>();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) F[i][j] += Strain[i][j];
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

BoxCheck CheckCalculatorBox(CalcBox Kind, const std::string& Text, char DecimalSign) {
  double low = -9999, high = 9999;
  if (Kind == CalcBox::Length) low = 0;
  if (Kind == CalcBox::Angle) low = 0, high = 180;
  if (Kind == CalcBox::Strain) low = -999.9, high = 999.9;
  const int decimals = MaskDecimals(Kind);
  BoxCheck check{Text, 0};
  // Each correction yields a number within the range at the latest on the second pass.
  for (int pass = 0; pass < 4; ++pass) {
    if (!IsNumberText(check.text)) {
      check.text = MaskText(ValDot(check.text), decimals, DecimalSign);
    } else {
      const double v = ValDot(check.text);
      if (v < low) {
        check.text = Kind == CalcBox::Length || Kind == CalcBox::Angle ? std::string("0") : MaskText(low, decimals, DecimalSign);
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
