#include "indexer/nufft.h"

#include <math.h>  // sincos
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "common/processors.h"

namespace tessal {

namespace {

constexpr double kTwoPi = 6.2831853071795862;
constexpr double kPi = 3.1415926535897932;
constexpr int kMaxThreads = 16;

// Runs work(k) for k = 0 ... threads-1, work(0) on the calling thread. When a thread cannot be
// started its share runs on the calling thread, so every k runs exactly once.
template <class Work>
void RunOnThreads(int threads, const Work& work) {
  std::vector<std::thread> pool;
  int started = 1;
  for (; started < threads; ++started) {
    try {
      pool.emplace_back(work, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0);
  for (int k = started; k < threads; ++k) work(k);
  for (std::thread& t : pool) t.join();
}

// ---------------------------------------------------------------------------------------------
// FFT

// exp(-2 pi i j / L) for j = 0 ... count-1.
struct Turns {
  std::vector<double> r, i;
  Turns(std::size_t L, std::size_t count) : r(count), i(count) {
    for (std::size_t j = 0; j < count; ++j) {
      double s, c;
      ::sincos(kTwoPi * (double(j) / double(L)), &s, &c);
      r[j] = c;
      i[j] = -s;
    }
  }
};

// exp(-2 pi i e / n) for any 0 <= e < n from two tables of about sqrt(n) entries:
// e = hi 2^b + lo, the product of the turns of hi 2^b and of lo.
struct TwoLevelTurns {
  int b;
  std::size_t mask;
  Turns hi, lo;  // hi: exp(-2 pi i h 2^b / n); lo: exp(-2 pi i l / n)
  TwoLevelTurns(std::size_t n, int log2n)
      : b((log2n + 1) / 2), mask((std::size_t(1) << b) - 1), hi(n >> b, n >> b), lo(n, std::size_t(1) << b) {}
  void At(std::size_t e, double& wr, double& wi) const {
    const double ar = hi.r[e >> b], ai = hi.i[e >> b], br = lo.r[e & mask], bi = lo.i[e & mask];
    wr = ar * br - ai * bi;
    wi = ar * bi + ai * br;
  }
};

// The FFT loops run in an AVX2 clone where the processor has it (no fused multiply-add, so
// both clones give the same bits).
#define TESSAL_FFT_LOOP __attribute__((target_clones("avx2", "default")))

// B interleaved transforms of length L (element j of transform b at x[j B + b]) by the
// Stockham self-sorting algorithm, radix 4 with one radix-2 stage for odd log2 L; y is scratch
// of the same size; the result is in x. w holds the turns of L for j < L.
TESSAL_FFT_LOOP void StockhamBatch(std::size_t L, std::size_t B, double* xr, double* xi, double* yr, double* yi,
                                   const Turns& w) {
  std::size_t n = L, s = 1;
  double *ar = xr, *ai = xi, *br = yr, *bi = yi;
  while (n >= 4) {
    // y[s (4p + k)] = w_n^{pk} sum_j x[s (p + j m)] w_4^{jk}, with w_n^{pk} = w_L^{pks}.
    const std::size_t m = n / 4, sb = s * B;
    for (std::size_t p = 0; p < m; ++p) {
      const double w1r = w.r[p * s], w1i = w.i[p * s];
      const double w2r = w.r[2 * p * s], w2i = w.i[2 * p * s];
      const double w3r = w.r[3 * p * s], w3i = w.i[3 * p * s];
      const double* __restrict x0r = ar + p * sb;
      const double* __restrict x0i = ai + p * sb;
      const double* __restrict x1r = ar + (p + m) * sb;
      const double* __restrict x1i = ai + (p + m) * sb;
      const double* __restrict x2r = ar + (p + 2 * m) * sb;
      const double* __restrict x2i = ai + (p + 2 * m) * sb;
      const double* __restrict x3r = ar + (p + 3 * m) * sb;
      const double* __restrict x3i = ai + (p + 3 * m) * sb;
      double* __restrict y0r = br + 4 * p * sb;
      double* __restrict y0i = bi + 4 * p * sb;
      double* __restrict y1r = y0r + sb;
      double* __restrict y1i = y0i + sb;
      double* __restrict y2r = y1r + sb;
      double* __restrict y2i = y1i + sb;
      double* __restrict y3r = y2r + sb;
      double* __restrict y3i = y2i + sb;
      for (std::size_t t = 0; t < sb; ++t) {
        const double apcR = x0r[t] + x2r[t], apcI = x0i[t] + x2i[t];
        const double amcR = x0r[t] - x2r[t], amcI = x0i[t] - x2i[t];
        const double bpdR = x1r[t] + x3r[t], bpdI = x1i[t] + x3i[t];
        const double bmdR = x1r[t] - x3r[t], bmdI = x1i[t] - x3i[t];
        y0r[t] = apcR + bpdR;
        y0i[t] = apcI + bpdI;
        const double z1r = amcR + bmdI, z1i = amcI - bmdR;  // (a - c) - i (b - d)
        const double z2r = apcR - bpdR, z2i = apcI - bpdI;
        const double z3r = amcR - bmdI, z3i = amcI + bmdR;  // (a - c) + i (b - d)
        y1r[t] = z1r * w1r - z1i * w1i;
        y1i[t] = z1r * w1i + z1i * w1r;
        y2r[t] = z2r * w2r - z2i * w2i;
        y2i[t] = z2r * w2i + z2i * w2r;
        y3r[t] = z3r * w3r - z3i * w3i;
        y3i[t] = z3r * w3i + z3i * w3r;
      }
    }
    n = m;
    s *= 4;
    std::swap(ar, br);
    std::swap(ai, bi);
  }
  if (n == 2) {  // last stage, radix 2 with the turn 1
    const std::size_t sb = s * B;
    const double* __restrict x0r = ar;
    const double* __restrict x0i = ai;
    const double* __restrict x1r = ar + sb;
    const double* __restrict x1i = ai + sb;
    double* __restrict y0r = br;
    double* __restrict y0i = bi;
    double* __restrict y1r = br + sb;
    double* __restrict y1i = bi + sb;
    for (std::size_t t = 0; t < sb; ++t) {
      y0r[t] = x0r[t] + x1r[t];
      y0i[t] = x0i[t] + x1i[t];
      y1r[t] = x0r[t] - x1r[t];
      y1i[t] = x0i[t] - x1i[t];
    }
    std::swap(ar, br);
    std::swap(ai, bi);
  }
  if (ar != xr) {
    std::copy(ar, ar + L * B, xr);
    std::copy(ai, ai + L * B, xi);
  }
}

constexpr int kDirectLog2 = 12;    // transforms up to 2^12 points in one piece
constexpr std::size_t kBatch = 8;  // transforms side by side (one cache line of each part)

// Scratch of one thread for a batch of kBatch transforms of length L.
struct Batch {
  std::vector<double> buf;
  double *xr, *xi, *yr, *yi;
  // The four parts are offset by a few cache lines, so that they do not share cache sets.
  explicit Batch(std::size_t L) : buf(4 * (L * kBatch + kSkew)) {
    const std::size_t part = L * kBatch + kSkew;
    xr = buf.data(), xi = xr + part, yr = xi + part, yi = yr + part;
  }
  static constexpr std::size_t kSkew = 24;
};

// Columns c0 ... c0+7 of the L x L row-major matrix transformed along the row index, then
// entry (k1, j2) multiplied by w_n^{j2 k1}, n = L^2.
TESSAL_FFT_LOOP void ColumnBlock(double* re, double* im, std::size_t L, std::size_t c0, const Turns& w,
                                 const TwoLevelTurns& twiddle, const Turns& small, Batch& s) {
  double* __restrict xr = s.xr;
  double* __restrict xi = s.xi;
  for (std::size_t j = 0; j < L; ++j)
    for (std::size_t b = 0; b < kBatch; ++b) {
      xr[j * kBatch + b] = re[j * L + c0 + b];
      xi[j * kBatch + b] = im[j * L + c0 + b];
    }
  StockhamBatch(L, kBatch, s.xr, s.xi, s.yr, s.yi, w);
  // w_n^{k (c0 + b)} = w_n^{k c0} w_n^{k b}; small holds w_n^e for e < 8 L.
  for (std::size_t k = 0; k < L; ++k) {
    double cr, ci;
    twiddle.At(k * c0, cr, ci);
    for (std::size_t b = 0; b < kBatch; ++b) {
      const double er = small.r[k * b], ei = small.i[k * b];
      const double wr = cr * er - ci * ei, wi = cr * ei + ci * er;
      const double pr = xr[k * kBatch + b], pi = xi[k * kBatch + b];
      xr[k * kBatch + b] = pr * wr - pi * wi;
      xi[k * kBatch + b] = pr * wi + pi * wr;
    }
  }
  for (std::size_t j = 0; j < L; ++j)
    for (std::size_t b = 0; b < kBatch; ++b) {
      re[j * L + c0 + b] = xr[j * kBatch + b];
      im[j * L + c0 + b] = xi[j * kBatch + b];
    }
}

// Rows r0 ... r0+7 of the matrix transformed along the column index, in place.
TESSAL_FFT_LOOP void RowBlock(double* re, double* im, std::size_t L, std::size_t r0, const Turns& w, Batch& s) {
  double* __restrict xr = s.xr;
  double* __restrict xi = s.xi;
  for (std::size_t b = 0; b < kBatch; ++b) {
    const double* __restrict rr = re + (r0 + b) * L;
    const double* __restrict ri = im + (r0 + b) * L;
    for (std::size_t j = 0; j < L; ++j) {
      xr[j * kBatch + b] = rr[j];
      xi[j * kBatch + b] = ri[j];
    }
  }
  StockhamBatch(L, kBatch, s.xr, s.xi, s.yr, s.yi, w);
  for (std::size_t b = 0; b < kBatch; ++b) {
    double* __restrict rr = re + (r0 + b) * L;
    double* __restrict ri = im + (r0 + b) * L;
    for (std::size_t j = 0; j < L; ++j) {
      rr[j] = xr[j * kBatch + b];
      ri[j] = xi[j * kBatch + b];
    }
  }
}

// The transform of a square size n = L^2 in four steps: X_{k1 + L k2} =
// sum_j2 w_L^{j2 k2} w_n^{j2 k1} sum_j1 x_{L j1 + j2} w_L^{j1 k1} (w_N = exp(-2 pi i / N)):
// the columns, the twiddle, the rows. X_{k1 + L k2} is left at k1 L + k2.
void SquareFft(double* re, double* im, int log2n, int threads) {
  const std::size_t L = std::size_t(1) << (log2n / 2), n = L * L;
  const Turns w(L, L);
  const TwoLevelTurns twiddle(n, log2n);
  const Turns small(n, kBatch * L);
  const std::size_t blocks = L / kBatch;
  for (int pass = 0; pass < 2; ++pass) {
    std::atomic<std::size_t> next{0};
    RunOnThreads(threads, [&](int) {
      Batch scratch(L);
      for (;;) {
        const std::size_t blk = next.fetch_add(1, std::memory_order_relaxed);
        if (blk >= blocks) break;
        if (pass == 0)
          ColumnBlock(re, im, L, blk * kBatch, w, twiddle, small, scratch);
        else
          RowBlock(re, im, L, blk * kBatch, w, scratch);
      }
    });
  }
}

}  // namespace

std::size_t FftLayout::Index(std::size_t k) const {
  const std::size_t h = k % halves, kk = k / halves;
  return h * (n / halves) + (side > 1 ? (kk % side) * side + kk / side : kk);
}

FftLayout FFT_FORWARD(double* re, double* im, int log2n, int threads) {
  if (log2n < 0 || log2n > 25) throw std::invalid_argument("FFT size out of range");
  threads = std::max(1, threads);
  const std::size_t n = std::size_t(1) << log2n;
  if (log2n <= kDirectLog2) {
    const Turns w(n, n);
    std::vector<double> scratch(2 * n);
    StockhamBatch(n, 1, re, im, scratch.data(), scratch.data() + n, w);
    return {n, 1, 1};
  }
  if (log2n % 2 == 0) {
    SquareFft(re, im, log2n, threads);
    return {n, 1, std::size_t(1) << (log2n / 2)};
  }
  // One radix-2 decimation-in-frequency step: the even outputs are the transform of
  // x_j + x_{j+n/2}, the odd ones that of (x_j - x_{j+n/2}) w_n^j.
  const std::size_t h = n / 2;
  const TwoLevelTurns turns(n, log2n);
  const std::size_t parts = std::size_t(threads);
  RunOnThreads(threads, [&](int k) {
    const std::size_t j0 = h * std::size_t(k) / parts, j1 = h * (std::size_t(k) + 1) / parts;
    for (std::size_t j = j0; j < j1; ++j) {
      const double pr = re[j], pi = im[j], qr = re[j + h], qi = im[j + h];
      re[j] = pr + qr;
      im[j] = pi + qi;
      double wr, wi;
      turns.At(j, wr, wi);
      const double dr = pr - qr, di = pi - qi;
      re[j + h] = dr * wr - di * wi;
      im[j + h] = dr * wi + di * wr;
    }
  });
  SquareFft(re, im, log2n - 1, threads);
  SquareFft(re + h, im + h, log2n - 1, threads);
  return {n, 2, std::size_t(1) << ((log2n - 1) / 2)};
}

// ---------------------------------------------------------------------------------------------
// Triple sets

namespace {

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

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

struct Kernel {
  double e3[kWidth];  // exp(-alpha o^2) for o = j - (kHalf - 1)
  Kernel() {
    for (int j = 0; j < kWidth; ++j) {
      const double o = j - (kHalf - 1);
      e3[j] = std::exp(-kAlpha * o * o);
    }
  }
  // v[j] = exp(-alpha (o - delta)^2) = exp(-alpha delta^2) exp(2 alpha delta)^o exp(-alpha o^2).
  void Values(double delta, double* v) const {
    const double e1 = std::exp(-kAlpha * delta * delta);
    const double e = std::exp(2.0 * kAlpha * delta), ei = 1.0 / e;
    double up[kHalf + 1], down[kHalf];
    up[0] = 1.0;
    up[1] = e;
    up[2] = e * e;
    up[3] = up[2] * e;
    up[4] = up[2] * up[2];
    for (int o = 5; o <= kHalf; ++o) up[o] = up[o - 4] * up[4];
    down[0] = 1.0;
    down[1] = ei;
    down[2] = ei * ei;
    down[3] = down[2] * ei;
    down[4] = down[2] * down[2];
    for (int o = 5; o < kHalf; ++o) down[o] = down[o - 4] * down[4];
    for (int j = 0; j < kWidth; ++j) {
      const int o = j - (kHalf - 1);
      v[j] = (e1 * e3[j]) * (o >= 0 ? up[o] : down[-o]);
    }
  }
};

// A zeroed array of doubles in memory the kernel is asked to back with huge pages: the FFT's
// column passes stride through the whole grid, which with 4 KiB pages misses the TLB on
// nearly every access.
class HugeArray {
 public:
  explicit HugeArray(std::size_t count) : count_(count) {
    if (count == 0) return;
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t bytes = (count * sizeof(double) + kHuge - 1) / kHuge * kHuge;
    data_ = static_cast<double*>(std::aligned_alloc(kHuge, bytes));
    if (!data_) throw std::bad_alloc();
    ::madvise(data_, bytes, MADV_HUGEPAGE);  // a hint; without it the pages are small
    std::memset(data_, 0, bytes);
  }
  ~HugeArray() { std::free(data_); }
  HugeArray(const HugeArray&) = delete;
  HugeArray& operator=(const HugeArray&) = delete;
  double* data() { return data_; }
  double& operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return count_; }

 private:
  std::size_t count_;
  double* data_ = nullptr;
};

// A fine grid of n cells with kPad copies at either end, real and imaginary parts.
struct FineGrid {
  HugeArray re, im;
  explicit FineGrid(std::size_t cells) : re(cells), im(cells) {}
};

// Adds w v[j] to the cells first + j that lie in [c0, c1).
inline void AddSpread(FineGrid& g, std::ptrdiff_t first, const double* v, double wr, double wi, std::ptrdiff_t c0,
                      std::ptrdiff_t c1) {
  double* __restrict re = g.re.data() + first;
  double* __restrict im = g.im.data() + first;
  if (first >= c0 && first + kWidth <= c1) {
    for (int j = 0; j < kWidth; ++j) {
      re[j] += wr * v[j];
      im[j] += wi * v[j];
    }
  } else {
    for (int j = 0; j < kWidth; ++j)
      if (first + j >= c0 && first + j < c1) {
        re[j] += wr * v[j];
        im[j] += wi * v[j];
      }
  }
}

// Where a point x (periods, any real) falls on the grid of n cells: the padded index of the
// first cell of its footprint and its fraction of the floor cell.
struct Place {
  std::ptrdiff_t first;
  double delta;
};
inline Place PlaceOf(double x, double n) {
  const double w = x - std::floor(x);  // in [0, 1); the turns are periodic in x
  const double u = w * n;              // n is a power of two: exact
  const double f = std::floor(u);
  return {std::ptrdiff_t(f) + kPad - (kHalf - 1), u - f};
}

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

}  // namespace

void NUFFT_SUMS(const TripleSet& triples, double v0, double D, double q, std::size_t M, bool doubleAngle,
                PeriodogramSums& sums, int threads) {
  const std::size_t T = triples.Count();
  sums.T = T == 0 ? 1.0 : double(T);
  sums.S.assign(M, 0.0);
  sums.C.assign(M, 0.0);
  sums.S2.assign(doubleAngle ? M : 0, 0.0);
  sums.C2.assign(doubleAngle ? M : 0, 0.0);
  if (M == 0 || T == 0) return;
  if (M > (std::size_t(1) << 24)) throw std::invalid_argument("NUFFT grid too large");

  int log2n = 6;
  while ((std::size_t(1) << log2n) < 2 * M) ++log2n;
  const std::size_t n = std::size_t(1) << log2n;
  const double nd = double(n);
  const std::size_t cells = n + 2 * kPad;
  // Modes m = 0 ... M-1 are shifted by m0 to k = m - m0 in [-n/4, n/4]:
  // exp(-2 pi i m x) = exp(-2 pi i m0 x) exp(-2 pi i k x).
  const std::size_t m0 = M / 2;
  const double m0d = double(m0);

  if (threads <= 0) {
    threads = std::min(mirvo::UsableProcessors(), kMaxThreads);
    threads = std::max(1, std::min<int>(threads, int(double(T) / 2e5) + 1));
  }
  const int fftThreads = n >= (std::size_t(1) << 16) ? std::max(1, std::min(mirvo::UsableProcessors(), kMaxThreads)) : 1;

  FineGrid g1(cells), g2(doubleAngle ? cells : 0);
  const Kernel kernel;

  // Every thread owns a slice [c0, c1) of the padded cells of both grids and adds, in the order
  // of the triples, the part of every footprint that falls into it. The slices are chosen from
  // a histogram of the footprints so that the threads get about equal work; the sums do not
  // depend on them.
  std::vector<std::ptrdiff_t> cut{0, std::ptrdiff_t(cells)};
  if (threads > 1) {
    constexpr std::size_t kBins = 4096;
    const std::size_t width = (cells + kBins - 1) / kBins;
    std::vector<std::size_t> count(kBins, 0);
    triples.Visit([&](const double* d, std::size_t k) {
      for (std::size_t t = 0; t < k; ++t) {
        const double x = q * d[t] / D;
        ++count[std::size_t(PlaceOf(x, nd).first + kHalf) / width];
        if (doubleAngle) ++count[std::size_t(PlaceOf(2.0 * x, nd).first + kHalf) / width];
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
  const int slices = int(cut.size()) - 1;
  RunOnThreads(slices, [&](int s) {
    const std::ptrdiff_t c0 = cut[s], c1 = cut[s + 1];
    if (c0 >= c1) return;
    double v[kWidth];
    triples.Visit([&](const double* d, std::size_t k) {
      for (std::size_t t = 0; t < k; ++t) {
        const double x = q * d[t] / D;
        const Place p1 = PlaceOf(x, nd);
        const bool in1 = p1.first + kWidth > c0 && p1.first < c1;
        Place p2{0, 0.0};
        bool in2 = false;
        if (doubleAngle) {
          p2 = PlaceOf(2.0 * x, nd);
          in2 = p2.first + kWidth > c0 && p2.first < c1;
        }
        if (!in1 && !in2) continue;
        // Weight a_t exp(-2 pi i m0 x_t) with a_t = exp(2 pi i d_t / v0).
        double r = d[t] / v0;
        r -= std::floor(r);
        double sn, cs;
        ::sincos(kTwoPi * (r - FracProduct(m0d, x)), &sn, &cs);
        if (in1) {
          kernel.Values(p1.delta, v);
          AddSpread(g1, p1.first, v, cs, sn, c0, c1);
        }
        if (in2) {
          kernel.Values(p2.delta, v);
          AddSpread(g2, p2.first, v, cs * cs - sn * sn, 2.0 * cs * sn, c0, c1);
        }
      }
    });
  });

  auto finish = [&](FineGrid& g, std::vector<double>& S, std::vector<double>& C) {
    // Fold the end copies onto the periodic grid: padded cell P is grid cell P - kPad (mod n).
    for (std::size_t P = 0; P < std::size_t(kPad); ++P) {
      g.re[P + n] += g.re[P];
      g.im[P + n] += g.im[P];
    }
    for (std::size_t P = n + kPad; P < cells; ++P) {
      g.re[P - n] += g.re[P];
      g.im[P - n] += g.im[P];
    }
    double* re = g.re.data() + kPad;
    double* im = g.im.data() + kPad;
    const FftLayout layout = FFT_FORWARD(re, im, log2n, fftThreads);
    // Divide by the Gaussian's transform: sum_t c_t exp(-2 pi i k x_t) =
    // sqrt(pi / tau) exp(k^2 tau) (1/n) X_k with tau = pi^2 / (alpha n^2) (Greengard & Lee,
    // in radians of the period 2 pi); sqrt(pi / tau) / n = sqrt(alpha / pi). The factors of
    // |k| = 0 ... are carried by exp((k+1)^2 tau) = exp(k^2 tau) exp((2k+1) tau), re-seeded
    // every block.
    const double tau = kPi * kPi / (kAlpha * nd * nd);
    const double scale = std::sqrt(kAlpha / kPi);
    const double step2 = std::exp(2.0 * tau);
    const std::size_t kmax = std::max(m0, M - 1 - m0);
    std::vector<double> factor(kmax + 1);
    constexpr std::size_t kSeed = 64;
    const std::size_t seeds = (kmax + kSeed) / kSeed;
    const int parts = int(std::min<std::size_t>(std::size_t(fftThreads), seeds));
    RunOnThreads(parts, [&](int part) {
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
    // The outputs are read in the order they are stored, a band of rows at a time, and
    // written to the grid points m = k + m0 (mod n) that exist.
    const std::size_t half = n / layout.halves, side = layout.side;
    const std::size_t rows = side > 1 ? side : 1, cols = half / rows;
    constexpr std::size_t kBand = 16;
    const std::size_t bands = (rows + kBand - 1) / kBand, tasks = layout.halves * bands;
    std::atomic<std::size_t> next{0};
    RunOnThreads(int(std::min<std::size_t>(std::size_t(fftThreads), tasks)), [&](int) {
      for (;;) {
        const std::size_t task = next.fetch_add(1, std::memory_order_relaxed);
        if (task >= tasks) break;
        const std::size_t h = task / bands, a0 = (task % bands) * kBand, a1 = std::min(rows, a0 + kBand);
        for (std::size_t c = 0; c < cols; ++c)
          for (std::size_t a = a0; a < a1; ++a) {
            const std::size_t k = (a + side * c) * layout.halves + h;  // side 1: a = 0
            const std::size_t m = (k + m0) & (n - 1);
            if (m >= M) continue;
            const double f = factor[m >= m0 ? m - m0 : m0 - m];
            const std::size_t P = h * half + a * cols + c;
            C[m] = f * re[P];
            S[m] = f * im[P];
          }
      }
    });
  };
  finish(g1, sums.S, sums.C);
  if (doubleAngle) finish(g2, sums.S2, sums.C2);
}

// Measured on the development machine, one thread: the running rotation takes about 0.18 ns
// per triple and grid point (single angle; the double angle adds 60 %); the NUFFT about 60 ns
// per triple and angle for the spreading plus about 1.3 ns per fine-grid cell and stage of the
// FFT.
double DIRECT_SUMS_COST(double T, double M, bool doubleAngle) {
  return 0.18e-9 * T * M * (doubleAngle ? 1.6 : 1.0);
}

double NUFFT_SUMS_COST(double T, double M, bool doubleAngle) {
  double n = 64;
  int log2n = 6;
  while (n < 2 * M) n *= 2, ++log2n;
  const double angles = doubleAngle ? 2.0 : 1.0;
  return angles * (60e-9 * T + 1.3e-9 * n * log2n);
}

}  // namespace tessal
