// The orientation search of our stand-in of Falvon2: the orientation G (detector frame → crystal
// frame, v_crystal = G·v_detector, the Bunge matrix of core/crystal_math.h) that brings the most
// cone axes of a pattern onto reflection directions.
//
// Candidate directions are ±B·(h k l)/|B·(h k l)| (B = LatticeBasis⁻¹, columns a*, b*, c*) of every
// symmetry mate S·g of every listed family; the sign is free because the detector frame of the
// fitted cones is the microscope frame inverted (a cone of rays about g appears about −g), and
// because a Kossel line does not tell g from −g.
//
// The search:
//  1. Line pairs: pairs (i, j) of axes at 5° to 175° from each other, the best spread first
//     (|cos ∠| smallest), each line in only a few pairs so that a foreign axis spoils few of them.
//     Strategy 1 takes 10 pairs, 2 takes 20, 3 takes 40, 4 every pair.
//  2. Triads: axis i goes onto ±(one representative direction per family), which loses nothing as
//     the group acts transitively on a family; axis j onto every candidate c whose angle to it lies
//     within p1 of ∠(u_i, u_j). The two vector pairs give G by orthonormal triads.
//  3. Score: each axis counts 1 − (d/p2)² where d is the angle from G·u to the nearest candidate
//     direction (0 beyond p2); a candidate that cannot reach the few best any more is dropped early.
//  4. The best few distinct orientations (apart by more than p2 modulo symmetry) are refined: the
//     nearest rotation to Σ c_k·u_kᵀ over the matched axes, with outliers (beyond 2.5 times the
//     median deviation, at least 0.1°) left out, repeated until the match no longer changes.
//  5. The orientation that indexes most axes within p2 (then the smallest mean deviation) is the
//     result, when it indexes at least max(3, L/2) of the L axes; otherwise there is none.
// The results depend only on the job (no randomness); ties keep the first found.
#pragma once

#include "outside/falvon2/orientation_job.h"

#include <functional>

namespace mirvo::outside {

// Told how far the search has come: Done of the Total line pairs of step 1 searched; once with
// Done 0 before the first, then after each pair (a search that stops early ends below Total). A
// job of fewer than three axes has no search and no progress.
using SearchProgress = std::function<void(int Done, int Total)>;

OrientationResult SearchOrientation(const OrientationJob& Job, const SearchProgress& Progress = {});

// The angle in degrees between G·u and the nearest of ±(every symmetry mate of every family
// direction), for each axis of the job: how well an orientation indexes the axes.
std::vector<double> AxisDeviations(const OrientationJob& Job, const la::Mat3& G);

}  // namespace mirvo::outside
