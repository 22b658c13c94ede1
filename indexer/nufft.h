// The periodograms' sums by a type-1 non-uniform FFT: the sums of exp(2 pi i d_t / v_m) over
// all triples t at every grid point m in O(T + G log G) instead of T (G + 1) turns.
//
// On the volume grid 1 / v_m = 1 / v_0 - m q / D, so
//   sum_t exp(2 pi i d_t / v_m) = sum_t a_t exp(-2 pi i m x_t),  a_t = exp(2 pi i d_t / v_0),
// with the non-uniform points x_t = q d_t / D in [0, q]: a type-1 NUFFT onto the modes
// m = 0 ... G. The double-angle sums (4 pi d / v) are the same with a_t^2 and 2 x_t. The points
// are spread onto an oversampled periodic grid with a Gaussian (fast Gaussian gridding,
// Greengard & Lee, SIAM Review 46 (2004) 443; our own, as no non-uniform FFT library is
// packaged here), transformed by FFTW (indexer/fft_plans.h) and divided by the Gaussian's
// Fourier transform. Phases are in periods (fractions of a turn) unless named otherwise; the
// fine grids are interleaved complex arrays.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "indexer/grid_memory.h"
#include "indexer/lattice_arithmetic.h"

namespace tessal {

// The raw sums over the triples at every grid point: S = sum sin, C = sum cos of 2 pi d / v_m,
// and for the double angle S2, C2 at 4 pi d / v_m (empty when not asked for).
struct PeriodogramSums {
  GridValues S, C, S2, C2;
  double T = 0;  // number of triples (at least 1 in divisions)
};

// The absolute determinants of a fixed set of triples, visited in one fixed order. Visit may be
// called from several threads at once.
class TripleSet {
 public:
  virtual ~TripleSet() = default;
  virtual std::size_t Count() const = 0;
  // Calls visit(d, k) with consecutive runs of k determinants until all are visited.
  virtual void Visit(const std::function<void(const double*, std::size_t)>& visit) const = 0;
};

// All triples i < j < k of the first n reflections, in lexicographic order, |det| computed as
// in TRIPLE_VOLUMES (cross product of the first two, dot with the third); nothing is stored.
class ReflectionTriples : public TripleSet {
 public:
  ReflectionTriples(const std::vector<Vec3>& g, int n) : g_(g), n_(n < 3 ? 0 : n) {}
  std::size_t Count() const override;
  void Visit(const std::function<void(const double*, std::size_t)>& visit) const override;

 private:
  const std::vector<Vec3>& g_;
  int n_;
};

// A stored list of determinants.
class ListedTriples : public TripleSet {
 public:
  explicit ListedTriples(const std::vector<double>& d) : d_(d) {}
  std::size_t Count() const override { return d_.size(); }
  void Visit(const std::function<void(const double*, std::size_t)>& visit) const override;

 private:
  const std::vector<double>& d_;
};

// What NUFFT_SUMS leaves in PeriodogramSums: the sums, or (single angle only) in S the
// Rayleigh values (S^2 + C^2) / T^2, the same bits as computed from the sums, and C empty.
enum class SumsOutput { Sums, Rayleigh };

// The memory and the FFT plans of NUFFT_SUMS, kept from one call to the next: one per indexing
// run, so that each buffer (fine grids, residue buffer, the Gaussian's factors, the FFT's
// scratch) is allocated once, at its largest size, and each plan is made once. Memory handed
// out fresh is zero and is not cleared again; a grid used by an earlier call is cleared where
// that call wrote. Not for two calls at once.
class NufftWorkspace {
 public:
  NufftWorkspace();
  ~NufftWorkspace();
  NufftWorkspace(const NufftWorkspace&) = delete;
  NufftWorkspace& operator=(const NufftWorkspace&) = delete;
  // Allocates now what calls for M grid points with the given q need, for the single angle
  // and, with doubleAngle, the double angle too; `threads` as for NUFFT_SUMS.
  void Reserve(std::size_t M, double q, bool doubleAngle, int threads = 0);
  // Bytes allocated so far (for the benchmarks).
  std::size_t Bytes() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The sums of PeriodogramSums on the M <= 2^24 grid points 1 / v_m = 1 / v0 - m q / D (D > 0,
// the largest determinant) by the NUFFT (std::invalid_argument for larger M, or for the
// Rayleigh values with the double angle). The absolute error of every sum stays below about
// 1e-11 T (measured: 2e-12 T), plus what the rounding of the phases d / v themselves brings
// (about 1e-16 of the phase in periods). Spreading runs on up to `threads` threads (0: as the
// work and the processors allow), each owning a fixed slice of the oversampled grid; the
// triples are sorted into fixed bins of the grid and each cell takes its additions in an order
// set by the triples alone. The FFTs run on up to `threads` threads (0: one per processor of
// the affinity mask) in blocks of fixed single-threaded plans. So the sums are the same bits
// for every thread count.
// Memory: the oversampled grid has n = 2^ceil(log2 2M) cells, of which the points x = q d / D
// in [0, q] (double angle: [0, 2q]) reach about q n; where that support fits into n / L cells
// (L = NUFFT_RESIDUE_SPLIT, 2, 4 or 8), only the support is stored and the outputs are
// transformed residue by residue in one buffer of n / L cells, else the whole grid is (n
// complex cells per angle). A D below the largest determinant costs a second spreading onto
// whole grids. Without a workspace the call takes one of its own.
void NUFFT_SUMS(const TripleSet& triples, double v0, double D, double q, std::size_t M, bool doubleAngle,
                PeriodogramSums& sums, int threads = 0, SumsOutput output = SumsOutput::Sums,
                NufftWorkspace* workspace = nullptr);

// The number L of residue classes k mod L into which NUFFT_SUMS splits the outputs of the
// oversampled grid for M grid points and points in [0, extent] (extent = q, or 2q for the
// double angle): the largest power of two up to 8 whose n / L cells hold the support with the
// kernel's reach on either side; 1 (the whole grid, one FFT of n points) when none does.
int NUFFT_RESIDUE_SPLIT(std::size_t M, double extent);

// Estimated CPU seconds of the direct running rotation and of the NUFFT for T triples on M
// grid points (measured on the development machine with FFTW; only their ratio matters).
double DIRECT_SUMS_COST(double T, double M, bool doubleAngle);
double NUFFT_SUMS_COST(double T, double M, bool doubleAngle);

}  // namespace tessal
