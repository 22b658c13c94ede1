#include "indexer/nufft.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "common/linalg.h"
#include "common/processors.h"
#include "common/worker_pool.h"
#include "indexer/fft_plans.h"

namespace tessal {

namespace {

using mirvo::la::Cross;
using mirvo::la::kPi;
using mirvo::la::kTwoPi;
constexpr int kMaxThreads = 16;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Triple sets

std::size_t ReflectionTriples::Count() const {
  const std::size_t n = std::size_t(n_);
  return n < 3 ? 0 : n * (n - 1) * (n - 2) / 6;
}

void ReflectionTriples::Visit(const std::function<void(const double*, std::size_t)>& visit) const {
  std::vector<double> run(std::size_t(std::max(n_, 1)));
  for (int i = 0; i < n_ - 2; ++i)
    for (int j = i + 1; j < n_ - 1; ++j) {
      const Vec3 c = Cross(g_[i], g_[j]);
      std::size_t k = 0;
      for (int l = j + 1; l < n_; ++l) run[k++] = std::fabs(DOT(c, g_[l]));
      visit(run.data(), k);
    }
}

void ListedTriples::Visit(const std::function<void(const double*, std::size_t)>& visit) const {
  constexpr std::size_t kRun = 4096;
  for (std::size_t t = 0; t < d_.size(); t += kRun) visit(d_.data() + t, std::min(kRun, d_.size() - t));
}

// ---------------------------------------------------------------------------------------------
// NUFFT

namespace {

// Gaussian spreading with oversampling R = 2 over 2 kHalf cells: the kernel
// exp(-alpha (o - delta)^2) on the cells o = -11 ... 12 around the floor cell of a point at
// fraction delta of its cell, alpha = pi (R - 1/2) / (R kHalf); the first cell left out weighs
// exp(-alpha kHalf^2) = exp(-9 pi) = 5e-13.
constexpr int kHalf = 12;
constexpr int kWidth = 2 * kHalf;
constexpr int kPad = kHalf;  // cells of the periodic grid repeated at either end while spreading
constexpr double kAlpha = kPi * 1.5 / (2.0 * kHalf);

// Four doubles in vector lanes (GCC's vector extension: element-wise IEEE arithmetic, the same
// in the AVX2 and the default clone); loads and stores through memcpy need no alignment.
typedef double V4 __attribute__((vector_size(32)));
constexpr int kBlocks = kWidth / 4;

struct Kernel {
  V4 e3v[kBlocks];  // exp(-alpha o^2) for o = j - (kHalf - 1), j = 4 block + lane
  Kernel() {
    for (int j = 0; j < kWidth; ++j) {
      const double o = j - (kHalf - 1);
      e3v[j / 4][j % 4] = std::exp(-kAlpha * o * o);
    }
  }
  // v[j] = exp(-alpha (o - delta)^2) = exp(-alpha delta^2) exp(2 alpha delta)^o exp(-alpha o^2),
  // from e1 = exp(-alpha delta^2), e = exp(2 alpha delta) and ei = exp(-2 alpha delta), as six
  // blocks of four cells kept in registers: the powers e^o and ei^-o are products of few
  // factors, block after block.
  void Values(double e1, double e, double ei, V4* v) const {
    const double e2 = e * e, i2 = ei * ei;
    const double e4 = e2 * e2, i4 = i2 * i2;
    const V4 up = {e, e2, e2 * e, e4};       // o = 1 ... 4
    const V4 down = {i2 * ei, i2, ei, 1.0};  // o = -3 ... 0
    const V4 p1 = down * i4, p0 = p1 * i4;   // o = -7 ... -4, -11 ... -8
    const V4 p4 = up * e4, p5 = p4 * e4;     // o = 5 ... 8, 9 ... 12
    v[0] = (e1 * e3v[0]) * p0;
    v[1] = (e1 * e3v[1]) * p1;
    v[2] = (e1 * e3v[2]) * down;
    v[3] = (e1 * e3v[3]) * up;
    v[4] = (e1 * e3v[4]) * p4;
    v[5] = (e1 * e3v[5]) * p5;
  }
};

// The fractional part of m0 x for an integer m0 < 2^26, computed without a rounding at the
// size of m0 x: x = hi + lo with hi a multiple of 2^-26, so m0 hi is exact.
inline double FracProduct(double m0, double x) {
  constexpr double k26 = 67108864.0;
  const double hi = std::floor(x * k26) / k26;
  const double lo = x - hi;
  const double a = m0 * hi;
  const double b = m0 * lo;
  const double fa = a - std::floor(a);
  const double s = fa + b;
  return s - std::floor(s);
}

// exp(y) for |y| <= pi/8 by its Taylor polynomial of degree 13 (the remainder is below
// 3e-17 of the value).
inline double ExpSmall(double y) {
  double p = 1.0 / 6227020800.0;  // 1/13!
  p = p * y + 1.0 / 479001600.0;
  p = p * y + 1.0 / 39916800.0;
  p = p * y + 1.0 / 3628800.0;
  p = p * y + 1.0 / 362880.0;
  p = p * y + 1.0 / 40320.0;
  p = p * y + 1.0 / 5040.0;
  p = p * y + 1.0 / 720.0;
  p = p * y + 1.0 / 120.0;
  p = p * y + 1.0 / 24.0;
  p = p * y + 1.0 / 6.0;
  p = p * y + 0.5;
  p = p * y + 1.0;
  return p * y + 1.0;
}

// sin and cos of 2 pi f for |f| < 2^28: f is split into quarter turns j and a rest of at most
// 1/8 turn, whose sine and cosine come from their Taylor polynomials (remainders below 1e-19).
inline void SinCosTurns(double f, double& sOut, double& cOut) {
  const double y = 4.0 * f;
  const double j = std::floor(y + 0.5);    // nearest quarter turn (either one at a tie)
  const double t = (y - j) * (0.5 * kPi);  // |t| <= pi/4
  const double t2 = t * t;
  double s = 1.0 / 355687428096000.0;  // 1/17!
  s = s * t2 - 1.0 / 1307674368000.0;
  s = s * t2 + 1.0 / 6227020800.0;
  s = s * t2 - 1.0 / 39916800.0;
  s = s * t2 + 1.0 / 362880.0;
  s = s * t2 - 1.0 / 5040.0;
  s = s * t2 + 1.0 / 120.0;
  s = s * t2 - 1.0 / 6.0;
  s = t + t * (t2 * s);
  double c = 1.0 / 20922789888000.0;  // 1/16!
  c = c * t2 - 1.0 / 87178291200.0;
  c = c * t2 + 1.0 / 479001600.0;
  c = c * t2 - 1.0 / 3628800.0;
  c = c * t2 + 1.0 / 40320.0;
  c = c * t2 - 1.0 / 720.0;
  c = c * t2 + 1.0 / 24.0;
  c = c * t2 - 0.5;
  c = 1.0 + t2 * c;
  // Quarter turns: (sin, cos) of t + j pi/2 for j mod 4 = 0, 1, 2, 3 are (s, c), (c, -s),
  // (-s, -c), (-c, s).
  // Written without branches, so that the loops calling this run in vector lanes.
  const double q = j - 4.0 * std::floor(0.25 * j);  // 0, 1, 2 or 3
  const bool swap = (q == 1.0) | (q == 3.0), negS = q >= 2.0, negC = (q == 1.0) | (q == 2.0);
  const double sv = swap ? c : s, cv = swap ? s : c;
  sOut = negS ? -sv : sv;
  cOut = negC ? -cv : cv;
}

constexpr std::size_t kBinCells = 4096;  // cells of one bin: its part of the grid stays in cache
constexpr std::size_t kBinItems = 256;   // determinants a bin holds before it is spread

// What one spreading needs besides the determinants.
struct SpreadJob {
  double qD, v0, m0, nd;  // qD = q / D: x_t = d_t qD
  bool second;            // the double-angle grid: points 2 x, weights squared
  const Kernel* kernel;
  double* cells;          // the padded grid, interleaved: real and imaginary part of cell P at 2P, 2P + 1
  std::ptrdiff_t c0, c1;  // the cells this thread owns
};

// Per-thread scratch of SpreadRun.
struct SpreadScratch {
  double first[kBinItems], delta[kBinItems], wr[kBinItems], wi[kBinItems], e1[kBinItems], up[kBinItems],
      down[kBinItems];
};

// Spreads k <= kBinItems determinants in their order. The weights and kernel factors are
// computed side by side (vector lanes) first, then the footprints added one after another.
template <bool kSecond>
inline __attribute__((always_inline)) void SpreadWeights(const SpreadJob& job, const double* d, std::size_t k,
                                                         SpreadScratch& s) {
  // The job's fields in locals: the scratch arrays could otherwise alias them.
  const double qD = job.qD, v0 = job.v0, m0 = job.m0, nd = job.nd;
  for (std::size_t i = 0; i < k; ++i) {
    const double x = d[i] * qD;
    const double xg = kSecond ? 2.0 * x : x;
    const double w = xg - std::floor(xg);
    const double u = w * nd;
    const double f = std::floor(u);
    s.first[i] = f;
    const double delta = u - f;
    s.delta[i] = delta;
    // Weight a_t exp(-2 pi i m0 x_t) with a_t = exp(2 pi i d_t / v0) (squared for the double angle).
    double r = d[i] / v0;
    r -= std::floor(r);
    double sn, cs;
    SinCosTurns(r - FracProduct(m0, x), sn, cs);
    s.wr[i] = kSecond ? cs * cs - sn * sn : cs;
    s.wi[i] = kSecond ? 2.0 * cs * sn : sn;
    s.e1[i] = ExpSmall(-kAlpha * delta * delta);
    s.up[i] = ExpSmall(2.0 * kAlpha * delta);
    s.down[i] = ExpSmall(-2.0 * kAlpha * delta);
  }
}

// The spreading runs in an AVX2 clone where the processor has it (no fused multiply-add, so
// both clones give the same bits).
#define TESSAL_SPREAD_LOOP __attribute__((target_clones("avx2", "default")))

TESSAL_SPREAD_LOOP void SpreadRun(const SpreadJob& job, const double* d, std::size_t k, SpreadScratch& s) {
  if (job.second)
    SpreadWeights<true>(job, d, k, s);
  else
    SpreadWeights<false>(job, d, k, s);
  V4 v[kBlocks];
  for (std::size_t i = 0; i < k; ++i) {
    job.kernel->Values(s.e1[i], s.up[i], s.down[i], v);
    const std::ptrdiff_t first = std::ptrdiff_t(s.first[i]) + kPad - (kHalf - 1);
    double* c = job.cells + 2 * first;
    const double wr = s.wr[i], wi = s.wi[i];
    if (first >= job.c0 && first + kWidth <= job.c1) {
      // Four cells are two vectors of (re, im, re, im): each part takes w * v of its cell.
      const V4 w = {wr, wi, wr, wi};
      for (int b = 0; b < kBlocks; ++b) {
        const V4 lo = __builtin_shufflevector(v[b], v[b], 0, 0, 1, 1);
        const V4 hi = __builtin_shufflevector(v[b], v[b], 2, 2, 3, 3);
        V4 a, z;
        __builtin_memcpy(&a, c + 8 * b, sizeof a);
        __builtin_memcpy(&z, c + 8 * b + 4, sizeof z);
        a += w * lo;
        z += w * hi;
        __builtin_memcpy(c + 8 * b, &a, sizeof a);
        __builtin_memcpy(c + 8 * b + 4, &z, sizeof z);
      }
    } else {
      for (int j = 0; j < kWidth; ++j)
        if (first + j >= job.c0 && first + j < job.c1) {
          c[2 * j] += wr * v[j / 4][j % 4];
          c[2 * j + 1] += wi * v[j / 4][j % 4];
        }
    }
  }
}

// The determinants waiting in the bins of one grid that a thread tracks, bins [lo, hi).
struct Bins {
  std::size_t lo = 0, hi = 0;
  std::vector<double> items;
  std::vector<std::size_t> fill;
  // One more slot at the end takes the determinants of the bins not tracked and is emptied
  // whenever full, so that sorting needs no branch.
  Bins(std::size_t lo_, std::size_t hi_)
      : lo(lo_), hi(std::max(lo_, hi_)), items((hi - lo + 1) * kBinItems), fill(hi - lo + 1, 0) {}
  std::size_t Tracked() const { return hi - lo; }
};

// The padded index of the first cell of the footprint of each point x = d qD (or 2 x).
template <bool kSecond>
inline __attribute__((always_inline)) void FirstCellsOf(const double* __restrict d, std::size_t k, double qD, double nd,
                                                        std::int32_t* __restrict first) {
  for (std::size_t i = 0; i < k; ++i) {
    const double x = d[i] * qD;
    const double xg = kSecond ? 2.0 * x : x;
    const double w = xg - std::floor(xg);
    first[i] = std::int32_t(std::floor(w * nd)) + (kPad - (kHalf - 1));
  }
}

TESSAL_SPREAD_LOOP void FirstCells(const double* d, std::size_t k, double qD, double nd, bool second,
                                   std::int32_t* first) {
  if (second)
    FirstCellsOf<true>(d, k, qD, nd, first);
  else
    FirstCellsOf<false>(d, k, qD, nd, first);
}

// The exponent of the fine grid for M grid points: n = 2^log2n >= 2M, at least 64 cells.
int FineLog2(std::size_t M) {
  int log2n = 6;
  while ((std::size_t(1) << log2n) < 2 * M) ++log2n;
  return log2n;
}

// Padded cells of the grid that points x in [0, extent] reach on a fine grid of n cells: the
// footprints run from cell -kPad + 1 to floor(extent n) + kPad, and one more cell is kept for
// an x just above extent by the rounding of d q / D.
std::size_t SupportCells(double extent, std::size_t n) {
  return std::size_t(std::floor(extent * double(n))) + 2 * kPad + 2;
}

// The largest L = 2^l <= 8 with a padded support of at most n / L cells (1 when the points
// cover more than half of the period).
int ResidueSplit(double extent, int log2n) {
  if (!(extent > 0.0 && extent < 0.5)) return 1;
  const std::size_t n = std::size_t(1) << log2n, cells = SupportCells(extent, n);
  int L = 8;
  while (L > 1 && cells > n / std::size_t(L)) L /= 2;
  return L;
}

int Log2Of(int L) {
  int l = 0;
  while ((1 << l) < L) ++l;
  return l;
}

}  // namespace

int NUFFT_RESIDUE_SPLIT(std::size_t M, double extent) { return ResidueSplit(extent, FineLog2(M)); }

// The workspace of NUFFT_SUMS: grids, residue buffer and factors in huge-page arrays, kept with
// the FFT plans from call to call.
struct NufftWorkspace::Impl {
  FftPlans plans;
  HugeArray<Complex> grid[2];     // single and double angle
  std::size_t dirty[2] = {0, 0};  // cells of each grid written since it was handed out
  HugeArray<Complex> buffer;      // one residue of a split grid
  HugeArray<double> factor;       // the Gaussian's factors, for the grid they were made for
  std::size_t factorN = 0, factorM = 0, factorM0 = 0;

  // `cells` zeros: fresh memory as it comes, or the cells an earlier call wrote cleared.
  Complex* Grid(int which, std::size_t cells) {
    HugeArray<Complex>& g = grid[which];
    if (g.size() < cells) {
      g = HugeArray<Complex>();
      g = HugeArray<Complex>(cells);
    } else if (dirty[which] > 0) {
      std::memset(static_cast<void*>(g.data()), 0, std::min(dirty[which], g.size()) * sizeof(Complex));
    }
    dirty[which] = cells;
    return g.data();
  }
  Complex* Buffer(std::size_t cells) {
    if (buffer.size() < cells) {
      buffer = HugeArray<Complex>();
      buffer = HugeArray<Complex>(cells);
    }
    return buffer.data();
  }
  double* Factor(std::size_t count) {
    if (factor.size() < count) {
      factor = HugeArray<double>();
      factor = HugeArray<double>(count);
      factorN = 0;
    }
    return factor.data();
  }
  std::size_t Bytes() const {
    return (grid[0].size() + grid[1].size() + buffer.size()) * sizeof(Complex) + factor.size() * sizeof(double);
  }
};

NufftWorkspace::NufftWorkspace() : impl_(std::make_unique<Impl>()) {}
NufftWorkspace::~NufftWorkspace() = default;
std::size_t NufftWorkspace::Bytes() const { return impl_->Bytes(); }

namespace {

// The modes m = 0 ... M-1 are shifted by m0 to k = m - m0 in [-n/4, n/4]. On fine grids above
// 2^12 cells m0 is a multiple of 8, so that the read-out writes whole cache lines; k then
// reaches at most 7 modes past n/4, which the error does not feel at these sizes (on smaller
// grids the rounding would push modes past the band the Gaussian resolves).
std::size_t ModeShift(std::size_t M, int log2n) { return log2n > 12 ? M / 2 / 8 * 8 : M / 2; }

// The FFT participants for `threads` (0: one per processor of the affinity mask).
int FftThreads(int threads) {
  return std::max(1, std::min(threads > 0 ? threads : mirvo::UsableProcessors(), kMaxThreads));
}

// The sizes of one call: grids of the single and double angle with their residue splits.
struct Layout {
  int log2n = 0;
  std::size_t n = 0;
  int split[2] = {1, 1};
  std::size_t cells[2] = {0, 0};
  void Make(std::size_t M, double q, bool doubleAngle, bool whole) {
    log2n = FineLog2(M);
    n = std::size_t(1) << log2n;
    split[0] = whole ? 1 : ResidueSplit(q, log2n);
    split[1] = !doubleAngle || whole ? 1 : ResidueSplit(2.0 * q, log2n);
    const std::size_t full = n + 2 * kPad;
    cells[0] = split[0] > 1 ? SupportCells(q, n) : full;
    cells[1] = !doubleAngle ? 0 : split[1] > 1 ? SupportCells(2.0 * q, n) : full;
  }
  // The transform size of grid `which`: n / L cells.
  int TransformLog2(int which) const { return log2n - Log2Of(split[which]); }
};

}  // namespace

void NufftWorkspace::Reserve(std::size_t M, double q, bool doubleAngle, int threads) {
  if (M == 0 || M > (std::size_t(1) << 24)) return;
  Layout lay;
  lay.Make(M, q, doubleAngle, false);
  Impl& w = *impl_;
  const int fft = FftThreads(threads);
  std::size_t buffer = 0;
  for (int which = 0; which < (doubleAngle ? 2 : 1); ++which) {
    if (w.grid[which].size() < lay.cells[which]) {
      w.grid[which] = HugeArray<Complex>();
      w.grid[which] = HugeArray<Complex>(lay.cells[which]);
      w.dirty[which] = 0;
    }
    if (lay.split[which] > 1) buffer = std::max(buffer, lay.n / std::size_t(lay.split[which]));
    w.plans.Prepare(lay.TransformLog2(which), fft);
  }
  if (buffer > 0) w.Buffer(buffer);
  const std::size_t m0 = ModeShift(M, lay.log2n);
  w.Factor(std::max(m0, M - 1 - m0) + 1);
}

void NUFFT_SUMS(const TripleSet& triples, double v0, double D, double q, std::size_t M, bool doubleAngle,
                PeriodogramSums& sums, int threads, SumsOutput output, NufftWorkspace* workspace) {
  if (output == SumsOutput::Rayleigh && doubleAngle)
    throw std::invalid_argument("NUFFT: the Rayleigh values are for the single angle");
  const bool rayleigh = output == SumsOutput::Rayleigh;
  const std::size_t T = triples.Count();
  sums.T = T == 0 ? 1.0 : double(T);
  // Fresh arrays: zeros from the allocator, every value written by the read-out below.
  sums.S = GridValues(M);
  sums.C = GridValues(rayleigh ? 0 : M);
  sums.S2 = GridValues(doubleAngle ? M : 0);
  sums.C2 = GridValues(doubleAngle ? M : 0);
  if (M == 0 || T == 0) return;
  if (M > (std::size_t(1) << 24)) throw std::invalid_argument("NUFFT grid too large");
  std::unique_ptr<NufftWorkspace> own;
  if (workspace == nullptr) {
    own = std::make_unique<NufftWorkspace>();
    workspace = own.get();
  }
  NufftWorkspace::Impl& work = workspace->impl();

  Layout lay;
  lay.Make(M, q, doubleAngle, false);
  const int log2n = lay.log2n;
  const std::size_t n = lay.n;
  const double nd = double(n);
  // exp(-2 pi i m x) = exp(-2 pi i m0 x) exp(-2 pi i k x) with k = m - m0.
  const std::size_t m0 = ModeShift(M, log2n);
  const double m0d = double(m0);
  const double qD = q / D;  // x_t = d_t qD

  const int fftThreads = FftThreads(threads);
  if (threads <= 0) {
    threads = std::min(mirvo::UsableProcessors(), kMaxThreads);
    threads = std::max(1, std::min<int>(threads, int(double(T) / 2e5) + 1));
  }
  const Kernel kernel;

  // The points x_t lie in [0, q] (the double angle in [0, 2q]), so only the cells of that
  // support are ever non-zero. Where the support fits into n / L cells, the grid holds just
  // the support (padded cell P = grid cell P - kPad, no wrap-around) and the outputs are
  // taken by residue (below); otherwise (L = 1) it is the whole periodic grid with kPad cells
  // repeated at either end. Should a point fall outside its support after all (a D below the
  // largest determinant), everything is spread again onto whole grids.
  Complex* grids[2] = {nullptr, nullptr};
  for (bool whole = false;; whole = true) {
    lay.Make(M, q, doubleAngle, whole);
    const std::size_t cells1 = lay.cells[0], cells2 = lay.cells[1];
    const std::size_t cells = std::max(cells1, cells2);
    grids[0] = work.Grid(0, cells1);
    grids[1] = doubleAngle ? work.Grid(1, cells2) : nullptr;

    // Every thread owns a slice [c0, c1) of the padded cells of both grids and adds the part
    // of every footprint that falls into it (every thread visits all triples). The slices are
    // chosen from a histogram of the footprints so that the threads get about equal work; the
    // sums do not depend on them (see the bins below).
    std::vector<std::ptrdiff_t> cut{0, std::ptrdiff_t(cells)};
    if (threads > 1) {
      constexpr std::size_t kBins = 4096;
      const std::size_t width = (cells + kBins - 1) / kBins;
      std::vector<std::size_t> count(kBins, 0);
      // Every 8th run of determinants is counted: enough to balance the threads.
      std::vector<std::int32_t> first;
      std::size_t run = 0;
      triples.Visit([&](const double* d, std::size_t k) {
        if (run++ % 8 != 0) return;
        if (first.size() < k) first.resize(k);
        for (int angle = 0; angle < (doubleAngle ? 2 : 1); ++angle) {
          FirstCells(d, k, qD, nd, angle == 1, first.data());
          for (std::size_t t = 0; t < k; ++t) ++count[std::min(kBins - 1, std::size_t(first[t] + kHalf) / width)];
        }
      });
      std::size_t total = 0;
      for (std::size_t c : count) total += c;
      cut.assign(1, 0);
      std::size_t sum = 0;
      for (std::size_t b = 0; b < kBins && int(cut.size()) < threads; ++b) {
        sum += count[b];
        if (sum * std::size_t(threads) >= total * cut.size()) cut.push_back(std::ptrdiff_t((b + 1) * width));
      }
      cut.push_back(std::ptrdiff_t(cells));
      for (auto& c : cut) c = std::min<std::ptrdiff_t>(c, std::ptrdiff_t(cells));
    }
    // Each determinant goes into the bin of its footprint's first cell (one bin per grid and
    // kBinCells cells); a full bin is spread at once, so its additions stay in cache. A cell
    // receives the additions of its own bin and of the one before it, in the order in which
    // the bins fill up (set by the order of the triples alone), then in the order of the bins:
    // the same in every thread that owns the cell.
    const int slices = int(cut.size()) - 1;
    std::atomic<bool> outside{false};
    mirvo::RunTasks(slices, [&](int sl) {
      const std::ptrdiff_t c0 = cut[sl], c1 = cut[sl + 1];
      if (c0 >= c1) return;
      const std::size_t binLo = c0 > kWidth ? std::size_t(c0 - kWidth) / kBinCells : 0;
      const std::size_t binHi = (std::size_t(c1) + kBinCells - 1) / kBinCells;
      Bins b1(binLo, binHi), b2(binLo, doubleAngle ? binHi : binLo);
      SpreadJob j1{qD,
                   v0,
                   m0d,
                   nd,
                   false,
                   &kernel,
                   reinterpret_cast<double*>(grids[0]),
                   c0,
                   std::min(c1, std::ptrdiff_t(cells1))};
      SpreadJob j2 = j1;
      if (doubleAngle)
        j2.second = true, j2.cells = reinterpret_cast<double*>(grids[1]), j2.c1 = std::min(c1, std::ptrdiff_t(cells2));
      SpreadScratch scratch;
      std::vector<std::int32_t> first;
      bool out = false;
      auto put = [&](Bins& bins, const SpreadJob& job, std::size_t gridCells, const double* d, std::size_t k) {
        FirstCells(d, k, qD, nd, job.second, first.data());
        const std::size_t tracked = bins.Tracked();
        const std::size_t lastFirst = gridCells - kWidth;
        for (std::size_t t = 0; t < k; ++t) {
          out |= std::size_t(first[t]) > lastFirst;
          std::size_t slot = std::size_t(first[t]) / kBinCells - bins.lo;  // wraps below lo
          slot = slot < tracked ? slot : tracked;
          double* items = bins.items.data() + slot * kBinItems;
          items[bins.fill[slot]] = d[t];
          if (++bins.fill[slot] == kBinItems) {
            if (slot != tracked) SpreadRun(job, items, kBinItems, scratch);
            bins.fill[slot] = 0;
          }
        }
      };
      triples.Visit([&](const double* d, std::size_t k) {
        if (first.size() < k) first.resize(k);
        put(b1, j1, cells1, d, k);
        if (doubleAngle) put(b2, j2, cells2, d, k);
      });
      for (std::size_t slot = 0; slot < b1.Tracked(); ++slot)
        SpreadRun(j1, b1.items.data() + slot * kBinItems, b1.fill[slot], scratch);
      for (std::size_t slot = 0; slot < b2.Tracked(); ++slot)
        SpreadRun(j2, b2.items.data() + slot * kBinItems, b2.fill[slot], scratch);
      if (out) outside.store(true, std::memory_order_relaxed);
    });
    if (!outside.load() || (lay.split[0] == 1 && lay.split[1] == 1)) break;
  }

  // Divide by the Gaussian's transform: sum_t c_t exp(-2 pi i k x_t) =
  // sqrt(pi / tau) exp(k^2 tau) (1/n) X_k with tau = pi^2 / (alpha n^2) (Greengard & Lee, in
  // radians of the period 2 pi); sqrt(pi / tau) / n = sqrt(alpha / pi). The factors of
  // |k| = 0 ... are carried by exp((k+1)^2 tau) = exp(k^2 tau) exp((2k+1) tau), re-seeded
  // every block. They depend on n, M and m0 only, so a workspace keeps them for the next call.
  const std::size_t kmax = std::max(m0, M - 1 - m0);
  double* factor = work.Factor(kmax + 1);
  if (work.factorN != n || work.factorM != M || work.factorM0 != m0) {
    const double tau = kPi * kPi / (kAlpha * nd * nd);
    const double scale = std::sqrt(kAlpha / kPi);
    const double step2 = std::exp(2.0 * tau);
    constexpr std::size_t kSeed = 64;
    const std::size_t seeds = (kmax + kSeed) / kSeed;
    const int parts = int(std::min<std::size_t>(std::size_t(fftThreads), seeds));
    mirvo::RunTasks(parts, [&](int part) {
      for (std::size_t b = std::size_t(part); b < seeds; b += std::size_t(parts)) {
        const std::size_t j0 = b * kSeed, j1 = std::min(kmax + 1, j0 + kSeed);
        const double k0 = double(j0);
        double f = scale * std::exp(k0 * k0 * tau);
        double grow = std::exp((2.0 * k0 + 1.0) * tau);
        for (std::size_t j = j0; j < j1; ++j) {
          factor[j] = f;
          f *= grow;
          grow *= step2;
        }
      }
    });
    work.factorN = n, work.factorM = M, work.factorM0 = m0;
  }
  const double TT = sums.T * sums.T;

  // X_k goes to the grid point m = k + m0 (mod n), when it exists: the sums, or the Rayleigh
  // value (S^2 + C^2) / T^2 in place of S.
  struct Out {
    double* S;
    double* C;  // nullptr: the Rayleigh values into S
  };
  auto emit = [&](const Out& out, std::size_t k, double xr, double xi) {
    const std::size_t m = (k + m0) & (n - 1);
    if (m >= M) return;
    const double f = factor[m >= m0 ? m - m0 : m0 - m];
    const double c = f * xr, s = f * xi;
    if (out.C) {
      out.C[m] = c;
      out.S[m] = s;
    } else {
      out.S[m] = (s * s + c * c) / TT;
    }
  };

  // The outputs of one transform of ns = n / L cells for residue r (L = 1, r = 0: the whole
  // grid): its X_j is X_k of the fine grid for k = L j + r. The sink gets rows of the FFT's
  // layout; for each column k2 the outputs of its rows go to the grid points m1 + b L, which
  // where they neither wrap around n nor straddle m0 or M are all or none of the grid's, with
  // factors of equally spaced index, and take the plain loops.
  auto readOut = [&](const Out& out, int log2s, std::size_t L, std::size_t r) {
    const FftLayout layout = FftPlans::LayoutOf(log2s);
    const std::size_t R = layout.rows, C = layout.cols;
    return FftRowSink(
        [out, &emit, factor, n, M, m0, TT, L, r, R, C](std::size_t first, std::size_t count, const Complex* rows) {
          const double* x = reinterpret_cast<const double*>(rows);
          const std::size_t span = (count - 1) * L;
          for (std::size_t k2 = 0; k2 < C; ++k2) {
            const std::size_t j1 = first + R * k2;
            const std::size_t m1 = (j1 * L + r + m0) & (n - 1);
            if (m1 + span < n) {
              if (m1 >= M) continue;
              if (m1 + span < M && (m1 >= m0 || m1 + span < m0)) {
                const bool up = m1 >= m0;
                const double* f = factor + (up ? m1 - m0 : m0 - m1);
                const std::ptrdiff_t fs = up ? std::ptrdiff_t(L) : -std::ptrdiff_t(L);
                double* S = out.S + m1;
                if (out.C) {
                  double* Cs = out.C + m1;
                  for (std::size_t b = 0; b < count; ++b) {
                    const double fb = f[std::ptrdiff_t(b) * fs];
                    const double* p = x + 2 * (b * C + k2);
                    Cs[b * L] = fb * p[0];
                    S[b * L] = fb * p[1];
                  }
                } else {
                  for (std::size_t b = 0; b < count; ++b) {
                    const double fb = f[std::ptrdiff_t(b) * fs];
                    const double* p = x + 2 * (b * C + k2);
                    const double c = fb * p[0], sv = fb * p[1];
                    S[b * L] = (sv * sv + c * c) / TT;
                  }
                }
                continue;
              }
            }
            for (std::size_t b = 0; b < count; ++b) {
              const double* p = x + 2 * (b * C + k2);
              emit(out, (j1 + b) * L + r, p[0], p[1]);
            }
          }
        });
  };

  // The whole periodic grid: fold the end copies onto it, one FFT of n points.
  auto finishWhole = [&](Complex* g, const Out& out) {
    const std::size_t cells = n + 2 * kPad;
    // Padded cell P is grid cell P - kPad (mod n).
    for (std::size_t P = 0; P < std::size_t(kPad); ++P) g[P + n] += g[P];
    for (std::size_t P = n + kPad; P < cells; ++P) g[P - n] += g[P];
    const FftRowSink sink = readOut(out, log2n, 1, 0);
    work.plans.Forward(g + kPad, log2n, fftThreads, &sink);
  };

  // The support alone, split by residue: with w = exp(-2 pi i / n) and k = L j + r,
  //   X_k = sum_c g_c w^{k c} = sum_c (g_c w^{r c}) exp(-2 pi i j c / (n / L)),
  // for each r = 0 ... L-1 one FFT of n / L points of the twiddled support, cell c taken
  // mod n / L (the support fits, so no two cells meet). One buffer serves all residues.
  auto finishSplit = [&](const Complex* g, std::size_t cells, int L, const Out& out) {
    const int log2s = log2n - Log2Of(L);
    const std::size_t ns = std::size_t(1) << log2s;
    Complex* buffer = work.Buffer(ns);
    const TurnTable& turns = work.plans.Turns(log2n);
    const int parts = ns >= (std::size_t(1) << 16) ? fftThreads : 1;
    for (std::size_t r = 0; r < std::size_t(L); ++r) {
      // Buffer cell cp holds the support cell c = cp (padded index cp + kPad) for
      // cp < cells - kPad, c = cp - ns (padded cp + kPad - ns) for cp >= ns - kPad, and 0 in
      // between; e = r c mod n is the exponent of its twiddle.
      // Buffer cells lo ... hi-1 from the padded cells from P0 on, whose first has e0.
      auto twiddled = [&](std::size_t lo, std::size_t hi, std::size_t P0, std::size_t e0) {
        const double* from = reinterpret_cast<const double*>(g + P0);
        double* to = reinterpret_cast<double*>(buffer + lo);
        const std::size_t len = hi - lo;
        if (r == 0) {
          std::copy(g + P0, g + P0 + len, buffer + lo);
          return;
        }
        for (std::size_t i = 0; i < len; ++i) {
          double wr, wi;
          turns.At((r * (e0 + i)) & (n - 1), wr, wi);
          const double gr = from[2 * i], gi = from[2 * i + 1];
          to[2 * i] = gr * wr - gi * wi;
          to[2 * i + 1] = gr * wi + gi * wr;
        }
      };
      mirvo::RunTasks(parts, [&](int part) {
        const std::size_t a = ns * std::size_t(part) / std::size_t(parts);
        const std::size_t z = ns * (std::size_t(part) + 1) / std::size_t(parts);
        const std::size_t top = cells - kPad, wrap = ns - kPad;
        if (a < top) twiddled(a, std::min(z, top), a + kPad, a);
        if (std::max(a, top) < std::min(z, wrap))
          std::fill(buffer + std::max(a, top), buffer + std::min(z, wrap), Complex(0.0, 0.0));
        if (z > wrap) {
          const std::size_t lo = std::max(a, wrap);
          twiddled(lo, z, lo - wrap, lo + n - ns);
        }
      });
      const FftRowSink sink = readOut(out, log2s, std::size_t(L), r);
      work.plans.Forward(buffer, log2s, fftThreads, &sink);
    }
  };

  auto finish = [&](int which, const Out& out) {
    if (lay.split[which] > 1)
      finishSplit(grids[which], lay.cells[which], lay.split[which], out);
    else
      finishWhole(grids[which], out);
  };
  finish(0, Out{sums.S.data(), rayleigh ? nullptr : sums.C.data()});
  if (doubleAngle) finish(1, Out{sums.S2.data(), sums.C2.data()});
}

// Measured on the development machine (AMD EPYC with AVX-512, one thread, FFTW's estimated
// plans): the running rotation takes about 0.32 ns per triple and grid point (single angle; the
// double angle half as much again); the NUFFT about 25 ns per triple and angle for the spreading
// (the triples enumerated, the weights, the kernel), 0.6 ns per fine-grid cell and radix-2
// stage for the transforms with their twiddles, 6 ns per grid point for the read-out, and
// 0.3 ms for setting up (the plans included). The crossover is near 100 triples on grids of
// 10^5 to 10^7 points and near 1000 triples on grids of 1000 points.
double DIRECT_SUMS_COST(double T, double M, bool doubleAngle) { return 0.32e-9 * T * M * (doubleAngle ? 1.5 : 1.0); }

double NUFFT_SUMS_COST(double T, double M, bool doubleAngle) {
  double n = 64;
  int log2n = 6;
  while (n < 2 * M) n *= 2, ++log2n;
  const double angles = doubleAngle ? 2.0 : 1.0;
  return angles * (25e-9 * T + 0.6e-9 * n * log2n + 6e-9 * M) + 0.3e-3;
}

}  // namespace tessal
