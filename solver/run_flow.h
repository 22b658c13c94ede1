// One run of the strain solver: the order of its steps, from the caller's arrays to the
// results, with the minimiser passed in (the export uses the real one, tests a recording one).
//
// Conventions as in strain_solver.h (the arrays) and working_data.h (the working data). Files
// are read and written in the current folder.
#pragma once

#include "solver/working_data.h"

#include <string>

namespace minuit {
class Minimiser;
}

namespace mirvo::solver {

struct RunStatus {
  int code = 0;         // kStrainSolverOk, kStrainSolverWarning or kStrainSolverFailed
  std::string message;  // one line; empty on success
};

// Never throws: every failure becomes a status with its message, written at the end of the
// report when a report is being written; the caller's arrays are then left as they were. Every
// call first deletes the report and the scan file of an earlier call, at every report level.
RunStatus RunStrainSolver(SolverWork& w, minuit::Minimiser& minimiser, double* CTRL, const int* FIXED,
                          const int* BOUNDS, const double* TRANSF, double* VALUES, double* ERRORS);

}  // namespace mirvo::solver
