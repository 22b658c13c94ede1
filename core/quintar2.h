// The reflection-list library Quintar_2 as the core calls it: writes "List.HKL" for a crystal.
// The core declares the entry; our stand-in (outside/quintar2/) implements it.
//
// Create_Quintar_2 takes the crystal by reference in the caller's layout, every array with its
// first index varying fastest (1-based indices below):
//   basis           9 floats, element (i, j) = Cartesian component j of lattice vector i (Å),
//                   at (i−1) + 3·(j−1): a_x, b_x, c_x, a_y, …
//   elementCount    1 … 16
//   atomCount       16 ints, atoms of each element (1 … 128 for the defined elements)
//   elementNumbers  16 ints, 1-based records of the table "f0_WaasKirf.dat" in the current folder
//   atomXYZ         16 × 128 × 3 floats, fractional, (e, a, k) at (e−1) + 16·(a−1) + 2048·(k−1)
//   occupancy       16 × 128 floats, (e, a) at (e−1) + 16·(a−1)
//   maxMillerIndex  at least 1: every |h|, |k|, |l| up to it is considered
//   option          must be 1 (kinematic structure factors)
//   minIntensityRatio  entries with I/Imax below it are left out
//   wavelength      Å
// Only elements 1 … elementCount and their atoms 1 … atomCount are used; the other slots are
// ignored whatever they hold.
//
// The list: kinematic structure factors F(hkl) = Σ occupancy·f0(s)·exp(2πi(hx + ky + lz)) with
// s = |g|/2 = sin θ/λ and f0 from the Waasmaier–Kirfel coefficients (f0 = c + Σ a_i·exp(−b_i·s²));
// intensity I = |F|². One entry per Friedel pair (its first non-zero index positive), without
// (0 0 0), without reflections that give no cone (λ|g|/2 ≥ 1), without kinematically extinct ones
// (I below 1e−10·Imax) and without those below minIntensityRatio·Imax. Entries are sorted by
// intensity, strongest first; intensities equal to nine significant digits (symmetry-equivalent
// reflections) are ordered by |g| ascending, then by h, k, l descending.
//
// File layout (CR LF, no comma anywhere, every line ends in text, as the list's readers need):
//   Kinematic reflection list (Quintar_2)
//   <N> reflections with I/Imax >= <ratio>
//       h    k    l        d/A      I/Imax
//   <h> <k> <l>  <d-spacing in Å>  <I/Imax>        (N lines)
// It is written whole through the one writer of whole files (common/atomic_file.h), so a failed
// call never leaves a partial list. The table is read by its one reader (common/scattering_table.h).
//
// Returns 0 on success. Otherwise no list is written and Quintar2_LastError() says why; the
// status is kQuintar2ListTooLong when the list is longer than it can be (more than
// kQuintar2MaxWithinReach reflections within reach, or more than kQuintar2MaxEntries entries),
// and 1 for every other cause: an unusable crystal (lattice vectors coplanar or not finite,
// counts out of range, a coordinate or occupancy that is not finite, a wavelength that is not
// positive), a table that is missing, short or damaged, an element number without a record, an
// empty list, or a list that cannot be written.
#pragma once

#include <cstdint>

// The capacities of the list: the entries it holds, and the reflections within reach it weighs
// (every Friedel-unique (h k l) with indices up to 40: no call costs more than one over all indices
// up to 40, whatever its crystal and wavelength). The search for them looks at no more (h, k)
// rows and (h k l) than the whole cube of indices up to 40 holds; a crystal whose search would
// look at more counts as one with more reflections within reach than the list weighs. Every
// crystal whose reflections fit is searched far below that bound; only lattices of absurd shape
// (rows of 1e30 Å beside rows of 4 Å) can reach it with fewer reflections.
inline constexpr int kQuintar2MaxEntries = 4096;
inline constexpr int kQuintar2MaxWithinReach = (81 * 81 * 81 - 1) / 2;
// The status of Create_Quintar_2 for a list beyond those capacities.
inline constexpr int kQuintar2ListTooLong = 2;

extern "C" {

int Create_Quintar_2(const float* basis, const std::int32_t* elementCount, const std::int32_t* atomCount,
                     const std::int32_t* elementNumbers, const float* atomXYZ, const float* occupancy,
                     const std::int32_t* maxMillerIndex, const std::int32_t* option, const float* minIntensityRatio,
                     const float* wavelength);

// Measures, without writing anything, the list Create_Quintar_2 would write for the same ten
// arguments: *withinReach the reflections within reach (kQuintar2MaxWithinReach + 1 when there
// are more, or when the search for them would pass its bound; *entries is then not weighed and
// is 0), *entries the entries it would list (0 when no reflection forms a cone), *largestIndex
// the largest Miller index up to maxMillerIndex whose reflections within reach fit
// kQuintar2MaxWithinReach (0 when none does). Returns 0 when measured; otherwise, with the reason
// in Quintar2_LastError(), the crystal or the table is unusable as Create_Quintar_2 would find it.
int Quintar2_MeasureList(const float* basis, const std::int32_t* elementCount, const std::int32_t* atomCount,
                         const std::int32_t* elementNumbers, const float* atomXYZ, const float* occupancy,
                         const std::int32_t* maxMillerIndex, const std::int32_t* option, const float* minIntensityRatio,
                         const float* wavelength, std::int32_t* withinReach, std::int32_t* entries,
                         std::int32_t* largestIndex);

// The reason of the last failure of Create_Quintar_2 or Quintar2_MeasureList, empty after a
// success.
const char* Quintar2_LastError();
}
