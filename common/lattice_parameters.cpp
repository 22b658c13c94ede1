/*
 * Converts between six lattice parameters and three basis vectors, in both directions. ParamToAbas
 * checks lengths, then angles, then whether the cell closes, and writes its result only after all
 * checks pass; CellStatusMessage turns its status into text. AbasToParam goes back through norms
 * and dot products.
 */
#include "common/lattice_parameters.h"

#include <cmath>

namespace mirvo {

CellStatus ParamToAbas(const LatticeParameters& calcTmpParam, la::Mat3& calcTmpAbas) {
  const double a = calcTmpParam[0], b = calcTmpParam[1], c = calcTmpParam[2];
  // Written as a negation so that NaN, which fails every comparison, is refused too.
  for (double length : {a, b, c})
    if (!(length > 0) || !std::isfinite(length)) return CellStatus::BadLength;
  for (int i = 3; i < 6; ++i)
    if (!std::isfinite(calcTmpParam[i])) return CellStatus::NoCell;
  const double k = la::kPi / 180;
  const double ca = std::cos(calcTmpParam[3] * k), cb = std::cos(calcTmpParam[4] * k);
  const double cg = std::cos(calcTmpParam[5] * k);
  const double sb = std::sin(calcTmpParam[4] * k), sg = std::sin(calcTmpParam[5] * k);
  // sin(180°) in double is 1.2e-16, not 0: anything this small means a ∥ b.
  if (std::fabs(sg) < 1e-12) return CellStatus::FlatGamma;
  // Equals (sb·sg)² − (ca − cb·cg)², the squared height of c over the ab plane times sg² for unit
  // c. Angles 30, 30, 120 give about −1.5, so no cell.
  const double root = sb * sb * sg * sg + 2 * ca * cb * cg - ca * ca - cb * cb * cg * cg;
  if (!(root > 0)) return CellStatus::NoCell;
  la::Mat3 basis{};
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

bool AbasToParam(const la::Mat3& Basis, LatticeParameters& Parameters) {
  const double a = la::Norm(Basis[0]), b = la::Norm(Basis[1]), c = la::Norm(Basis[2]);
  Parameters = {a, b, c, 0, 0, 0};
  // A NaN length also ends here, before the divisions by the lengths.
  if (!(a >= 1e-7 && b >= 1e-7 && c >= 1e-7)) return false;
  const auto angle = [](double cosine) {
    // Rounding can push the cosine of nearly parallel vectors just past ±1.
    cosine = std::fmin(cosine, 1.0);
    cosine = std::fmax(cosine, -1.0);
    return la::ArcCos(cosine) * 180 / la::kPi;
  };
  Parameters[3] = angle(la::Dot(Basis[1], Basis[2]) / (b * c));
  Parameters[4] = angle(la::Dot(Basis[0], Basis[2]) / (a * c));
  Parameters[5] = angle(la::Dot(Basis[0], Basis[1]) / (a * b));
  return true;
}

}  // namespace mirvo
