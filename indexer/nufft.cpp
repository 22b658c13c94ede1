#include "indexer/nufft.h"

#include <math.h>  // sincos
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "common/linalg.h"
#include "common/processors.h"
#include "common/worker_pool.h"

namespace tessal {

namespace {

using mirvo::la::Cross;
using mirvo::la::kPi;
using mirvo::la::kTwoPi;
constexpr int kMaxThreads = 16;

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
constexpr std::size_t kBatch = 16;  // transforms side by side (two cache lines of each part)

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
// Receives the transformed rows r0 ... r0 + kBatch - 1 of a square: X_{(r0 + b) + L k2} at
// xr[k2 kBatch + b], in place of their being written back.
using RowSink = std::function<void(std::size_t r0, const double* xr, const double* xi)>;

TESSAL_FFT_LOOP void RowBlock(double* re, double* im, std::size_t L, std::size_t r0, const Turns& w, Batch& s,
                              const RowSink* sink) {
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
  if (sink) {
    (*sink)(r0, xr, xi);
    return;
  }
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
void SquareFft(double* re, double* im, int log2n, int threads, const RowSink* sink) {
  const std::size_t L = std::size_t(1) << (log2n / 2), n = L * L;
  const Turns w(L, L);
  const TwoLevelTurns twiddle(n, log2n);
  const Turns small(n, kBatch * L);
  const std::size_t blocks = L / kBatch;
  for (int pass = 0; pass < 2; ++pass) {
    std::atomic<std::size_t> next{0};
    mirvo::RunTasks(threads, [&](int) {
      Batch scratch(L);
      for (;;) {
        const std::size_t blk = next.fetch_add(1, std::memory_order_relaxed);
        if (blk >= blocks) break;
        if (pass == 0)
          ColumnBlock(re, im, L, blk * kBatch, w, twiddle, small, scratch);
        else
          RowBlock(re, im, L, blk * kBatch, w, scratch, sink);
      }
    });
  }
}

}  // namespace

std::size_t FftLayout::Index(std::size_t k) const {
  const std::size_t h = k % halves, kk = k / halves;
  return h * (n / halves) + (side > 1 ? (kk % side) * side + kk / side : kk);
}

namespace {

// The outputs of the halves (h = 0, or 0 and 1) of a four-step transform, handed over by rows
// of the squares: X_k with k = ((r0 + b) + side k2) halves + h.
using HalfSink = std::function<void(std::size_t h, std::size_t r0, const double* xr, const double* xi)>;

// FFT_FORWARD with a sink: for sizes above 2^12 the outputs go to the sink and the arrays are
// left in between (without a sink, as the public FFT_FORWARD).
FftLayout FFT_FORWARD(double* re, double* im, int log2n, int threads, const HalfSink* sink) {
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
    const RowSink rows = [&](std::size_t r0, const double* xr, const double* xi) { (*sink)(0, r0, xr, xi); };
    SquareFft(re, im, log2n, threads, sink ? &rows : nullptr);
    return {n, 1, std::size_t(1) << (log2n / 2)};
  }
  // One radix-2 decimation-in-frequency step: the even outputs are the transform of
  // x_j + x_{j+n/2}, the odd ones that of (x_j - x_{j+n/2}) w_n^j.
  const std::size_t h = n / 2;
  const TwoLevelTurns turns(n, log2n);
  const std::size_t parts = std::size_t(threads);
  mirvo::RunTasks(threads, [&](int k) {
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
  for (std::size_t half = 0; half < 2; ++half) {
    const RowSink rows = [&](std::size_t r0, const double* xr, const double* xi) { (*sink)(half, r0, xr, xi); };
    SquareFft(re + half * h, im + half * h, log2n - 1, threads, sink ? &rows : nullptr);
  }
  return {n, 2, std::size_t(1) << ((log2n - 1) / 2)};
}

}  // namespace

FftLayout FFT_FORWARD(double* re, double* im, int log2n, int threads) {
  return FFT_FORWARD(re, im, log2n, threads, static_cast<const HalfSink*>(nullptr));
}

// v set to `count` zeros, with the kernel asked to back the fresh memory with huge pages
// before it is first touched: the read-out writes the sums with strides of many KiB, which
// with 4 KiB pages misses the TLB on nearly every store, and a fault per 2 MiB instead of
// per 4 KiB makes the first touch cheaper.
void HUGE_PAGE_ZEROS(std::vector<double>& v, std::size_t count) {
  v.clear();
  v.shrink_to_fit();
  if (count == 0) return;
  v.reserve(count);
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  const std::uintptr_t a = (reinterpret_cast<std::uintptr_t>(v.data()) + kHuge - 1) / kHuge * kHuge;
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(v.data() + count)) / kHuge * kHuge;
  if (b > a) ::madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);  // a hint only
  v.assign(count, 0.0);
}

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
    const V4 up = {e, e2, e2 * e, e4};        // o = 1 ... 4
    const V4 down = {i2 * ei, i2, ei, 1.0};   // o = -3 ... 0
    const V4 p1 = down * i4, p0 = p1 * i4;    // o = -7 ... -4, -11 ... -8
    const V4 p4 = up * e4, p5 = p4 * e4;      // o = 5 ... 8, 9 ... 12
    v[0] = (e1 * e3v[0]) * p0;
    v[1] = (e1 * e3v[1]) * p1;
    v[2] = (e1 * e3v[2]) * down;
    v[3] = (e1 * e3v[3]) * up;
    v[4] = (e1 * e3v[4]) * p4;
    v[5] = (e1 * e3v[5]) * p5;
  }
};

// A zeroed array of doubles in memory the kernel is asked to back with huge pages: the FFT's
// column passes stride through the whole grid, which with 4 KiB pages misses the TLB on
// nearly every access. The memory is mapped anonymously, which the kernel hands out zeroed, so
// nothing is written before use: each page is cleared when the spreading or the FFT first
// touches it, by the thread that touches it, instead of all of them up front by one thread.
class HugeArray {
 public:
  explicit HugeArray(std::size_t count) : count_(count) {
    if (count == 0) return;
    constexpr std::size_t kHuge = std::size_t(2) << 20;
    const std::size_t bytes = (count * sizeof(double) + kHuge - 1) / kHuge * kHuge;
    // One huge page more than needed, so that the array can start on a huge-page boundary.
    mapped_ = bytes + kHuge;
    void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    base_ = p;
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) / kHuge * kHuge;
    data_ = reinterpret_cast<double*>(aligned);
    ::madvise(data_, bytes, MADV_HUGEPAGE);  // a hint; without it the pages are small
  }
  ~HugeArray() {
    if (base_) ::munmap(base_, mapped_);
  }
  HugeArray(const HugeArray&) = delete;
  HugeArray& operator=(const HugeArray&) = delete;
  double* data() { return data_; }
  double& operator[](std::size_t i) { return data_[i]; }
  std::size_t size() const { return count_; }

 private:
  std::size_t count_;
  std::size_t mapped_ = 0;
  void* base_ = nullptr;
  double* data_ = nullptr;
};

// A fine grid of n cells with kPad copies at either end, real and imaginary parts.
struct FineGrid {
  HugeArray re, im;
  explicit FineGrid(std::size_t cells) : re(cells), im(cells) {}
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
  const double j = std::floor(y + 0.5);  // nearest quarter turn (either one at a tie)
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
  bool second;  // the double-angle grid: points 2 x, weights squared
  const Kernel* kernel;
  double *re, *im;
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

TESSAL_FFT_LOOP void SpreadRun(const SpreadJob& job, const double* d, std::size_t k, SpreadScratch& s) {
  if (job.second)
    SpreadWeights<true>(job, d, k, s);
  else
    SpreadWeights<false>(job, d, k, s);
  V4 v[kBlocks];
  for (std::size_t i = 0; i < k; ++i) {
    job.kernel->Values(s.e1[i], s.up[i], s.down[i], v);
    const std::ptrdiff_t first = std::ptrdiff_t(s.first[i]) + kPad - (kHalf - 1);
    double* re = job.re + first;
    double* im = job.im + first;
    const double wr = s.wr[i], wi = s.wi[i];
    if (first >= job.c0 && first + kWidth <= job.c1) {
      for (int b = 0; b < kBlocks; ++b) {
        V4 r, m;
        __builtin_memcpy(&r, re + 4 * b, sizeof r);
        __builtin_memcpy(&m, im + 4 * b, sizeof m);
        r += wr * v[b];
        m += wi * v[b];
        __builtin_memcpy(re + 4 * b, &r, sizeof r);
        __builtin_memcpy(im + 4 * b, &m, sizeof m);
      }
    } else {
      for (int j = 0; j < kWidth; ++j)
        if (first + j >= job.c0 && first + j < job.c1) {
          re[j] += wr * v[j / 4][j % 4];
          im[j] += wi * v[j / 4][j % 4];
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
inline __attribute__((always_inline)) void FirstCellsOf(const double* __restrict d, std::size_t k, double qD,
                                                        double nd, std::int32_t* __restrict first) {
  for (std::size_t i = 0; i < k; ++i) {
    const double x = d[i] * qD;
    const double xg = kSecond ? 2.0 * x : x;
    const double w = xg - std::floor(xg);
    first[i] = std::int32_t(std::floor(w * nd)) + (kPad - (kHalf - 1));
  }
}

TESSAL_FFT_LOOP void FirstCells(const double* d, std::size_t k, double qD, double nd, bool second,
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

void NUFFT_SUMS(const TripleSet& triples, double v0, double D, double q, std::size_t M, bool doubleAngle,
                PeriodogramSums& sums, int threads, SumsOutput output) {
  if (output == SumsOutput::Rayleigh && doubleAngle)
    throw std::invalid_argument("NUFFT: the Rayleigh values are for the single angle");
  const bool rayleigh = output == SumsOutput::Rayleigh;
  const std::size_t T = triples.Count();
  sums.T = T == 0 ? 1.0 : double(T);
  HUGE_PAGE_ZEROS(sums.S, M);
  HUGE_PAGE_ZEROS(sums.C, rayleigh ? 0 : M);
  HUGE_PAGE_ZEROS(sums.S2, doubleAngle ? M : 0);
  HUGE_PAGE_ZEROS(sums.C2, doubleAngle ? M : 0);
  if (M == 0 || T == 0) return;
  if (M > (std::size_t(1) << 24)) throw std::invalid_argument("NUFFT grid too large");

  const int log2n = FineLog2(M);
  const std::size_t n = std::size_t(1) << log2n;
  const double nd = double(n);
  // Modes m = 0 ... M-1 are shifted by m0 to k = m - m0 in [-n/4, n/4]:
  // exp(-2 pi i m x) = exp(-2 pi i m0 x) exp(-2 pi i k x).
  // For the four-step sizes m0 is a multiple of 8, so that the read-out writes whole cache
  // lines; k then reaches at most 7 modes past n/4, which the error does not feel at these sizes.
  const std::size_t m0 = log2n > kDirectLog2 ? M / 2 / 8 * 8 : M / 2;
  const double m0d = double(m0);
  const double qD = q / D;  // x_t = d_t qD

  if (threads <= 0) {
    threads = std::min(mirvo::UsableProcessors(), kMaxThreads);
    threads = std::max(1, std::min<int>(threads, int(double(T) / 2e5) + 1));
  }
  const int fftThreads = n >= (std::size_t(1) << 16) ? std::max(1, std::min(mirvo::UsableProcessors(), kMaxThreads)) : 1;
  const Kernel kernel;

  // The points x_t lie in [0, q] (the double angle in [0, 2q]), so only the cells of that
  // support are ever non-zero. Where the support fits into n / L cells, the grid holds just
  // the support (padded cell P = grid cell P - kPad, no wrap-around) and the outputs are
  // taken by residue (below); otherwise (L = 1) it is the whole periodic grid with kPad cells
  // repeated at either end. Should a point fall outside its support after all (a D below the
  // largest determinant), everything is spread again onto whole grids.
  int split1 = ResidueSplit(q, log2n), split2 = doubleAngle ? ResidueSplit(2.0 * q, log2n) : 1;
  std::unique_ptr<FineGrid> g1, g2;
  for (;;) {
    const std::size_t full = n + 2 * kPad;
    const std::size_t cells1 = split1 > 1 ? SupportCells(q, n) : full;
    const std::size_t cells2 = !doubleAngle ? 0 : split2 > 1 ? SupportCells(2.0 * q, n) : full;
    const std::size_t cells = std::max(cells1, cells2);
    g1 = std::make_unique<FineGrid>(cells1);
    g2 = std::make_unique<FineGrid>(cells2);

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
          for (std::size_t t = 0; t < k; ++t)
            ++count[std::min(kBins - 1, std::size_t(first[t] + kHalf) / width)];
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
      SpreadJob j1{qD, v0, m0d, nd, false, &kernel, g1->re.data(), g1->im.data(), c0, std::min(c1, std::ptrdiff_t(cells1))};
      SpreadJob j2 = j1;
      if (doubleAngle)
        j2.second = true, j2.re = g2->re.data(), j2.im = g2->im.data(), j2.c1 = std::min(c1, std::ptrdiff_t(cells2));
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
    if (!outside.load() || (split1 == 1 && split2 == 1)) break;
    split1 = split2 = 1;
  }

  // Divide by the Gaussian's transform: sum_t c_t exp(-2 pi i k x_t) =
  // sqrt(pi / tau) exp(k^2 tau) (1/n) X_k with tau = pi^2 / (alpha n^2) (Greengard & Lee, in
  // radians of the period 2 pi); sqrt(pi / tau) / n = sqrt(alpha / pi). The factors of
  // |k| = 0 ... are carried by exp((k+1)^2 tau) = exp(k^2 tau) exp((2k+1) tau), re-seeded
  // every block.
  const double tau = kPi * kPi / (kAlpha * nd * nd);
  const double scale = std::sqrt(kAlpha / kPi);
  const double step2 = std::exp(2.0 * tau);
  const std::size_t kmax = std::max(m0, M - 1 - m0);
  HugeArray factor(kmax + 1);
  {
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
  }
  const double TT = sums.T * sums.T;

  // X_k goes to the grid point m = k + m0 (mod n), when it exists: the sums, or the Rayleigh
  // value (S^2 + C^2) / T^2 in place of S.
  struct Out {
    std::vector<double>* S;
    std::vector<double>* C;  // nullptr: the Rayleigh values into S
  };
  auto emit = [&](const Out& out, std::size_t k, double xr, double xi) {
    const std::size_t m = (k + m0) & (n - 1);
    if (m >= M) return;
    const double f = factor[m >= m0 ? m - m0 : m0 - m];
    const double c = f * xr, s = f * xi;
    if (out.C) {
      (*out.C)[m] = c;
      (*out.S)[m] = s;
    } else {
      (*out.S)[m] = (s * s + c * c) / TT;
    }
  };

  // The whole periodic grid: fold the end copies onto it, one FFT of n points.
  auto finishWhole = [&](FineGrid& g, const Out& out) {
    const std::size_t cells = n + 2 * kPad;
    // Padded cell P is grid cell P - kPad (mod n).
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
    // Large sizes: the FFT hands over its last rows, which go straight to the grid points
    // (kBatch consecutive k for each k2).
    if (log2n > kDirectLog2) {
      const std::size_t halves = log2n % 2 ? 2 : 1;
      const std::size_t side = std::size_t(1) << ((log2n - (halves - 1)) / 2);
      const HalfSink sink = [&](std::size_t h, std::size_t r0, const double* xr, const double* xi) {
        for (std::size_t k2 = 0; k2 < side; ++k2)
          for (std::size_t b = 0; b < kBatch; ++b)
            emit(out, ((r0 + b) + side * k2) * halves + h, xr[k2 * kBatch + b], xi[k2 * kBatch + b]);
      };
      FFT_FORWARD(re, im, log2n, fftThreads, &sink);
      return;
    }
    const FftLayout layout = FFT_FORWARD(re, im, log2n, 1);
    for (std::size_t k = 0; k < n; ++k) emit(out, k, re[layout.Index(k)], im[layout.Index(k)]);
  };

  // The support alone, split by residue: with w = exp(-2 pi i / n) and k = L j + r,
  //   X_k = sum_c g_c w^{k c} = sum_c (g_c w^{r c}) exp(-2 pi i j c / (n / L)),
  // for each r = 0 ... L-1 one FFT of n / L points of the twiddled support, cell c taken
  // mod n / L (the support fits, so no two cells meet). One buffer serves all residues.
  std::unique_ptr<FineGrid> buffer;
  auto finishSplit = [&](FineGrid& g, int L, const Out& out) {
    const int log2s = log2n - Log2Of(L);
    const std::size_t ns = std::size_t(1) << log2s, cells = g.re.size();
    if (!buffer || buffer->re.size() < ns) buffer = std::make_unique<FineGrid>(ns);
    double* br = buffer->re.data();
    double* bi = buffer->im.data();
    const TwoLevelTurns turns(n, log2n);
    const int parts = ns >= (std::size_t(1) << 16) ? fftThreads : 1;
    for (std::size_t r = 0; r < std::size_t(L); ++r) {
      // Buffer cell cp holds the support cell c = cp (padded index cp + kPad) for
      // cp < cells - kPad, c = cp - ns (padded cp + kPad - ns) for cp >= ns - kPad, and 0 in
      // between; e = r c mod n is the exponent of its twiddle.
      // Buffer cells lo ... hi-1 from the padded cells from P0 on, whose first has e0.
      auto twiddled = [&](std::size_t lo, std::size_t hi, std::size_t P0, std::size_t e0) {
        const double* gr = g.re.data() + P0;
        const double* gi = g.im.data() + P0;
        double* yr = br + lo;
        double* yi = bi + lo;
        const std::size_t len = hi - lo;
        if (r == 0) {
          std::copy(gr, gr + len, yr);
          std::copy(gi, gi + len, yi);
          return;
        }
        for (std::size_t i = 0; i < len; ++i) {
          double wr, wi;
          turns.At((r * (e0 + i)) & (n - 1), wr, wi);
          yr[i] = gr[i] * wr - gi[i] * wi;
          yi[i] = gr[i] * wi + gi[i] * wr;
        }
      };
      mirvo::RunTasks(parts, [&](int part) {
        const std::size_t a = ns * std::size_t(part) / std::size_t(parts);
        const std::size_t z = ns * (std::size_t(part) + 1) / std::size_t(parts);
        const std::size_t top = cells - kPad, wrap = ns - kPad;
        if (a < top) twiddled(a, std::min(z, top), a + kPad, a);
        if (std::max(a, top) < std::min(z, wrap)) {
          std::fill(br + std::max(a, top), br + std::min(z, wrap), 0.0);
          std::fill(bi + std::max(a, top), bi + std::min(z, wrap), 0.0);
        }
        if (z > wrap) {
          const std::size_t lo = std::max(a, wrap);
          twiddled(lo, z, lo - wrap, lo + n - ns);
        }
      });
      if (log2s > kDirectLog2) {
        const std::size_t halves = log2s % 2 ? 2 : 1;
        const std::size_t side = std::size_t(1) << ((log2s - (halves - 1)) / 2);
        // The kBatch outputs of one k2 go to the grid points m = m1 + b step; where they
        // neither wrap around n nor straddle m0 or M, they are all or none of the grid's,
        // with factors of consecutive index, and take the plain loops.
        const std::size_t step = halves * std::size_t(L), span = (kBatch - 1) * step;
        const HalfSink sink = [&](std::size_t h, std::size_t r0, const double* xr, const double* xi) {
          for (std::size_t k2 = 0; k2 < side; ++k2) {
            const std::size_t j1 = (r0 + side * k2) * halves + h;
            const std::size_t m1 = (j1 * std::size_t(L) + r + m0) & (n - 1);
            const double* pr = xr + k2 * kBatch;
            const double* pi = xi + k2 * kBatch;
            if (m1 + span < n) {
              if (m1 >= M) continue;
              if (m1 + span < M && (m1 >= m0 || m1 + span < m0)) {
                double* S = out.S->data() + m1;
                const bool up = m1 >= m0;
                const double* f = factor.data() + (up ? m1 - m0 : m0 - m1);
                const std::ptrdiff_t fs = up ? std::ptrdiff_t(step) : -std::ptrdiff_t(step);
                if (out.C) {
                  double* C = out.C->data() + m1;
                  for (std::size_t b = 0; b < kBatch; ++b) {
                    const double fb = f[std::ptrdiff_t(b) * fs];
                    C[b * step] = fb * pr[b];
                    S[b * step] = fb * pi[b];
                  }
                } else {
                  for (std::size_t b = 0; b < kBatch; ++b) {
                    const double fb = f[std::ptrdiff_t(b) * fs];
                    const double c = fb * pr[b], sv = fb * pi[b];
                    S[b * step] = (sv * sv + c * c) / TT;
                  }
                }
                continue;
              }
            }
            for (std::size_t b = 0; b < kBatch; ++b)
              emit(out, (j1 + b * halves) * std::size_t(L) + r, pr[b], pi[b]);
          }
        };
        FFT_FORWARD(br, bi, log2s, fftThreads, &sink);
      } else {
        const FftLayout layout = FFT_FORWARD(br, bi, log2s, 1);
        for (std::size_t j = 0; j < ns; ++j)
          emit(out, j * std::size_t(L) + r, br[layout.Index(j)], bi[layout.Index(j)]);
      }
    }
  };

  auto finish = [&](FineGrid& g, int L, const Out& out) {
    if (L > 1)
      finishSplit(g, L, out);
    else
      finishWhole(g, out);
  };
  finish(*g1, split1, Out{&sums.S, rayleigh ? nullptr : &sums.C});
  g1.reset();
  if (doubleAngle) finish(*g2, split2, Out{&sums.S2, &sums.C2});
}

// Measured on the development machine (AMD EPYC, AVX2), one thread: the running rotation takes
// about 0.32 ns per triple and grid point (single angle; the double angle half as much again);
// the NUFFT about 25 ns per triple and angle for the spreading (the triples enumerated, the
// weights, the kernel), 1.4 ns per fine-grid cell and radix-2 stage for the FFT and the
// read-out, and 0.15 ms for setting up. The crossover is near 150 triples on grids of 10^5 to
// 10^7 points and near 1000 grid points for any number of triples.
double DIRECT_SUMS_COST(double T, double M, bool doubleAngle) {
  return 0.32e-9 * T * M * (doubleAngle ? 1.5 : 1.0);
}

double NUFFT_SUMS_COST(double T, double M, bool doubleAngle) {
  double n = 64;
  int log2n = 6;
  while (n < 2 * M) n *= 2, ++log2n;
  const double angles = doubleAngle ? 2.0 : 1.0;
  return angles * (25e-9 * T + 1.4e-9 * n * log2n) + 0.15e-3;
}

}  // namespace tessal
