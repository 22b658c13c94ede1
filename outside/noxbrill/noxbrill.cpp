/*
 * Reads marked lines from a file and fits geometry corrections to them, either all six or the
 * pattern centre alone. Both fits select usable lines, express the points' misfits as a residual
 * function of dimensionless corrections, and hand it to LevenbergMarquardt starting from zero.
 * They differ in the cone: the six-parameter fit rotates the cone given by the line's vector,
 * while the centre fit derives a new cone from the points at every trial centre. The two C entry
 * points share RunEntry, which turns exceptions into a status and NaN results before they are
 * copied to the caller's arrays.
 */
#include "outside/noxbrill/noxbrill.h"

#include "common/exchange_files.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "outside/noxbrill/levenberg_marquardt.h"

#include <cmath>
#include <limits>
#include <span>

namespace mirvo::noxbrill {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Parameter steps: the corrections are dimensionless (a pattern-centre shift over CL, a relative
// camera length, a Rodrigues vector), so one difference step suits them all. One step of the
// fit moves none of them by more than MaxStep, a fraction of the bounds.
constexpr double kDerivativeStep = 1e-7;
constexpr double kMaxStepShift = 0.05;
constexpr double kMaxStepLength = 0.05;
// This limits a Rodrigues component, which is the tangent of half the angle: 0.02 about one axis
// turns by about 0.04 rad, against the 0.1 rad of kMaxRotation.
constexpr double kMaxStepRotation = 0.02;

// Angle between d and the unit vector a, from the cross and dot products (accurate near 0 and pi).
double AngleTo(const la::Vec3& d, const la::Vec3& a) { return std::atan2(la::Norm(la::Cross(d, a)), la::Dot(d, a)); }

double Rms(double cost, int points) { return points > 0 ? std::sqrt(cost / points) : 0.0; }

FitOutcome Failed(int status) {
  FitOutcome out;
  out.Status = status;
  out.Res.fill(kNaN);
  return out;
}

// A line as the six-parameter fit uses it: its points and its cone.
struct ConeLine {
  // Points into the caller's Lines, which must stay unchanged while the fit runs.
  const PcClLine* line;
  // Computed once, because the fitted rotation leaves |v| and so the opening unchanged.
  double halfOpening;  // arccos(1 / |v|)
};

}  // namespace

std::string StatusText(int Status) {
  switch (Status) {
    case kFitDone:
      return "The fit converged.";
    case kFileUnreadable:
      return "The file 'PC_CL.dat' could not be read.";
    case kTooFewLines:
      return "Too few marked lines with enough points take part in the fit.";
    case kFitFailed:
      return "The fit did not converge, or the marked lines do not determine every correction.";
    case kOutsideBounds:
      return "The fitted corrections are larger than the fit allows.";
    default:
      return "The fit failed.";
  }
}

std::vector<PcClLine> ReadPcClFile(const std::filesystem::path& Path) {
  std::vector<PcClLine> lines;
  try {
    fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile(Path, kPcClFileMaxBytes);
    for (;;) {
      int count = 0;
      reader.Read(count);
      // The end mark has to be tested before the range check, which refuses other negative counts.
      if (count == -1) break;
      if (count < 0 || count > kMaxPoints) throw PcClFileError("a line of 'PC_CL.dat' has an invalid point count");
      // Tested only after another count has been read, so a file of exactly 32 lines followed by
      // -1 is accepted.
      if (static_cast<int>(lines.size()) == kMaxLines) throw PcClFileError("'PC_CL.dat' holds more than 32 lines");
      PcClLine line;
      line.Points.resize(count);
      for (auto& p : line.Points) reader.Read(p[0], p[1]);
      reader.Read(line.Vector[0], line.Vector[1], line.Vector[2]);
      lines.push_back(std::move(line));
    }
  } catch (const fio::FortranIoError& e) {
    throw PcClFileError(e.what());
  }
  return lines;
}

FitOutcome FitCentreLengthOrientation(const std::vector<PcClLine>& Lines, double CameraLength,
                                      const std::array<double, 2>& PatternCenter) {
  // Written as a negated comparison so that a NaN camera length is refused too.
  if (!(CameraLength > 0) || !std::isfinite(PatternCenter[0]) || !std::isfinite(PatternCenter[1]))
    return Failed(kFitFailed);
  std::vector<ConeLine> cones;
  int points = 0, wellMarked = 0;
  for (const PcClLine& line : Lines) {
    const double length = la::Norm(line.Vector);
    // 1/|v| is the cosine of the half-opening, so a vector shorter than 1 has no cone; |v| = 2
    // gives 60 degrees. The negated test also drops NaN lengths.
    if (!(length >= 1.0) || !std::isfinite(length) || line.Points.empty()) continue;
    cones.push_back({&line, std::acos(1.0 / length)});
    points += static_cast<int>(line.Points.size());
    // A line with one or two points still adds residuals but does not count here. Two lines of
    // three points give six residuals, just as many as there are parameters.
    if (static_cast<int>(line.Points.size()) >= kMinPointsWithVector) ++wellMarked;
  }
  if (wellMarked < 2) return Failed(kTooFewLines);

  const double CL = CameraLength;
  const ResidualFunction residuals = [&](std::span<const double> p, std::span<double> r) {
    const double pc1 = PatternCenter[0] + CL * p[0];
    const double pc2 = PatternCenter[1] + CL * p[1];
    const double cl = CL * (1.0 + p[2]);
    // Returning false makes the minimiser reject the trial and raise its damping.
    if (!(cl > 0)) return false;
    la::Mat3 Q;
    la::RodriguesToMatrix({p[3], p[4], p[5]}, Q);
    std::size_t i = 0;
    for (const ConeLine& c : cones) {
      la::Vec3 axis = la::MatVec(Q, c.line->Vector);
      const double n = la::Norm(axis);
      for (double& x : axis) x /= n;
      for (const auto& pt : c.line->Points) {
        const la::Vec3 d{pt[0] - pc1, pt[1] - pc2, cl};
        // Turns an angle into a length on the detector: |d| times the angle is the offset across
        // the ray, and dividing by the cosine cl/|d| projects it onto the plane. At cl = 1 and 45
        // degrees |d|^2 is 2, so 0.001 rad counts as 0.002. The sign is positive outside the cone.
        r[i++] = (AngleTo(d, axis) - c.halfOpening) * la::Dot(d, d) / cl;
      }
    }
    return true;
  };

  LmOptions options;
  options.DerivativeStep.assign(6, kDerivativeStep);
  options.MaxStep = {kMaxStepShift,    kMaxStepShift,    kMaxStepLength,
                     kMaxStepRotation, kMaxStepRotation, kMaxStepRotation};
  std::vector<double> start(6, 0.0);
  std::vector<double> r0(points);
  // Gives the RMS before the fit. It cannot return false here, since p[2] = 0 leaves cl equal to
  // the camera length already checked to be positive.
  residuals(start, r0);
  double cost0 = 0;
  for (double x : r0) cost0 += x * x;

  const LmResult fit = LevenbergMarquardt(residuals, points, start, options);
  // Reaching the iteration limit and an undetermined parameter count as failures too, even though
  // Parameters then holds a best point.
  if (fit.Status != LmStatus::Converged) return Failed(kFitFailed);
  const std::vector<double>& p = fit.Parameters;
  for (double x : p)
    if (!std::isfinite(x)) return Failed(kFitFailed);
  // The length of a Rodrigues vector is tan(angle / 2); a length of 0.05 gives 0.0999 rad and just
  // passes.
  const double rotation = 2.0 * std::atan(std::sqrt(p[3] * p[3] + p[4] * p[4] + p[5] * p[5]));
  // The negated comparisons refuse a value exactly on the bound as well as NaN. The shift of the
  // pattern centre has no bound here.
  if (!(std::fabs(p[2]) < kMaxRelativeCameraLengthChange) || !(rotation < kMaxRotation)) return Failed(kOutsideBounds);

  FitOutcome out;
  out.Res = {p[0], p[1], p[2], -p[3], -p[4], -p[5]};
  out.Points = points;
  out.RmsBefore = Rms(cost0, points);
  out.RmsAfter = Rms(fit.Cost, points);
  return out;
}

FitOutcome FitCentreOnly(const std::vector<PcClLine>& Lines, double CameraLength,
                         const std::array<double, 2>& PatternCenter) {
  if (!(CameraLength > 0) || !std::isfinite(PatternCenter[0]) || !std::isfinite(PatternCenter[1]))
    return Failed(kFitFailed);
  std::vector<const PcClLine*> used;
  int points = 0;
  for (const PcClLine& line : Lines) {
    // The line's vector is not consulted, so a line with a zero vector takes part as well.
    if (static_cast<int>(line.Points.size()) < kMinPointsCentreOnly) continue;
    used.push_back(&line);
    points += static_cast<int>(line.Points.size());
  }
  if (used.size() < 2) return Failed(kTooFewLines);

  const double CL = CameraLength;
  const ResidualFunction residuals = [&](std::span<const double> p, std::span<double> r) {
    const double pc1 = PatternCenter[0] + CL * p[0];
    const double pc2 = PatternCenter[1] + CL * p[1];
    std::size_t i = 0;
    for (const PcClLine* line : used) {
      // For rays on a cone, w . axis = cos(half). With q = axis / (2 cos(half)) this becomes w . q
      // = 1/2, which is linear in q, so its least-squares solution is q = M^-1 S / 2, with M the
      // sum of w w^T and S the sum of w.
      la::Mat3 M{};
      la::Vec3 S{0, 0, 0};
      for (const auto& pt : line->Points) {
        la::Vec3 w{pt[0] - pc1, pt[1] - pc2, CL};
        const double n = la::Norm(w);
        for (double& x : w) x /= n;
        for (int a = 0; a < 3; ++a) {
          S[a] += w[a];
          for (int b = 0; b < 3; ++b) M[a][b] += w[a] * w[b];
        }
      }
      // Rays spanning fewer than three directions (points on one straight detector line)
      // determine no cone: this centre is not usable.
      const double det = la::Det3(M);
      // At the start point this ends the fit as kFitFailed; at a later trial it only rejects that
      // step.
      if (!(std::fabs(det) > 1e-14)) return false;
      la::Mat3 Minv;
      la::MatInverse3(M, Minv);
      la::Vec3 q = la::MatVec(Minv, S);
      for (double& x : q) x /= 2;
      const double qn = la::Norm(q);
      const double cosHalf = 1.0 / (2.0 * qn);  // |K| / 2 with K = q / |q|^2
      // The length of q must exceed 1/2: |q| = 1 gives a half-opening of 60 degrees, while |q| =
      // 1/2 would close the cone to a single ray. A zero q gives infinity and is refused here too.
      if (!(cosHalf < 1.0)) return false;
      const double half = std::acos(cosHalf);
      const la::Vec3 axis{q[0] / qn, q[1] / qn, q[2] / qn};
      // A second pass is needed because the axis and opening are known only once all rays of the
      // line are summed.
      for (const auto& pt : line->Points) {
        const la::Vec3 d{pt[0] - pc1, pt[1] - pc2, CL};
        r[i++] = (AngleTo(d, axis) - half) * la::Dot(d, d) / CL;
      }
    }
    return true;
  };

  LmOptions options;
  options.DerivativeStep.assign(2, kDerivativeStep);
  options.MaxStep = {kMaxStepShift, kMaxStepShift};
  const LmResult fit = LevenbergMarquardt(residuals, points, {0.0, 0.0}, options);
  if (fit.Status != LmStatus::Converged) return Failed(kFitFailed);
  for (double x : fit.Parameters)
    if (!std::isfinite(x)) return Failed(kFitFailed);
  FitOutcome out;
  // The corrections that were not fitted are zero, so applying them changes nothing. RmsBefore is
  // left at 0 in this fit, and Noxbrill0 does not report it.
  out.Res = {fit.Parameters[0], fit.Parameters[1], 0.0, 0.0, 0.0, 0.0};
  out.Points = points;
  out.RmsAfter = Rms(fit.Cost, points);
  return out;
}

}  // namespace mirvo::noxbrill

namespace {

using mirvo::noxbrill::FitOutcome;

// Reads the file of the current folder and runs one fit; never throws (C linkage).
template <class Fit>
FitOutcome RunEntry(const double* CL, const double* PC, Fit fit) {
  // CL must point to one value and PC to two. The last handler also takes failures such as
  // exhausted memory, since no exception may leave through the C entry points.
  try {
    const auto lines = mirvo::noxbrill::ReadPcClFile(mirvo::kPcClDat);
    return fit(lines, *CL, std::array<double, 2>{PC[0], PC[1]});
  } catch (const mirvo::noxbrill::PcClFileError&) {
    FitOutcome out;
    out.Status = mirvo::noxbrill::kFileUnreadable;
    out.Res.fill(std::numeric_limits<double>::quiet_NaN());
    return out;
  } catch (...) {
    FitOutcome out;
    out.Status = mirvo::noxbrill::kFitFailed;
    out.Res.fill(std::numeric_limits<double>::quiet_NaN());
    return out;
  }
}

}  // namespace

// Res and Res2 must each have room for six values. The status and point count are passed as
// doubles, and the two unused elements are set to 0 so that they are defined.
extern "C" void Noxbrill(const double* CL, const double* PC, const std::int32_t* /*Zero*/, double* Res, double* Res2) {
  const FitOutcome out = RunEntry(CL, PC, mirvo::noxbrill::FitCentreLengthOrientation);
  for (int i = 0; i < 6; ++i) Res[i] = out.Res[i];
  Res2[0] = out.Status;
  Res2[1] = out.Points;
  Res2[2] = out.RmsBefore;
  Res2[3] = out.RmsAfter;
  Res2[4] = 0;
  Res2[5] = 0;
}

// Here only three elements of Res and three of Res2 are written, and Res2[2] holds the RMS after
// the fit, where Noxbrill puts the one before.
extern "C" void Noxbrill0(const double* CL, const double* PC, const std::int32_t* /*Zero*/, double* Res, double* Res2) {
  const FitOutcome out = RunEntry(CL, PC, mirvo::noxbrill::FitCentreOnly);
  for (int i = 0; i < 3; ++i) Res[i] = out.Res[i];
  Res2[0] = out.Status;
  Res2[1] = out.Points;
  Res2[2] = out.RmsAfter;
}
