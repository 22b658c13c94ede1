// The minimiser drivers of the strain solver: parameter definitions, the exact command sequence
// of the line strategies (two passes of MIGRAD and IMPROVE, limits narrowed between them) and of
// the intersection strategies (one pass), and the one-dimensional scans before or after a fit.
//
// Parameter numbers are 1-based as the minimiser's (minuit/minuit.h); names are 10 characters,
// blank-padded. The drivers read the working data and leave the fitted values and parabolic
// errors in PARVAL and PARERR (entries beyond the defined parameters 0).
#pragma once

#include "solver/working_data.h"

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

namespace minuit {
class Minimiser;
}

namespace mirvo::solver {

using ParameterNames = std::array<std::string, kMaxParameters>;

ParameterNames LineParameterNames(const SolverWork& w);
ParameterNames IntersectionParameterNames(const SolverWork& w);

// What a fit left for the caller to know besides the values, from the minimiser's read-back at
// the end of the fit.
struct FitOutcome {
  bool converged = true;  // every MIGRAD and IMPROVE ended converged
  std::string warning;    // the first command that did not, in words
  // Free parameters whose values ended at (within minuit::kAtLimitFraction of) a limit of the
  // last pass.
  std::vector<int> at_limit;
  // Free parameters the objective did not change with at the end (the intersection strategies'
  // camera-length parameters of strategies 1 and 2, which it never reads, left out).
  std::vector<int> flat;
  // The minimiser took no step from the start and found no minimum there (its last second-
  // derivative matrix was not positive definite).
  bool no_step = false;
};

// The line strategies. `printout` receives the minimiser's output (null: discarded); notes on
// commands that end without convergence go to w.report. A fit whose parameters are all fixed
// is a SolverFailure.
FitOutcome FIT_LINES(SolverWork& w, minuit::Minimiser& minimiser, std::ostream* printout);

// The intersection strategies. A parameter definition the minimiser refuses ends the call with
// "Unable to define parameters." when a report is written (at report level 0 the fit goes on
// without it, as the solver always has); so does a fit whose parameters are all fixed.
FitOutcome FIT_INTERSECTIONS(SolverWork& w, minuit::Minimiser& minimiser, std::ostream* printout);

}  // namespace mirvo::solver
