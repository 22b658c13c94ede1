// Forward DFTs of power-of-two sizes on interleaved complex data by FFTW, for the periodograms'
// non-uniform FFT: the plans and twiddle tables of each size are made once and kept as long as
// the FftPlans object (one per indexing run, in its NUFFT workspace).
//
// X_k = sum_j x_j exp(-2 pi i j k / n), in place, unnormalised. Up to 2^kDirectLog2 points one
// FFTW plan does the whole transform on the calling thread. Larger sizes are done in four
// steps on a matrix of R = 2^floor(log2 n / 2) rows and C = n / R columns, x_j at
// x[j1 C + j2] for j = j1 C + j2: the columns transformed in blocks of kBlock (copied out and
// back), each entry (k1, j2) turned by exp(-2 pi i j2 k1 / n) on the way back, then the rows
// transformed in blocks of kBlock, which leaves X_{k1 + R k2} at x[k1 C + k2]. Every block is a
// single-threaded FFTW plan executed on its own data, so the blocks can run on any number of
// threads and the values do not depend on that number (a plan threaded by FFTW itself would
// not promise that).
//
// Planning: FFTW_ESTIMATE. Measured here, FFTW_MEASURE takes seconds to plan each size against
// runs of 0.1 to 1 s, and its plans of the block sizes are not faster enough to pay for that
// (bench/indexer_bench.cpp, BM_FftPlanning); estimated plans also choose the same algorithm on
// every run, so a run's results never depend on timings.
#pragma once

#include <complex>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace tessal {

using Complex = std::complex<double>;

// Where FftPlans::Forward leaves X_k: X_{k1 + rows k2} at k1 cols + k2; for the sizes done
// in one plan rows = 1 (the natural order).
struct FftLayout {
  std::size_t n = 1, rows = 1, cols = 1;
  std::size_t Index(std::size_t k) const { return (k % rows) * cols + k / rows; }
};

// exp(-2 pi i e / n) for 0 <= e < n = 2^log2n from two tables of about sqrt(n) entries:
// e = hi 2^b + lo, the product of the turns of hi 2^b and of lo (one rounding more than a
// table of all n turns).
class TurnTable {
 public:
  explicit TurnTable(int log2n);
  void At(std::size_t e, double& wr, double& wi) const {
    const double ar = hr_[e >> b_], ai = hi_[e >> b_], br = lr_[e & mask_], bi = li_[e & mask_];
    wr = ar * br - ai * bi;
    wi = ar * bi + ai * br;
  }

 private:
  int b_;
  std::size_t mask_;
  std::vector<double> hr_, hi_, lr_, li_;
};

// Receives transformed rows first ... first + count - 1 (row b at rows + b cols, holding
// X_{(first + b) + R k2} at its element k2) in place of their being left in the array. Called
// from several threads at once, for different rows.
using FftRowSink = std::function<void(std::size_t first, std::size_t count, const Complex* rows)>;

class FftPlans {
 public:
  static constexpr int kMaxLog2 = 25;
  static constexpr int kDirectLog2 = 16;    // one plan up to 2^16 points, four steps above
  static constexpr std::size_t kBlock = 8;  // columns and rows per block of the four steps

  // How the plans are made: FFTW_ESTIMATE, or FFTW_MEASURE (for the benchmarks only).
  enum class Planning { Estimate, Measure };

  explicit FftPlans(Planning planning = Planning::Estimate);
  ~FftPlans();
  FftPlans(const FftPlans&) = delete;
  FftPlans& operator=(const FftPlans&) = delete;

  // The transform of the n = 2^log2n values at x (0 <= log2n <= kMaxLog2, otherwise
  // std::invalid_argument; x aligned to 64 bytes, otherwise std::invalid_argument). Four-step
  // blocks run on up to `threads` participants of the worker pool. With a sink, the rows of a
  // four-step transform go to it and the array is left in between; a one-plan transform is
  // left in x and handed to the sink as one row.
  FftLayout Forward(Complex* x, int log2n, int threads = 1, const FftRowSink* sink = nullptr);

  // The layout Forward gives for size 2^log2n.
  static FftLayout LayoutOf(int log2n);

  // The turns of size 2^log2n (0 <= log2n <= kMaxLog2), made at the first call and kept.
  const TurnTable& Turns(int log2n);

  // Makes the plans, tables and scratch of size 2^log2n for up to `threads` participants now
  // (otherwise at its first transform), so that a run allocates them once at its largest size.
  void Prepare(int log2n, int threads);

 private:
  struct Size;
  Size& SizeOf(int log2n);
  Complex* Scratch(int participant, std::size_t cells);

  Planning planning_;
  std::vector<std::unique_ptr<Size>> sizes_;       // by log2n
  std::vector<std::unique_ptr<TurnTable>> turns_;  // by log2n
  // One column block of the largest four-step size per participant (fftw_malloc'ed).
  std::vector<Complex*> scratch_;
  std::size_t scratch_cells_ = 0;
};

}  // namespace tessal
