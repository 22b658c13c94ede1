// Objective function of the intersection strategies: the distances between the measured line
// intersections of each pattern against the distances between the same intersections as the
// strained crystal places them.
//
// Strategy 0 compares the distances directly; strategies 1 and 2 first scale the measured
// distances of each pattern by one ratio (model over measured distance of the pair with the
// largest model distance, or of the sums), so a common scale of the pattern drops out. Every
// evaluation first re-measures the intersections with the trial pattern centre and camera
// length, moving each to the crossing of the re-fitted cones nearest to where it was: the value
// therefore depends on the points evaluated before, not only on X.
//
// Two rules of the value that the fitted values and errors of these strategies follow:
// - Strategies 1 and 2 measure with the file's camera length, so their camera-length
//   parameters (3p + 6) do not influence the value; they are defined and varied all the same,
//   and their errors mean nothing (the drivers leave them out of the check for parameters the
//   objective does not change with, minimiser_drivers.cpp).
// - The value is built from detector distances divided by a reciprocal-lattice length scale,
//   so it scales with the square of the detector length unit (with the minimiser's UP = 1 the
//   reported errors scale inversely with that unit).
//
// Parameter vector X as in line_objective.h (66 doubles, X[n - 1] parameter n); only 1..3N+6
// are read. Positions are relative to the pattern centre in the detector length unit.
#pragma once

#include "solver/working_data.h"

namespace mirvo::solver {

// Metric of the reciprocal basis, its inverse and determinant, into METRIC, METRIC_INV and
// METRIC_DET; a singular metric is a SolverFailure whose message is the data reader's for a
// coplanar basis ("Determinant in SUBROUTINE INVMAT = 0. Vectors of the crystal basis are
// coplanar.").
void PrepareMetric(SolverWork& w);

// 1000 S / (D LENGTH_SCALE^2), D the number of ordered pairs of intersections. Moves INT_X and
// INT_Y (and the last good model positions), counts the model crossings found per pattern
// (MODEL_CROSSINGS); at report level 3 and above appends its trace to the report.
double FCN_INTERSECTIONS(SolverWork& w, const double* X);

// The same on at most maxThreads threads of the worker pool (1: serial, in the calling thread;
// 0: as FCN_INTERSECTIONS chooses, from the pairs and the processors of the calling thread's
// affinity mask). The value and the moved intersections do not depend on it.
double FCN_INTERSECTIONS(SolverWork& w, const double* X, int maxThreads);

// Re-fits the cone axes of pattern p's lines with the pattern centre (pcx, pcy) and camera
// length cl, and moves every intersection to the nearer crossing of its two lines. An
// intersection whose cones no longer give a crossing keeps its position.
void UPDATE_MEASURED_INTERSECTIONS(SolverWork& w, int p, double pcx, double pcy, double cl);

// The crossing of the cones a and b, projected with camera length cl, nearer to P (a tie goes
// to the second solution). Returns false, leaving result alone, when the cones do not meet.
bool NEAREST_INTERSECTION(const Vec3& a, const Vec3& b, double cl, const double P[2], double result[2]);

// The model crossing of the lines h1 and h2 (Miller indices) nearer to P, for the strain
// inverse Finv and camera length cl, with CUR_ORIENT and CUR_WAVELEN of the pattern. Returns
// false, leaving result alone, when the strained cones have no common ray.
bool MODEL_INTERSECTION(const SolverWork& w, const double P[2], const Vec3& h1, const Vec3& h2, const Mat3& Finv,
                        double cl, double result[2]);

}  // namespace mirvo::solver
