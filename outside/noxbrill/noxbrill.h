// Pattern-centre and camera-length fitting library (our stand-in for Noxbrill): fits the pattern
// centre, the camera length and a small orientation correction of one pattern to its marked
// points, read from "PC_CL.dat" in the current folder.
//
// Frame and units (those of the main program's cone fit): the fitting frame has its origin at
// the source point, z towards the detector, x along the picture's rows, y down its columns. A
// point (x, y) of "PC_CL.dat" is measured from the picture centre in the detector length unit;
// with pattern centre PC and camera length CL its ray is d = (x - PC1, y - PC2, CL). Each line
// carries v = 2 g / (lambda |g|^2), g its reciprocal-lattice vector in the fitting frame, so that
// the Kossel condition of a ray is d.v / |d| = 1: the cone about v with cos(half-opening) = 1/|v|.
//
// The fits (least squares by Levenberg–Marquardt, outside/noxbrill/levenberg_marquardt.h):
// - Noxbrill: six corrections p = (dPC1/CL, dPC2/CL, dCL/CL, rho) with PC' = PC + CL (p1, p2),
//   CL' = CL (1 + p3) and v' = Rod(rho) v, where Rod is the active rotation of the Rodrigues
//   vector rho (la::RodriguesToMatrix). The residual of a point is its angle from the cone of
//   v' times |d'|^2 / CL', about its distance from the line on the detector. Lines whose vector
//   is zero or shorter than 1 take no part.
// - Noxbrill0: the pattern centre alone. For a trial centre every line of 4 or more points gets
//   its own least-squares cone (as the cone fit of the marked lines: unit rays w, q = (sum w w^T)^-1
//   (sum w) / 2, axis q/|q|, cos(half-opening) = 1 / (2 |q|)); the centre minimises the
//   summed squared residuals of all those points. Lines of 3 or fewer points fit any centre
//   exactly and carry no information.
//
// Results, in the convention the caller applies:
//   PC += CL * (Res(1), Res(2));  CL *= 1 + Res(3);  G' = G * RodriguesToMatrix(Res(4..6)),
// with G the orientation matrix (microscope -> crystal). G' turns microscope-frame vectors by
// Q^T = Rod(-Res(4..6)), so Res(4..6) = -rho. Noxbrill0 gives Res(3) = 0.
//
// CL and PC are passed by reference and only read: the library never changes them, so the
// caller applies the shift exactly once. The third argument (Zero) is not used.
//
// Res2 reports the run: Res2(1) the status below, Res2(2) the number of points used, and for
// Noxbrill Res2(3), Res2(4) the RMS residual before and after the fit (detector length unit),
// for Noxbrill0 Res2(3) the RMS after. On any failure every element of Res is a quiet NaN, so
// that no caller can take a failure for a correction.
//
// Bounds: a result with |dCL/CL| >= 0.2 or a rotation of 0.1 rad or more is a failure
// (status 4); single steps of the fit are limited well inside these bounds.
#pragma once

#include "common/linalg_functions.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
void Noxbrill(const double* CL, const double* PC, const std::int32_t* Zero, double* Res, double* Res2);
void Noxbrill0(const double* CL, const double* PC, const std::int32_t* Zero, double* Res, double* Res2);
}

namespace mirvo::noxbrill {

// Statuses of Res2(1).
enum NoxbrillStatus : int {
  kFitDone = 0,
  kFileUnreadable = 1,  // "PC_CL.dat" missing, malformed or beyond 32 lines of 64 points
  kTooFewLines = 2,     // fewer than 2 usable lines (see MinimumLinePoints)
  kFitFailed = 3,       // no convergence, or the data do not determine every correction
  kOutsideBounds = 4,   // |dCL/CL| >= 0.2 or rotation >= 0.1 rad
};

// A sentence for the user for each status.
std::string StatusText(int Status);

inline constexpr double kMaxRelativeCameraLengthChange = 0.2;
inline constexpr double kMaxRotation = 0.1;  // radians
inline constexpr int kMaxLines = 32;
inline constexpr int kMaxPoints = 64;

// The points a line needs to count towards the two-line minimum: 3 with its vector known
// (Noxbrill), 4 without (Noxbrill0).
inline constexpr int kMinPointsWithVector = 3;
inline constexpr int kMinPointsCentreOnly = 4;

struct PcClLine {
  std::vector<std::array<double, 2>> Points;  // from the picture centre, detector length unit
  la::Vec3 Vector{0, 0, 0};                   // v = 2 g / (lambda |g|^2), fitting frame
};

class PcClFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads "PC_CL.dat" as the main program writes it: per line its point count, the points and
// the vector, then the count -1. Throws PcClFileError when the file cannot be read, is
// malformed, ends before "-1", or holds more than kMaxLines lines or kMaxPoints points a line.
std::vector<PcClLine> ReadPcClFile(const std::filesystem::path& Path);

struct FitOutcome {
  int Status = kFitDone;
  std::array<double, 6> Res{};  // NaN unless Status is kFitDone
  int Points = 0;
  double RmsBefore = 0;
  double RmsAfter = 0;
};

// The two fits on lines already read (the entries read the file and call these).
FitOutcome FitCentreLengthOrientation(const std::vector<PcClLine>& Lines, double CameraLength,
                                      const std::array<double, 2>& PatternCenter);
FitOutcome FitCentreOnly(const std::vector<PcClLine>& Lines, double CameraLength,
                         const std::array<double, 2>& PatternCenter);

}  // namespace mirvo::noxbrill
