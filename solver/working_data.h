// The strain solver's working data: control values, crystal and pattern data, measured line
// intersections, and the failure type of the library.
//
// Conventions:
// - Arrays are 0-based in C++; the numbers that are data stay 1-based: parameter numbers (the
//   minimiser's, `FIXED`, `VALUES`), pattern numbers p = 1..N, line numbers within a pattern.
//   Parameter n is PARVAL[n - 1]; pattern p is pat[p - 1].
// - Matrices are the row-major la::Mat3 and la::Mat6 (orientation_math.h).
// - Lengths: Angstrom for the crystal; one detector length unit for camera length, pixel size,
//   pattern centre and points; points are measured from the image centre, intersections from
//   the pattern centre.
// - One instance serves one call of StrainSolver at a time (the library keeps one in static
//   storage); every call rebuilds what it uses.
#pragma once

#include "solver/orientation_math.h"
#include "solver/strain_solver.h"

#include <array>
#include <stdexcept>
#include <string>

namespace mirvo::fio {
class RecordWriter;
}

namespace mirvo::solver {

inline constexpr int kMaxPatterns = fit::kMaxPatterns;
inline constexpr int kMaxElements = 16;
inline constexpr int kMaxLines = 32;            // indexed lines per pattern
inline constexpr int kMaxPoints = 64;           // points per indexed line
inline constexpr int kMaxIntersections = 4096;  // measured intersections per pattern
inline constexpr int kMaxParameters = fit::kMaxParameters;
// FIXED and BOUNDS: the intersection strategies' parameters of ten patterns.
inline constexpr int kMaxListed = fit::kMaxGeometryParameters;

// A failure that ends one call of the solver: the caller's arrays are left as they were and
// the message (one line) reaches the caller's status and the report. A singular metric or
// stiffness has a fixed text: "Determinant in SUBROUTINE INVMAT = 0. Vectors of the crystal basis
// are coplanar." and "Determinant of stiffness matrix is equal to zero.", the words the main
// program's own stiffness check shows (core/crystal_math.h).
class SolverFailure : public std::runtime_error {
 public:
  explicit SolverFailure(const std::string& message) : std::runtime_error(message) {}
};

// Why an indexed line of the data file is left out of the fit.
enum class LeftOutReason {
  TooFewPoints,      // fewer than three points
  NoCone,            // its rays determine no cone: its points lie on one straight line of the picture
                     // (or too nearly so for the fit)
  BeyondBraggLimit,  // its reflection has no cone at the pattern's wavelength: lambda |g| / 2 > 1
};

struct LeftOutLine {
  int LINE = 0;  // 1-based number of the line within its pattern block (every line, indexed or not)
  int HKL[3] = {};
  LeftOutReason WHY = LeftOutReason::TooFewPoints;
};

struct PatternData {
  double WAVELEN = 0;  // Angstrom
  double CAMLEN = 0;
  double PC_X = 0, PC_Y = 0;
  Mat3 ORIENT{};  // detector frame -> crystal frame
  Vec3 NORMAL{};
  double PAT_SIZE[2] = {0, 0};  // pixels on the line path, detector units on the intersection path
  int NLINES_IDX = 0;           // indexed lines kept
  int LINES_LEFT_OUT = 0;       // indexed lines left out of the fit, listed in LEFT_OUT in file order
  LeftOutLine LEFT_OUT[kMaxLines] = {};
  int HKL[kMaxLines][3] = {};  // Miller indices of the kept lines
  Vec3 GVEC[kMaxLines] = {};   // RECIP * hkl, 1/Angstrom without 2 pi
  int NPTS[kMaxLines] = {};
  double PT_X[kMaxLines][kMaxPoints] = {};
  double PT_Y[kMaxLines][kMaxPoints] = {};

  // Measured intersections (intersection strategies).
  int NINTS = 0;
  int INT_LINE1[kMaxIntersections] = {};  // 1-based kept-line numbers, INT_LINE1 < INT_LINE2
  int INT_LINE2[kMaxIntersections] = {};
  int INT_HKL1[kMaxIntersections][3] = {};
  int INT_HKL2[kMaxIntersections][3] = {};
  double INT_X[kMaxIntersections] = {};
  double INT_Y[kMaxIntersections] = {};
  // Last good model position of each intersection (relative to the pattern centre), used when
  // the model cones of an intersection do not meet at a trial point.
  double MODEL_X[kMaxIntersections] = {};
  double MODEL_Y[kMaxIntersections] = {};
  // Intersections whose model cones met at the last evaluation of the objective.
  int MODEL_CROSSINGS = 0;
};

struct SolverWork {
  // Control part, set from the caller's arrays.
  int MODE = 0;
  int STRATEGY = 0;
  int REPORT_LEVEL = 0;
  int NFIX = 0;
  int SENS_OPTION = 0;
  std::array<int, kMaxListed> FIX_LIST{};
  std::array<int, kMaxListed> BOUNDS_RAW{};  // the caller's bounds in units of 1e-4, for the report
  std::array<double, kMaxListed> BOUND{};
  Mat6 TMATRIX{};  // the strain transform of SolveMode 1 (TRANSF, column after column there)
  Mat3 IDENTITY{};
  std::array<double, kMaxParameters> PARVAL{};
  // Threads the line objective spreads its patterns over during a fit; 0 chooses from the work
  // of an evaluation and the processors available (ObjectiveThreads, line_objective.h).
  // Results are the same bit for bit for every value.
  int OBJECTIVE_THREADS = 0;
  std::array<double, kMaxParameters> PARERR{};

  // Data part, filled by the data-file reader.
  Mat3 BASIS{};  // rows a, b, c (Angstrom)
  Mat3 RECIP{};  // inverse of BASIS: columns are the reciprocal vectors
  double LENGTH_SCALE = 0;
  int NELEM = 0;
  std::array<int, kMaxElements> ELEM_Z{};
  std::array<int, kMaxElements> ELEM_NATOMS{};
  Mat6 STIFF{};  // stiffness / C11; the compliance in plane-stress mode
  double PIXEL_SIZE = 0;
  std::string DATA_PATH;
  int NPAT = 0;
  std::array<PatternData, kMaxPatterns> pat{};

  // Metric of the reciprocal basis and its inverse, for the model intersections.
  Mat3 METRIC{};
  Mat3 METRIC_INV{};
  double METRIC_DET = 0;

  // The pattern being evaluated by the model intersections.
  Mat3 CUR_ORIENT{};
  double CUR_WAVELEN = 0;

  // The open report (null at report level 0). The intersection objective writes its trace here.
  fio::RecordWriter* report = nullptr;

  bool IsFixed(int number) const {
    for (int i = 0; i < NFIX; ++i)
      if (FIX_LIST[i] == number) return true;
    return false;
  }
};

// Symmetric matrix of six tensor components 11, 22, 33, 23, 13, 12 (la::SymmetricFromSix).
inline Mat3 SymFromSix(const double* s) { return la::SymmetricFromSix(s); }

}  // namespace mirvo::solver
