// Test volumes of the indexing program: the grid of trial reciprocal cell volumes, the folding,
// Rayleigh and Scargle periodograms over it, and the peak search that picks the test volumes.
//
// The absolute determinant d_t of every triple t of reflections is an integer multiple of the
// primitive reciprocal cell volume v; a periodogram measures, per grid point v_m, how close all
// ratios d_t / v_m come to integers. Grid index m runs 0 ... GridCount; the direct volumes
// 1 / v_m fall in equal steps from Vmax. Phases are fractions of a period unless named "deg".
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "indexer/indexing_run.h"
#include "indexer/nufft.h"

namespace tessal {

// The absolute determinants of all triples i < j < k of the first n reflections, in
// lexicographic order, computed through the cross product of the first two rows.
void TRIPLE_VOLUMES(const std::vector<Vec3>& g, int n, std::vector<double>& d);
double MAX_TRIPLE_VOLUME(const IndexingRun& run);

void SET_TEST_VOLUMES(IndexingRun& run);
// Fills TestVolumes, or writes the periodogram file and throws StopRun{0}.
void COMPUTE_PERIODOGRAM(IndexingRun& run, const std::string& name);
void SORT_TEST_VOLUMES(IndexingRun& run);

// The periodograms over run.VolumeGrid; each fills P (GridCount + 1 values) and writes its table
// into the log when it is open. The Rayleigh and Scargle periodograms take their sums from the
// NUFFT with the run's workspace (run.nufft) when there is one.
void FOLDING_PERIODOGRAM(IndexingRun& run, GridValues& P);
void RAYLEIGH_PERIODOGRAM(IndexingRun& run, GridValues& P);
void SCARGLE_PERIODOGRAM(IndexingRun& run, GridValues& P);

// The raw sums of PeriodogramSums (indexer/nufft.h) over the stored determinants d, in one pass
// with a running rotation of exp(2 pi i d / v_m) along the grid (the phase is linear in m). The
// grid is cut into tiles that are summed independently on up to `threads` threads (0: as many as
// the work and the processors of the affinity mask allow); the sums are the same bits for every
// thread count. This is the direct path, T (G + 1) turns; the periodograms take the NUFFT path
// (NUFFT_SUMS) instead where its cost estimate is lower.
void PERIODOGRAM_SUMS(const std::vector<double>& d, std::span<const double> grid, double D, double q, bool doubleAngle,
                      PeriodogramSums& sums, int threads = 0);

// Scargle value and tau (fraction of a period) from the four sums of one grid point.
double SCARGLE_VALUE(double S, double C, double S2, double C2, double T, double* tau);

// For lattice data every periodogram is periodic in the direct volume with the period of the
// true cell, so its peaks at multiples k V of the cell are as high as the one at V, and with
// nearly exact vectors the peak search may keep only multiples, at which the basis search can
// find nothing. For every peak this adds the smallest sub-multiple volume V_p / k (grid point
// of the local maximum within the peak half width) whose periodogram value is still at least
// kFundamentalRatio of the peak's, unless a test volume already lies within the scanned band.
// Before those it adds the cell volume found from the spacing of the peaks and checked off the
// grid (FUNDAMENTAL_FROM_PEAKS, fundamental_volume.h), which may lie below the grid's range.
inline constexpr double kFundamentalRatio = 0.9;
// Triples sampled for the direct check of a cell volume below or between the grid's peaks.
inline constexpr std::size_t kFundamentalSample = 1 << 17;
void ADD_FUNDAMENTAL_VOLUMES(IndexingRun& run, const GridValues& P, const std::vector<int>& peaks);

// Number of fragments of the peak search for a grid of G + 1 points.
int PEAK_FRAGMENTS(int G);

// Whether a lattice shows in a Rayleigh periodogram P of T triples at its peaks (grid indices),
// w the peak half width 3E + 3. A peak stands out when it is at least kPeakContrast times the
// median B of P over the grid points 4w to 24w away on either side, and exceeds B by
// kPeakSignificance standard deviations of the values random phases give there,
// sqrt(1 + 2 T B) / T. Random phases give P T near 1, their largest peaks over millions of grid
// points about 15 (7 to 11 deviations); the periodogram of vectors without a lattice also rises
// smoothly towards the smallest volumes, where the distribution of the determinants near 0
// makes the phases agree, but without the contrast. A lattice puts sharp peaks at its cell
// volume and its multiples: from 100 vectors on, with noise or a tenth of alien vectors, they
// stand thousands of deviations out (about 40 for a lattice of only a tenth of the vectors).
// A periodogram with fewer triples cannot tell a small lattice from noise (the peaks of 8 exact
// vectors stand only 2.5 times above their surroundings); its search costs little, so the
// verdict is made from kLatticeVerdictReflections reflections on. Random vectors of nearly equal
// lengths are a limit: the upper edge of their determinants' distribution gives periodogram
// peaks of its own, which stand out: such inputs pass the verdict and are searched at their test
// volumes.
inline constexpr double kPeakContrast = 4.0;
inline constexpr double kPeakSignificance = 20.0;
inline constexpr int kLatticeVerdictReflections = 100;
bool PEAK_STANDS_OUT(const GridValues& P, int p, double T, int w);
bool LATTICE_SHOWS(const GridValues& P, const std::vector<int>& peaks, double T, int w);

}  // namespace tessal
