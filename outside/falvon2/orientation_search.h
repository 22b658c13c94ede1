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
//
// Memory grows linearly with the number of directions (no table of every representative against
// every direction: step 2 takes the cosines afresh for each line pair), and the work of steps 1 to
// 4 is counted and bounded (kSearchWork): the number of orientations step 2 tries grows with the
// square of the number of families and, through the angle window, with p1 (at p1 = 90° every
// direction is in it), so that a long family list or a wide tolerance would otherwise search for
// minutes.
#pragma once

#include "outside/falvon2/orientation_job.h"

#include <functional>
#include <stdexcept>

namespace mirvo::outside {

// A job whose search needs more work than kSearchWork: refused, before the search when its line
// pairs alone would need more, otherwise once the work done passes it. what() says how far the
// search came and what to change.
class SearchWorkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The work a search may do, so that every job ends within 10 s and 1 GB on one core. Counted in
// units of about a nanosecond of one core of the machine where it was measured
// (bench/falvon2_bench; on that machine shared with a dozen other jobs a unit took 0.9 to 1.5 ns
// of processor time, the most with the 48,000 directions of 999 cubic families): a line pair
// takes the cosine of every reflection direction to every family's representative (4 units a
// direction), and each orientation tried, each axis it turns (twice as much in a grid of
// directions too large for the caches) and each direction the turned axis is compared with cost
// more (orientation_search.cpp). The count depends on the job alone, so a
// job is searched or refused alike on any machine. The hardest jobs of the main program with the
// 40 families of Brisolt_2 (a cubic crystal, 32 lines of which 16 foreign, p1 = p2 = 10°,
// strategy 4) take 4.1e9 units, about 4 s; 999 families of a cubic crystal at p1 = 3°, or 40 at
// p1 = p2 = 90° with strategy 4, need far more and are refused.
inline constexpr double kSearchWork = 5e9;

// Told how far the search has come: Done of the Total line pairs of step 1 searched; once with
// Done 0 before the first, then after each pair (a search that stops early ends below Total). A
// job of fewer than three axes has no search and no progress.
using SearchProgress = std::function<void(int Done, int Total)>;

// Throws SearchWorkError for a job whose search needs more than WorkLimit (see kSearchWork), and
// for more families or lines than the job reader takes (kMaxFamilies, kMaxLines).
OrientationResult SearchOrientation(const OrientationJob& Job, const SearchProgress& Progress = {},
                                    double WorkLimit = kSearchWork);

// The angle in degrees between G·u and the nearest of ±(every symmetry mate of every family
// direction), for each axis of the job: how well an orientation indexes the axes.
std::vector<double> AxisDeviations(const OrientationJob& Job, const la::Mat3& G);

}  // namespace mirvo::outside
