// What the solver derives from the fitted parameters: in plane-stress mode the stress over C11
// and the crystal strain averaged over the patterns, and after the intersection strategies one
// small orientation correction per pattern from the measured and model line crossings.
//
// Parameter numbers are 1-based (PARVAL[n - 1] is parameter n). The rotation values follow the
// exact path's convention (line_objective.h): R(q) with q = -(q1, q2, q3) / q0 of the nearest
// rotation that turns the measured crossing directions onto the model ones.
#pragma once

#include "solver/working_data.h"

namespace mirvo::solver {

// stress_out := PARVAL(1..6), the fitted stress over C11 in the specimen frame; PARVAL(1..6) :=
// the crystal strain averaged over the N patterns (STIFF holds the compliance).
void STRESS_RESULTS(SolverWork& w, double stress_out[6]);

// PARVAL(3N + 7 .. 6N + 6) := the rotation estimate of every pattern. The intersections are
// first measured again at the final fitted pattern centres and camera lengths, so the estimate
// does not depend on the point the minimiser or the scans evaluated last.
void ESTIMATE_ROTATIONS(SolverWork& w);

}  // namespace mirvo::solver
