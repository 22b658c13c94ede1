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
#endif
