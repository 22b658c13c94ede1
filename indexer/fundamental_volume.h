// The primitive cell volume behind a set of periodogram peaks, found from their spacing and
// checked off the grid.
//
// For lattice data every periodogram is periodic in the direct volume with the period V of the
// primitive cell, and with nearly exact vectors its highest grid points are large multiples
// k V. The automatic volume range starts at 1 / gmin^3, which lies above V for most cells that
// are not cubic (v = 1 / V exceeds gmin^3 as soon as the other two reciprocal axes are longer
// than the shortest one), so neither the grid nor its sub-multiples reach V. The differences
// between peaks are multiples of V as well; this module proposes Vr / round(Vr / gap) for the
// gaps to the strongest peak Vr and checks each proposal with the Rayleigh value computed
// directly at that volume. Volumes are direct (Angstrom^3); the phase of a triple with
// determinant d at direct volume U is d U periods.
#pragma once

#include <cstddef>
#include <vector>

#include "indexer/lattice_arithmetic.h"

namespace tessal {

// The absolute determinants of an evenly strided subset of the triples i < j < k of the first n
// vectors (every s-th in lexicographic order, s the smallest stride that keeps at most
// maxCount of them).
std::vector<double> SAMPLED_TRIPLE_VOLUMES(const std::vector<Vec3>& g, int n, std::size_t maxCount);

// (sum sin 2 pi d U)^2 + (sum cos 2 pi d U)^2 over T^2, for the determinants d at the direct
// volume U: 1 when every d U is an integer.
double RAYLEIGH_AT(const std::vector<double>& d, double U);

// The smallest cell volume U whose Rayleigh value is at least `ratio` of the strongest peak's,
// among the proposals from the gaps between peaks and the direct volumes in `bases`, and then
// among the sub-multiples U / j (j = 2 ... 8) of the first proposal that passes. Volumes below
// 1 / max d are never proposed (a primitive cell holds at least one lattice point in the largest
// triple's cell). Returns 0 when nothing passes. peakVolumes and peakValues run in parallel.
double FUNDAMENTAL_FROM_PEAKS(const std::vector<double>& d, const std::vector<double>& peakVolumes,
                              const std::vector<double>& peakValues, const std::vector<double>& bases, double ratio);

}  // namespace tessal
