// The exports of the solver library libMirvoCalc.so, loaded by file name and called in-process.
//
// StrainSolver(CTRL, FIXED, BOUNDS, TRANSF, VALUES, ERRORS): six caller-owned arrays, indices
// 1-based in their documentation below and 0-based in C:
//   CTRL    10 doubles, in: (1) SolveMode 0..2, (2) FitStrategy 0..5, (3) report level,
//           (4) number of fixed parameters 0..36, (5) sensitivity option (1 scans only, 2 fit
//           then scans, else fit only), each rounded half away from zero; out in plane-stress
//           mode: (1..6) the fitted stress over C11 (11, 22, 33, 23, 13, 12, specimen frame).
//   FIXED   36 ints, in: parameter numbers to hold fixed (the first NFIX are read), each one
//           of the fit's own: 1..3N + 6 for strategies 0..2, 1..6N + 6 for 3..5 (N patterns).
//   BOUNDS  36 ints, in: bound of parameter i in units of 1e-4, 0 or more.
//   TRANSF  36 doubles, in: 6 x 6 strain transform, column after column (applied in SolveMode
//           1, where the columns of the free tensor parameters must be linearly independent;
//           finite numbers in every mode).
//   VALUES  66 doubles, out: the fitted parameters by number.
//   ERRORS  66 doubles, out: their errors.
// It reads "MirvoCalc.dat" and writes "MirvoCalc.rep" (report level 1..4) and
// "Sensitivity.res" (scans) in the current folder, after deleting both files of an earlier call
// (at every report level). One call at a time: not re-entrant.
//
// What a failed call (kStrainSolverFailed) leaves: the caller's arrays as they were, and no
// "Sensitivity.res" (scans are written to a temporary file beside it and deleted with the name
// when the call fails after them). The report, at report level 1..4, is the failed call's only
// log and is kept: it ends with the message. A report the file system refuses to hold whole (a
// full disk) is never cut inside a record: it keeps the whole records that fit, less as many of
// the last ones as the message needs room for, and ends with the message; where not even the
// message fits, it ends with its last whole record.
//
// StrainSolverStatus(message, size): the status of the last StrainSolver call (a code below),
// and its one-line message (empty on success) copied into message, at most size - 1 characters
// and a terminating zero. message may be null when size is 0.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kStrainSolverOk = 0,  // the results are in the arrays (or the scans in "Sensitivity.res")
  // results returned, but a MIGRAD or IMPROVE did not converge, free parameters ended at their
  // limits, or indexed lines were left out of the fit (too few points, points that determine no
  // cone, lying on one straight line of the picture, or a reflection without a cone at the
  // pattern's wavelength); the message names them
  kStrainSolverWarning = 1,
  // nothing returned (see above); also a fit that fitted nothing (every parameter fixed, an
  // objective that does not depend on its free parameters or jumps at the smallest step along
  // them, a strain transform whose free columns are linearly dependent) and a parameter
  // definition or command the minimiser refused
  kStrainSolverFailed = 2,
};

void StrainSolver(double* CTRL, const int* FIXED, const int* BOUNDS, const double* TRANSF, double* VALUES,
                  double* ERRORS);
int StrainSolverStatus(char* message, int size);

typedef void (*StrainSolverFunction)(double*, const int*, const int*, const double*, double*, double*);
typedef int (*StrainSolverStatusFunction)(char*, int);

#ifdef __cplusplus
}

// The fit's parameter numbers, shared by the library, the fit dialogs, the driver and the results
// window: the one place they are computed. Numbers are 1-based, as FIXED, BOUNDS (the bound of
// parameter n), VALUES and ERRORS and the minimiser count them; an array indexed from 0 holds
// parameter n at Slot(n) = n - 1. Patterns are numbered p = 1..N in the order of the data file's
// pattern blocks (the order of the saved-pattern collection), N = 1..10.
//   1 .. 6                  the tensor components 11, 22, 33, 23, 13, 12 (strain, or stress over
//                           C11 in plane-stress mode)
//   CentreX(p), CentreY(p)  3p + 4, 3p + 5: pattern p's pattern-centre shift along x and y, in
//                           units of its camera length
//   CameraLength(p)         3p + 6: pattern p's relative camera-length change
//   Rotation(N, p, k)       3N + 3p + 3 + k: rotation parameter k = 1, 2, 3 of pattern p (fitted by
//                           the line strategies, estimated after the intersection strategies)
// The intersection strategies define the first GeometryParameters(N) = 3N + 6 (36 at most: the
// size of FIXED and BOUNDS), the line strategies LineParameters(N) = 6N + 6 (66 at most: the size
// of VALUES and ERRORS); the scans and the report's limits and results cover the first 3N + 6.
namespace mirvo::fit {

inline constexpr int kTensorParameters = 6;
inline constexpr int kMaxPatterns = 10;

constexpr int CentreX(int p) { return 3 * p + 4; }
constexpr int CentreY(int p) { return 3 * p + 5; }
constexpr int CameraLength(int p) { return 3 * p + 6; }
constexpr int Rotation(int N, int p, int k) { return 3 * N + 3 * p + 3 + k; }

constexpr int GeometryParameters(int N) { return 3 * N + 6; }
constexpr int LineParameters(int N) { return 6 * N + 6; }
// The parameters strategy s defines: strategies 0 to 2 (the intersection strategies, chosen by
// this one test) have no rotation parameters.
constexpr int ParametersOfStrategy(int s, int N) { return s <= 2 ? GeometryParameters(N) : LineParameters(N); }

// The 0-based index of parameter n in an array of parameters.
constexpr int Slot(int n) { return n - 1; }

inline constexpr int kMaxGeometryParameters = GeometryParameters(kMaxPatterns);  // 36
inline constexpr int kMaxParameters = LineParameters(kMaxPatterns);              // 66

// What parameter n of a fit of N patterns is: its kind, its pattern p (1-based; 0 for the tensor)
// and its component (1-based: the tensor component, 1 x, 2 y, 3 camera length, or the rotation
// parameter k). None for a number beyond the line strategies' 6N + 6 or below 1.
enum class ParameterKind { None, Tensor, CentreX, CentreY, CameraLength, Rotation };
struct ParameterMeaning {
  ParameterKind kind = ParameterKind::None;
  int pattern = 0;
  int component = 0;
};
constexpr ParameterMeaning MeaningOf(int n, int N) {
  if (n < 1 || n > LineParameters(N)) return {};
  if (n <= kTensorParameters) return {ParameterKind::Tensor, 0, n};
  if (n <= GeometryParameters(N)) {
    const int j = (n - CentreX(1)) % 3;  // 0 x, 1 y, 2 camera length
    const ParameterKind kinds[3] = {ParameterKind::CentreX, ParameterKind::CentreY, ParameterKind::CameraLength};
    return {kinds[j], (n - CentreX(1)) / 3 + 1, j + 1};
  }
  const int r = n - Rotation(N, 1, 1);
  return {ParameterKind::Rotation, r / 3 + 1, r % 3 + 1};
}

}  // namespace mirvo::fit
#endif
