#include "indexer/fft_plans.h"

#include <fftw3.h>
#include <math.h>  // sincos

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>

#include "common/linalg.h"
#include "common/worker_pool.h"

namespace tessal {

namespace {

// FFTW's planner (and the destruction of plans) may run on one thread at a time in the
// process; executing plans is thread-safe.
std::mutex& PlannerMutex() {
  static std::mutex m;
  return m;
}

fftw_complex* AsFftw(Complex* x) { return reinterpret_cast<fftw_complex*>(x); }

bool Aligned64(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; }

}  // namespace

TurnTable::TurnTable(int log2n) : b_((log2n + 1) / 2), mask_((std::size_t(1) << b_) - 1) {
  const std::size_t n = std::size_t(1) << log2n, nh = n >> b_, nl = std::size_t(1) << b_;
  hr_.resize(nh), hi_.resize(nh), lr_.resize(nl), li_.resize(nl);
  // The fraction e / n of a turn is exact (n a power of two).
  for (std::size_t h = 0; h < nh; ++h) {
    double s, c;
    ::sincos(mirvo::la::kTwoPi * (double(h << b_) / double(n)), &s, &c);
    hr_[h] = c, hi_[h] = -s;
  }
  for (std::size_t l = 0; l < nl; ++l) {
    double s, c;
    ::sincos(mirvo::la::kTwoPi * (double(l) / double(n)), &s, &c);
    lr_[l] = c, li_[l] = -s;
  }
}

struct FftPlans::Size {
  int log2n = 0;
  FftLayout layout;
  fftw_plan whole = nullptr;                    // one-plan sizes
  fftw_plan columns = nullptr, rows = nullptr;  // four-step sizes: kBlock columns, kBlock rows
  ~Size() {
    const std::lock_guard<std::mutex> lock(PlannerMutex());
    for (fftw_plan p : {whole, columns, rows})
      if (p != nullptr) fftw_destroy_plan(p);
  }
};

FftPlans::FftPlans(Planning planning) : planning_(planning) {}

FftPlans::~FftPlans() {
  sizes_.clear();
  for (Complex* s : scratch_) fftw_free(s);
}

FftLayout FftPlans::LayoutOf(int log2n) {
  if (log2n < 0 || log2n > kMaxLog2) throw std::invalid_argument("FFT size out of range");
  const std::size_t n = std::size_t(1) << log2n;
  if (log2n <= kDirectLog2) return {n, 1, n};
  const std::size_t R = std::size_t(1) << (log2n / 2);
  return {n, R, n / R};
}

FftPlans::Size& FftPlans::SizeOf(int log2n) {
  const FftLayout layout = LayoutOf(log2n);
  if (sizes_.size() <= std::size_t(log2n)) sizes_.resize(std::size_t(log2n) + 1);
  std::unique_ptr<Size>& slot = sizes_[std::size_t(log2n)];
  if (slot) return *slot;
  auto s = std::make_unique<Size>();
  s->log2n = log2n;
  s->layout = layout;
  const unsigned flags = planning_ == Planning::Measure ? FFTW_MEASURE : FFTW_ESTIMATE;
  {
    const std::lock_guard<std::mutex> lock(PlannerMutex());
    // Planned on arrays of their own (FFTW_MEASURE overwrites them), as aligned as the arrays
    // the plans are executed on.
    if (log2n <= kDirectLog2) {
      fftw_complex* a = fftw_alloc_complex(layout.n);
      s->whole = fftw_plan_dft_1d(int(layout.n), a, a, FFTW_FORWARD, flags);
      fftw_free(a);
    } else {
      const int R = int(layout.rows), C = int(layout.cols), B = int(kBlock);
      fftw_complex* a = fftw_alloc_complex(std::max(layout.rows, layout.cols) * kBlock);
      // Columns: kBlock transforms of R points side by side (element j of transform b at
      // j kBlock + b); rows: kBlock consecutive rows of C points.
      s->columns = fftw_plan_many_dft(1, &R, B, a, nullptr, B, 1, a, nullptr, B, 1, FFTW_FORWARD, flags);
      s->rows = fftw_plan_many_dft(1, &C, B, a, nullptr, 1, C, a, nullptr, 1, C, FFTW_FORWARD, flags);
      fftw_free(a);
    }
    if ((log2n <= kDirectLog2 && s->whole == nullptr) || (log2n > kDirectLog2 && (!s->columns || !s->rows)))
      throw std::runtime_error("FFTW could not plan a transform");
  }
  if (log2n > kDirectLog2) Turns(log2n);
  slot = std::move(s);
  return *slot;
}

Complex* FftPlans::Scratch(int participant, std::size_t cells) {
  if (cells > scratch_cells_) {
    for (Complex*& s : scratch_) fftw_free(s), s = nullptr;
    scratch_.clear();
    scratch_cells_ = cells;
  }
  while (scratch_.size() <= std::size_t(participant)) {
    Complex* s = reinterpret_cast<Complex*>(fftw_alloc_complex(scratch_cells_));
    if (s == nullptr) throw std::bad_alloc();
    scratch_.push_back(s);
  }
  return scratch_[std::size_t(participant)];
}

const TurnTable& FftPlans::Turns(int log2n) {
  if (log2n < 0 || log2n > kMaxLog2) throw std::invalid_argument("FFT size out of range");
  if (turns_.size() <= std::size_t(log2n)) turns_.resize(std::size_t(log2n) + 1);
  std::unique_ptr<TurnTable>& t = turns_[std::size_t(log2n)];
  if (!t) t = std::make_unique<TurnTable>(log2n);
  return *t;
}

void FftPlans::Prepare(int log2n, int threads) {
  Size& s = SizeOf(log2n);
  if (log2n > kDirectLog2) Scratch(std::max(1, threads) - 1, s.layout.rows * kBlock);
}

FftLayout FftPlans::Forward(Complex* x, int log2n, int threads, const FftRowSink* sink) {
  Size& s = SizeOf(log2n);
  if (!Aligned64(x)) throw std::invalid_argument("FFT array not aligned to 64 bytes");
  const FftLayout layout = s.layout;
  if (log2n <= kDirectLog2) {
    fftw_execute_dft(s.whole, AsFftw(x), AsFftw(x));
    if (sink) (*sink)(0, 1, x);
    return layout;
  }
  threads = std::max(1, threads);
  const std::size_t R = layout.rows, C = layout.cols, n = layout.n, B = kBlock;
  // The scratch of every participant exists before the tasks start (no allocation in them).
  const std::size_t blocks = C / B;
  const int parts = int(std::min<std::size_t>(std::size_t(threads), blocks));
  Prepare(log2n, parts);
  const TurnTable& turns = Turns(log2n);

  // Columns c0 ... c0 + B - 1: copied out side by side, transformed, turned by
  // exp(-2 pi i j2 k1 / n) and copied back.
  std::atomic<std::size_t> next{0};
  mirvo::RunTasks(parts, [&](int part) {
    Complex* w = scratch_[std::size_t(part)];
    double* ws = reinterpret_cast<double*>(w);
    double* xs = reinterpret_cast<double*>(x);
    for (;;) {
      const std::size_t blk = next.fetch_add(1, std::memory_order_relaxed);
      if (blk >= blocks) break;
      const std::size_t c0 = blk * B;
      for (std::size_t j = 0; j < R; ++j) std::copy(x + j * C + c0, x + j * C + c0 + B, w + j * B);
      fftw_execute_dft(s.columns, AsFftw(w), AsFftw(w));
      for (std::size_t k = 0; k < R; ++k) {
        const double* from = ws + 2 * k * B;
        double* to = xs + 2 * (k * C + c0);
        for (std::size_t b = 0; b < B; ++b) {
          double wr, wi;
          turns.At((k * (c0 + b)) & (n - 1), wr, wi);
          const double pr = from[2 * b], pi = from[2 * b + 1];
          to[2 * b] = pr * wr - pi * wi;
          to[2 * b + 1] = pr * wi + pi * wr;
        }
      }
    }
  });
  // Rows r0 ... r0 + B - 1, in place, then to the sink while they are in cache.
  const std::size_t rowBlocks = R / B;
  next = 0;
  mirvo::RunTasks(int(std::min<std::size_t>(std::size_t(threads), rowBlocks)), [&](int) {
    for (;;) {
      const std::size_t blk = next.fetch_add(1, std::memory_order_relaxed);
      if (blk >= rowBlocks) break;
      Complex* rows = x + blk * B * C;
      fftw_execute_dft(s.rows, AsFftw(rows), AsFftw(rows));
      if (sink) (*sink)(blk * B, B, rows);
    }
  });
  return layout;
}

}  // namespace tessal
