#include "indexer/periodogram.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>

#include "common/linalg.h"
#include "common/worker_pool.h"
#include "indexer/basis_search.h"
#include "indexer/fundamental_volume.h"
#include "indexer/idx_input.h"
#include "indexer/records.h"
#include "indexer/run_files.h"

namespace tessal {

namespace {

using mirvo::la::Cross;
using mirvo::la::kDegreesPerRadian;
using mirvo::la::kTwoPi;

// sin and cos of 2 pi x for a phase x in periods, reduced exactly to its fractional part first.
void SinCosPeriods(double x, double& s, double& c) {
  const double f = x - std::floor(x);
  s = std::sin(kTwoPi * f);
  c = std::cos(kTwoPi * f);
}

double TripleCount(const std::vector<double>& d) { return d.empty() ? 1.0 : double(d.size()); }

}  // namespace

void TRIPLE_VOLUMES(const std::vector<Vec3>& g, int n, std::vector<double>& d) {
  d.clear();
  if (n < 3) return;
  d.reserve(std::size_t(n) * (n - 1) * (n - 2) / 6);
  for (int i = 0; i < n - 2; ++i)
    for (int j = i + 1; j < n - 1; ++j) {
      const Vec3 c = Cross(g[i], g[j]);
      for (int k = j + 1; k < n; ++k) d.push_back(std::fabs(DOT(c, g[k])));
    }
}

double MAX_TRIPLE_VOLUME(const IndexingRun& run) {
  const int n = run.N();
  double D = 0.0;
  for (int i = 0; i < n - 2; ++i)
    for (int j = i + 1; j < n - 1; ++j) {
      const Vec3 c = Cross(run.ReflectionList[i], run.ReflectionList[j]);
      for (int k = j + 1; k < n; ++k) D = std::max(D, std::fabs(DOT(c, run.ReflectionList[k])));
    }
  return D;
}

void SET_TEST_VOLUMES(IndexingRun& run) {
  Settings& s = run.s;
  double v0;
  if (run.VolumeLimitsGiven) {
    v0 = 1.0 / s.MaxVolumeOfPrimitiveCell;
  } else {
    double gmin = run.ReflectionLength[0];
    for (int i = 1; i < run.N(); ++i) gmin = std::min(gmin, run.ReflectionLength[i]);
    const double g3 = gmin * gmin * gmin;
    const VolumeRange range = AutomaticVolumeRange(gmin);
    s.MinVolumeOfPrimitiveCell = range.Min;
    s.MaxVolumeOfPrimitiveCell = range.Max;
    // The uncut range keeps its own expression of the first test period, bit for bit.
    v0 = range.Max < 1.0e4 / g3 ? 1.0 / range.Max : g3 * 1.0e-4;
  }
  const double D = MAX_TRIPLE_VOLUME(run);
  const int E = s.ExtentOfTheSearch;
  const double q = 1.0 / (2.0 * E + 2.0);
  const double product = (s.MaxVolumeOfPrimitiveCell - s.MinVolumeOfPrimitiveCell) * D * (2.0 * E + 2.0);
  const int G = (product >= double(kMaxGridCount) || !std::isfinite(product)) ? kMaxGridCount
                : product > 0.0                                               ? int(product)
                                                                              : 0;
  run.GridCount = G;
  run.console.Line("");
  run.console.Line(" Number of test periods : " + rec::X(26) + fio::FormatI(G, 10));
  run.VolumeGrid = GridValues(std::size_t(G) + 1);
  for (int m = 0; m <= G; ++m) run.VolumeGrid[m] = v0 / (1.0 - m * q * v0 / D);
  if (run.LogOpen()) {
    run.Log(rec::Free("The total number of test volumes :          " + rec::Int(G)));
    run.Log("");
    run.Log(rec::X(1) + "The volumes are in the range :" + fio::FormatF(s.MinVolumeOfPrimitiveCell, 13, 1) +
            fio::FormatF(s.MaxVolumeOfPrimitiveCell, 13, 1));
    if (!run.VolumeLimitsGiven) run.Log(rec::Free("Warning: the range was determined automatically"));
    run.Log("");
    run.Log(rec::X(1) + "The values of q and 1/q :" + fio::FormatF(q, 7, 4) + fio::FormatI(ROUND(1.0 / q), 4));
    run.Log("");
  }
}

namespace {

// Four triples, one per lane. GCC's vector extension keeps every operation element-wise IEEE
// double arithmetic, so the same sums come out of the AVX2 clone and of the default (SSE2) one.
// Loads and stores go through memcpy, so the buffers need no particular alignment.
typedef double V4 __attribute__((vector_size(32)));
constexpr int kLanes = 4;
#define TESSAL_LOAD(v, from) __builtin_memcpy(&(v), (from), sizeof(V4))
#define TESSAL_STORE(to, v) __builtin_memcpy((to), &(v), sizeof(V4))

// Lane partial sums of one tile, four doubles per grid point: lane l holds the sum over the triples
// t = l, l + 4, l + 8, ... of the chunk, added in increasing t, and the triples past the last
// whole group of four go into lane 0 after them.
struct LaneSums {
  double *s1, *c1, *s2, *c2;
};

// R groups of four triples held in registers while they turn along len grid points; each grid
// point's lane sums take the groups in increasing t, the order of a plain loop over t.
template <bool kDoubleAngle, int R>
inline __attribute__((always_inline)) void TurnGroups(std::size_t len, const double* zr0, const double* zi0,
                                                      const double* wr0, const double* wi0, LaneSums p) {
  V4 zr[R], zi[R], wr[R], wi[R];
  for (int k = 0; k < R; ++k) {
    TESSAL_LOAD(zr[k], zr0 + kLanes * k);
    TESSAL_LOAD(zi[k], zi0 + kLanes * k);
    TESSAL_LOAD(wr[k], wr0 + kLanes * k);
    TESSAL_LOAD(wi[k], wi0 + kLanes * k);
  }
  for (std::size_t m = 0; m < len; ++m) {
    V4 s1, c1, s2{}, c2{};
    TESSAL_LOAD(s1, p.s1 + kLanes * m);
    TESSAL_LOAD(c1, p.c1 + kLanes * m);
    if constexpr (kDoubleAngle) {
      TESSAL_LOAD(s2, p.s2 + kLanes * m);
      TESSAL_LOAD(c2, p.c2 + kLanes * m);
    }
    for (int k = 0; k < R; ++k) {
      const V4 r = zr[k], i = zi[k];
      s1 += i;
      c1 += r;
      if constexpr (kDoubleAngle) {
        s2 += 2.0 * r * i;
        c2 += r * r - i * i;
      }
      zr[k] = r * wr[k] - i * wi[k];
      zi[k] = r * wi[k] + i * wr[k];
    }
    TESSAL_STORE(p.s1 + kLanes * m, s1);
    TESSAL_STORE(p.c1 + kLanes * m, c1);
    if constexpr (kDoubleAngle) {
      TESSAL_STORE(p.s2 + kLanes * m, s2);
      TESSAL_STORE(p.c2 + kLanes * m, c2);
    }
  }
}

// One tile: len grid points x nt triples, seeded with z = exp(2 pi i d / v) at the tile's first
// grid point and turned by w = exp(-2 pi i q d / D) per step. Adds the lane sums, combined as
// (l0 + l1) + (l2 + l3), to the accumulators a*.
template <bool kDoubleAngle>
inline __attribute__((always_inline)) void RotateTileBody(std::size_t nt, std::size_t len, double* zr, double* zi,
                                                          const double* wr, const double* wi, LaneSums p, double* aS,
                                                          double* aC, double* aS2, double* aC2) {
  constexpr int kGroups = 3;  // groups of four triples in registers at a time
  const std::size_t ng = nt / kLanes;
  std::fill(p.s1, p.s1 + kLanes * len, 0.0);
  std::fill(p.c1, p.c1 + kLanes * len, 0.0);
  if constexpr (kDoubleAngle) {
    std::fill(p.s2, p.s2 + kLanes * len, 0.0);
    std::fill(p.c2, p.c2 + kLanes * len, 0.0);
  }
  std::size_t g = 0;
  for (; g + kGroups <= ng; g += kGroups) {
    const std::size_t o = g * kLanes;
    TurnGroups<kDoubleAngle, kGroups>(len, zr + o, zi + o, wr + o, wi + o, p);
  }
  for (; g < ng; ++g) {
    const std::size_t o = g * kLanes;
    TurnGroups<kDoubleAngle, 1>(len, zr + o, zi + o, wr + o, wi + o, p);
  }
  for (std::size_t t = ng * kLanes; t < nt; ++t) {
    double r = zr[t], i = zi[t];
    for (std::size_t m = 0; m < len; ++m) {
      p.s1[kLanes * m] += i;
      p.c1[kLanes * m] += r;
      if constexpr (kDoubleAngle) {
        p.s2[kLanes * m] += 2.0 * r * i;
        p.c2[kLanes * m] += r * r - i * i;
      }
      const double nr = r * wr[t] - i * wi[t];
      i = r * wi[t] + i * wr[t];
      r = nr;
    }
  }
  auto combine = [](const double* l) { return (l[0] + l[1]) + (l[2] + l[3]); };
  for (std::size_t m = 0; m < len; ++m) {
    aS[m] += combine(p.s1 + kLanes * m);
    aC[m] += combine(p.c1 + kLanes * m);
    if constexpr (kDoubleAngle) {
      aS2[m] += combine(p.s2 + kLanes * m);
      aC2[m] += combine(p.c2 + kLanes * m);
    }
  }
}

// The rotation carries the whole cost of a run; where the processor has AVX2 it runs in a clone
// chosen once at load time (no fused multiply-add, so both clones give the same bits).
#define TESSAL_TILE_LOOP __attribute__((target_clones("avx2", "default")))

TESSAL_TILE_LOOP void RotateTileSingle(std::size_t nt, std::size_t len, double* zr, double* zi, const double* wr,
                                       const double* wi, LaneSums p, double* aS, double* aC) {
  RotateTileBody<false>(nt, len, zr, zi, wr, wi, p, aS, aC, nullptr, nullptr);
}

TESSAL_TILE_LOOP void RotateTileDouble(std::size_t nt, std::size_t len, double* zr, double* zi, const double* wr,
                                       const double* wi, LaneSums p, double* aS, double* aC, double* aS2, double* aC2) {
  RotateTileBody<true>(nt, len, zr, zi, wr, wi, p, aS, aC, aS2, aC2);
}

}  // namespace

void PERIODOGRAM_SUMS(const std::vector<double>& d, std::span<const double> grid, double D, double q, bool doubleAngle,
                      PeriodogramSums& sums, int threads) {
  const std::size_t M = grid.size();
  const std::size_t T = d.size();
  sums.T = TripleCount(d);
  sums.S = GridValues(M);
  sums.C = GridValues(M);
  sums.S2 = GridValues(doubleAngle ? M : 0);
  sums.C2 = GridValues(doubleAngle ? M : 0);
  if (M == 0) return;
  // Tiles of grid points x triples small enough for the first-level cache. The rotation is
  // re-seeded from the exact phase at the start of every grid tile, which bounds its drift.
  // Every grid tile is summed on its own, so the tiles may run on any number of threads and
  // the sums do not depend on that number.
  constexpr std::size_t kBlock = 512;
  constexpr std::size_t kChunk = 256;
  // The turn per grid step is the same for every tile: computed once, unless the triples are
  // too many to keep it (then once per tile, with the same values).
  constexpr std::size_t kKeptTurns = std::size_t(1) << 22;
  const bool keepTurns = T <= kKeptTurns;
  auto turnOf = [&](double dt, double& c, double& s) {
    // d / v_m = d / v_0 - m q d / D: one grid step turns the phase by -q d / D.
    SinCosPeriods(-q * dt / D, s, c);
  };
  std::vector<double> turnR, turnI;
  if (keepTurns) {
    turnR.resize(T);
    turnI.resize(T);
    for (std::size_t t = 0; t < T; ++t) turnOf(d[t], turnR[t], turnI[t]);
  }
  const std::size_t blocks = (M + kBlock - 1) / kBlock;
  std::atomic<std::size_t> nextBlock{0};
  auto work = [&] {
    std::vector<double> zr(kChunk), zi(kChunk), wrOwn(keepTurns ? 0 : kChunk), wiOwn(keepTurns ? 0 : kChunk);
    std::vector<double> aS(kBlock), aC(kBlock), aS2(kBlock), aC2(kBlock);
    constexpr std::size_t kLaneBlock = kLanes * kBlock;
    std::vector<double> lanes((doubleAngle ? 4 : 2) * kLaneBlock);
    LaneSums p{lanes.data(), lanes.data() + kLaneBlock, nullptr, nullptr};
    if (doubleAngle) p.s2 = lanes.data() + 2 * kLaneBlock, p.c2 = lanes.data() + 3 * kLaneBlock;
    for (;;) {
      const std::size_t b = nextBlock.fetch_add(1, std::memory_order_relaxed);
      if (b >= blocks) break;
      const std::size_t m0 = b * kBlock;
      const std::size_t len = std::min(kBlock, M - m0);
      std::fill(aS.begin(), aS.end(), 0.0);
      std::fill(aC.begin(), aC.end(), 0.0);
      std::fill(aS2.begin(), aS2.end(), 0.0);
      std::fill(aC2.begin(), aC2.end(), 0.0);
      for (std::size_t t0 = 0; t0 < T; t0 += kChunk) {
        const std::size_t nt = std::min(kChunk, T - t0);
        for (std::size_t t = 0; t < nt; ++t) {
          SinCosPeriods(d[t0 + t] / grid[m0], zi[t], zr[t]);
          if (!keepTurns) turnOf(d[t0 + t], wrOwn[t], wiOwn[t]);
        }
        const double* wr = keepTurns ? turnR.data() + t0 : wrOwn.data();
        const double* wi = keepTurns ? turnI.data() + t0 : wiOwn.data();
        if (doubleAngle)
          RotateTileDouble(nt, len, zr.data(), zi.data(), wr, wi, p, aS.data(), aC.data(), aS2.data(), aC2.data());
        else
          RotateTileSingle(nt, len, zr.data(), zi.data(), wr, wi, p, aS.data(), aC.data());
      }
      for (std::size_t m = 0; m < len; ++m) {
        sums.S[m0 + m] = aS[m];
        sums.C[m0 + m] = aC[m];
        if (doubleAngle) {
          sums.S2[m0 + m] = aS2[m];
          sums.C2[m0 + m] = aC2[m];
        }
      }
    }
  };
  // Threads only where the work outweighs handing it out (about 10^7 turns per thread). Each
  // participant takes tiles until none is left, so a late one may find none.
  if (threads <= 0) {
    const double turns = double(T) * double(M);
    threads =
        int(std::min<double>({double(UsableProcessors()), double(kMaxWorkerThreads), std::max(1.0, turns / 1e7)}));
  }
  threads = int(std::min<std::size_t>(std::size_t(std::max(threads, 1)), blocks));
  mirvo::RunTasks(threads, [&](int) { work(); });
}

double SCARGLE_VALUE(double S, double C, double S2, double C2, double T, double* tauOut) {
  double tau = 0.0;
  if (std::fabs(S2) > kTinyTolerance || std::fabs(C2) > kTinyTolerance)
    tau = std::atan2(S2, C2) * (1.0 / (4.0 * mirvo::la::kPi));  // half the angle, in periods
  if (tauOut) *tauOut = tau;
  // With x_t = 2 pi (d_t / v - tau) = theta_t - phi the four Scargle sums follow from the
  // single-angle and double-angle sums by the angle-addition formulas:
  //   A = S cos phi - C sin phi,  B = C cos phi + S sin phi,
  //   SS = (T - K) / 2,  CC = (T + K) / 2,  K = C2 cos 2phi + S2 sin 2phi.
  const double phi = kTwoPi * tau;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double A = S * cp - C * sp;
  const double B = C * cp + S * sp;
  const double K = C2 * std::cos(2.0 * phi) + S2 * std::sin(2.0 * phi);
  const double SS = 0.5 * (T - K);
  const double CC = 0.5 * (T + K);
  // A term whose denominator vanishes is a 0/0 term (A^2 <= T SS by Cauchy-Schwarz): it is
  // dropped, so that a perfect peak keeps its value 1. The same bound caps each term at T
  // against rounding in the single-pass sums.
  const double zero = 1e-9 * T;
  const double termB = CC > zero ? std::min(B * B / CC, T) : 0.0;
  const double termA = SS > zero ? std::min(A * A / SS, T) : 0.0;
  return (termB + termA) / T;
}

namespace {

void LogTableHead(IndexingRun& run, const char* title, const char* columns) {
  run.Log(rec::Free(title));
  run.Log(rec::Free(columns));
}

}  // namespace

void FOLDING_PERIODOGRAM(IndexingRun& run, GridValues& P) {
  std::vector<double> d;
  TRIPLE_VOLUMES(run.ReflectionList, run.N(), d);
  const double T = TripleCount(d);
  const std::size_t M = run.VolumeGrid.size();
  P = GridValues(M);
  constexpr std::size_t kBlock = 1024;
  for (std::size_t m0 = 0; m0 < M; m0 += kBlock) {
    const std::size_t len = std::min(kBlock, M - m0);
    for (double dt : d)
      for (std::size_t m = m0; m < m0 + len; ++m) {
        const double r = dt / run.VolumeGrid[m];
        P[m] += std::fabs(2.0 * (r - std::trunc(r)) - 1.0);
      }
  }
  for (double& p : P) p /= T;
  if (run.LogOpen()) {
    LogTableHead(run, "Folding-based periodogram :", "      RS volume      DS volume      Periodogram");
    for (std::size_t m = 0; m < M; ++m)
      run.Log(rec::X(1) + fio::FormatES(run.VolumeGrid[m], 15, 5) + fio::FormatF(1.0 / run.VolumeGrid[m], 15, 3) +
              rec::X(2) + fio::FormatEN(P[m], 15, 5));
    run.Log("");
  }
}

namespace {

// Whether the sums of the periodogram take the NUFFT (else the direct path), as their cost
// estimates say. The direct path stores the determinants; beyond 2^25 of them (256 MB) the
// NUFFT, which streams them into the spreading, is taken whatever the estimate (999 vectors:
// 1.66e8).
bool TakesNufft(const IndexingRun& run, bool doubleAngle) {
  const int n = run.N();
  const double T = n < 3 ? 0.0 : double(n) * (n - 1) * (n - 2) / 6, M = double(run.VolumeGrid.size());
  constexpr double kMaxStoredTriples = 33554432.0;
  return T > 0 && (T > kMaxStoredTriples || NUFFT_SUMS_COST(T, M, doubleAngle) < DIRECT_SUMS_COST(T, M, doubleAngle));
}

// The sums of the periodogram, by the NUFFT or the direct path. With SumsOutput::Rayleigh
// (single angle) S holds the Rayleigh values and C is empty.
void Sums(IndexingRun& run, bool doubleAngle, SumsOutput output, PeriodogramSums& sums) {
  const double q = 1.0 / (2.0 * run.s.ExtentOfTheSearch + 2.0);
  if (TakesNufft(run, doubleAngle)) {
    const double D = MAX_TRIPLE_VOLUME(run);
    if (D > 0.0) {
      const ReflectionTriples triples(run.ReflectionList, run.N());
      NUFFT_SUMS(triples, run.VolumeGrid[0], D, q, run.VolumeGrid.size(), doubleAngle, sums, 0, output,
                 run.nufft.get());
      return;
    }
  }
  std::vector<double> d;
  TRIPLE_VOLUMES(run.ReflectionList, run.N(), d);
  const double D = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
  PERIODOGRAM_SUMS(d, run.VolumeGrid, D, q, doubleAngle, sums);
  if (output == SumsOutput::Rayleigh) {
    for (std::size_t m = 0; m < sums.S.size(); ++m)
      sums.S[m] = (sums.S[m] * sums.S[m] + sums.C[m] * sums.C[m]) / (sums.T * sums.T);
    sums.C = GridValues();
  }
}

}  // namespace

// Without the log the values are computed into the sums' own arrays, which P then takes over,
// and the Rayleigh sums of cosines are not kept: at two million grid points each array is
// 16 MB of fresh memory.
void RAYLEIGH_PERIODOGRAM(IndexingRun& run, GridValues& P) {
  PeriodogramSums sums;
  const bool log = run.LogOpen();
  Sums(run, false, log ? SumsOutput::Sums : SumsOutput::Rayleigh, sums);
  if (!log) {
    P.swap(sums.S);
    return;
  }
  const std::size_t M = run.VolumeGrid.size();
  P = GridValues(M);
  for (std::size_t m = 0; m < M; ++m) P[m] = (sums.S[m] * sums.S[m] + sums.C[m] * sums.C[m]) / (sums.T * sums.T);
  LogTableHead(run, "Rayleigh periodogram :", "      RS volume      DS volume      Periodogram   Phase [deg]");
  for (std::size_t m = 0; m < M; ++m)
    run.Log(rec::X(1) + fio::FormatES(run.VolumeGrid[m], 15, 5) + fio::FormatF(1.0 / run.VolumeGrid[m], 15, 3) +
            rec::X(2) + fio::FormatEN(P[m], 15, 5) +
            fio::FormatF(std::atan2(sums.S[m], sums.C[m]) * kDegreesPerRadian, 10, 1));
  run.Log("");
}

void SCARGLE_PERIODOGRAM(IndexingRun& run, GridValues& P) {
  PeriodogramSums sums;
  Sums(run, true, SumsOutput::Sums, sums);
  const std::size_t M = run.VolumeGrid.size();
  if (!run.LogOpen()) {
    // The values into S, which P takes over; tau is only logged.
    for (std::size_t m = 0; m < M; ++m)
      sums.S[m] = SCARGLE_VALUE(sums.S[m], sums.C[m], sums.S2[m], sums.C2[m], sums.T, nullptr);
    P.swap(sums.S);
    return;
  }
  P = GridValues(M);
  GridValues tau(M);
  for (std::size_t m = 0; m < M; ++m)
    P[m] = SCARGLE_VALUE(sums.S[m], sums.C[m], sums.S2[m], sums.C2[m], sums.T, &tau[m]);
  LogTableHead(run, "Scargle periodogram :", "      RS volume      DS volume      Periodogram  Scargle tau [deg]");
  for (std::size_t m = 0; m < M; ++m)
    run.Log(rec::X(1) + fio::FormatES(run.VolumeGrid[m], 15, 5) + fio::FormatF(1.0 / run.VolumeGrid[m], 15, 3) +
            rec::X(2) + fio::FormatEN(P[m], 15, 5) + fio::FormatF(tau[m] * 360.0, 10, 1));
  run.Log("");
}

namespace {

// The first index of the maximum over a range of the periodogram, as std::max_element gives it,
// with the maxima of blocks of 1024 points kept so that a fragment of millions of points costs
// a few thousand comparisons; Clear sets a range to 0 and updates its blocks. With a NaN in
// the periodogram (never with real data) every search is the plain scan.
class PeakFinder {
 public:
  explicit PeakFinder(GridValues& P) : P_(P) {
    for (double x : P_)
      if (x != x) plain_ = true;
    if (plain_) return;
    blocks_.resize((P_.size() + kBlock - 1) / kBlock);
    for (std::size_t b = 0; b < blocks_.size(); ++b) Update(b);
  }
  int FirstMax(int lo, int hi) const {
    if (plain_) return int(std::max_element(P_.begin() + lo, P_.begin() + hi + 1) - P_.begin());
    // The largest value, then its first occurrence; a block whose maximum is below it is
    // passed over whole.
    double M = P_[lo];
    ForEach(
        lo, hi, [&](std::size_t b) { M = std::max(M, blocks_[b]); }, [&](int m) { M = std::max(M, P_[m]); });
    const std::size_t bl = std::size_t(lo) / kBlock, bh = std::size_t(hi) / kBlock;
    for (std::size_t b = bl; b <= bh; ++b) {
      const int a = std::max<int>(lo, int(b * kBlock)), z = std::min<int>(hi, int((b + 1) * kBlock) - 1);
      const bool whole = a == int(b * kBlock) && z == int((b + 1) * kBlock) - 1;
      if (whole && blocks_[b] < M) continue;
      for (int m = a; m <= z; ++m)
        if (P_[m] == M) return m;
    }
    return lo;  // not reached
  }
  void Clear(int a, int b) {
    for (int m = a; m <= b; ++m) P_[m] = 0.0;
    if (plain_) return;
    for (std::size_t k = std::size_t(a) / kBlock; k <= std::size_t(b) / kBlock; ++k) Update(k);
  }

 private:
  static constexpr std::size_t kBlock = 1024;
  template <class Block, class Point>
  void ForEach(int lo, int hi, Block&& block, Point&& point) const {
    const std::size_t bl = std::size_t(lo) / kBlock, bh = std::size_t(hi) / kBlock;
    for (std::size_t b = bl; b <= bh; ++b) {
      const int a = std::max<int>(lo, int(b * kBlock)), z = std::min<int>(hi, int((b + 1) * kBlock) - 1);
      if (a == int(b * kBlock) && z == int((b + 1) * kBlock) - 1)
        block(b);
      else
        for (int m = a; m <= z; ++m) point(m);
    }
  }
  void Update(std::size_t b) {
    const std::size_t a = b * kBlock, z = std::min(P_.size(), a + kBlock);
    double M = P_[a];
    for (std::size_t m = a + 1; m < z; ++m) M = std::max(M, P_[m]);
    blocks_[b] = M;
  }
  GridValues& P_;
  std::vector<double> blocks_;
  bool plain_ = false;
};

}  // namespace

bool PEAK_STANDS_OUT(const GridValues& P, int p, double T, int w) {
  const int G = int(P.size()) - 1;
  std::vector<double> around;
  for (int m = p - 24 * w; m <= p - 4 * w; ++m)
    if (m >= 0) around.push_back(P[std::size_t(m)]);
  for (int m = p + 4 * w; m <= p + 24 * w; ++m)
    if (m <= G) around.push_back(P[std::size_t(m)]);
  if (around.empty()) return true;  // a grid too short to tell
  std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
  const double B = around[around.size() / 2];
  const double peak = P[std::size_t(p)];
  return peak >= kPeakContrast * B && (peak - B) * T >= kPeakSignificance * std::sqrt(1.0 + 2.0 * T * B);
}

bool LATTICE_SHOWS(const GridValues& P, const std::vector<int>& peaks, double T, int w) {
  for (int p : peaks)
    if (PEAK_STANDS_OUT(P, p, T, w)) return true;
  return false;
}

int PEAK_FRAGMENTS(int G) {
  if (G < 100) return 1;
  const std::int64_t F = ROUND(0.7213475204444817 * std::log(0.01 * G));
  return int(std::clamp<std::int64_t>(F, 1, 16));
}

void ADD_FUNDAMENTAL_VOLUMES(IndexingRun& run, const GridValues& P, const std::vector<int>& peaks) {
  const int G = run.GridCount;
  if (G < 1) return;
  const int E = run.s.ExtentOfTheSearch;
  const int w = 3 * E + 3;
  // Direct volumes of the grid fall in equal steps dV from V0 = 1 / v_0.
  const double V0 = 1.0 / run.VolumeGrid[0];
  const double dV = (V0 - 1.0 / run.VolumeGrid[G]) / G;
  const double band = VOLUME_BAND(E);
  auto known = [&](double v) {
    for (double t : run.TestVolumes)
      if (std::fabs(v - t) <= band * t) return true;
    return false;
  };
  // The sub-multiple of each peak depends on the periodogram alone, so the peaks are scanned
  // side by side (a wide automatic range has thousands of sub-multiples per peak); the test
  // volumes are then added in the order of the peaks.
  const int count = int(peaks.size());
  std::vector<int> bests(peaks.size(), -1);
  auto scan = [&](int first, int stride) {
    const double Vlast = 1.0 / run.VolumeGrid[G];
    for (int i = first; i < count; i += stride) {
      const int p = peaks[i];
      const double Vp = 1.0 / run.VolumeGrid[p];
      // Sub-multiples V_p / k for k = 2, 3, ... while they stay in the grid (both conditions
      // only grow with k, so these k are 2 ... kmax). The smallest passing volume is wanted,
      // so the scan runs from kmax down and stops at the first that passes.
      auto inside = [&](std::int64_t k) {
        const double m = (V0 - Vp / double(k)) / dV;
        return !(m > G + w || Vp / double(k) < 0.5 * Vlast);
      };
      int best = -1;
      if (inside(2)) {
        constexpr std::int64_t kLimit = std::int64_t(1) << 40;
        std::int64_t in = 2, out = 4;
        while (out < kLimit && inside(out)) {
          in = out;
          out *= 2;
        }
        if (out >= kLimit) out = kLimit;
        while (out - in > 1) {
          const std::int64_t mid = in + (out - in) / 2;
          (inside(mid) ? in : out) = mid;
        }
        for (std::int64_t k = in; k >= 2; --k) {
          const double m = (V0 - Vp / double(k)) / dV;
          const int lo = int(std::max<double>(0, std::floor(m) - w));
          const int hi = int(std::min<double>(G, std::ceil(m) + w));
          if (lo > hi) continue;
          const int at = int(std::max_element(P.begin() + lo, P.begin() + hi + 1) - P.begin());
          if (P[at] >= kFundamentalRatio * P[p]) {
            best = at;
            break;
          }
        }
      }
      bests[i] = best;
    }
  };
  const int threads = std::max(1, std::min({UsableProcessors(), kMaxWorkerThreads, count}));
  mirvo::RunTasks(threads, [&](int t) { scan(t, threads); });
  // The cell itself may lie below the grid (the automatic range starts at 1 / gmin^3) or at a
  // multiple no sub-multiple of a peak reaches; it is taken from the spacing of the peaks and
  // added first, so that the cap on test volumes never drops it.
  {
    std::vector<double> volumes, values, bases;
    for (int p : peaks) {
      volumes.push_back(1.0 / run.VolumeGrid[p]);
      values.push_back(P[p]);
    }
    for (int best : bests)
      if (best >= 0) bases.push_back(1.0 / run.VolumeGrid[best]);
    const std::vector<double> d = SAMPLED_TRIPLE_VOLUMES(run.ReflectionList, run.N(), kFundamentalSample);
    const double U = FUNDAMENTAL_FROM_PEAKS(d, volumes, values, bases, kFundamentalRatio);
    if (U > 0.0 && !known(1.0 / U) && int(run.TestVolumes.size()) < kMaxTestVolumes) run.TestVolumes.push_back(1.0 / U);
  }
  for (int best : bests) {
    if (best < 0 || known(run.VolumeGrid[best])) continue;
    if (int(run.TestVolumes.size()) >= kMaxTestVolumes) break;
    run.TestVolumes.push_back(run.VolumeGrid[best]);
  }
}

void COMPUTE_PERIODOGRAM(IndexingRun& run, const std::string& name) {
  const int G = run.GridCount;
  const int t = run.s.TypeOfPeriodogram;
  const int E = run.s.ExtentOfTheSearch;
  // Each periodogram fills P (and Q) completely; no zeros beforehand.
  GridValues P, Q;
  int kind = std::abs(t);  // 1 folding, 2 Rayleigh, 3 Scargle, 4 Rayleigh x Scargle
  if (t == 0) kind = E == 0 ? 1 : E == 5 ? 4 : 2;
  // One workspace for the NUFFT sums of this periodogram, with what its angles need allocated
  // up front; released once the periodogram is done, before the search.
  const bool single = (kind == 2 || kind == 4) && TakesNufft(run, false);
  const bool both = kind >= 3 && TakesNufft(run, true);
  if (single || both) {
    run.nufft = std::make_shared<NufftWorkspace>();
    run.nufft->Reserve(run.VolumeGrid.size(), 1.0 / (2.0 * E + 2.0), both);
  }
  static const char* const kConsole[] = {"", "Calculating folding periodogram", "Calculating Rayleigh periodogram",
                                         "Calculating Scargle periodogram",
                                         "Calculating Rayleigh x Scargle periodogram"};
  static const char* const kHeader[] = {"", "       Folding periodogram created by Tessal_03.exe",
                                        "       Rayleigh periodogram created by Tessal_03.exe",
                                        "       Scargle periodogram created by Tessal_03.exe",
                                        "       Rayleigh x Scargle periodogram created by Tessal_03.exe"};
  // The periodogram file appears only when complete, so a run that fails leaves none (the reader
  // removed an earlier one); a failure to create or write it ends the run with its message.
  std::unique_ptr<mirvo::fio::RecordFile> file;
  if (t < 0)
    file = std::make_unique<mirvo::fio::RecordFile>(PeriodogramFileName(name), mirvo::fio::Replace::WhenComplete);
  run.console.Line(rec::Free(kConsole[kind]));
  if (t < 0) file->Write(rec::Free(kHeader[kind]));
  switch (kind) {
    case 1:
      FOLDING_PERIODOGRAM(run, P);
      break;
    case 2:
      RAYLEIGH_PERIODOGRAM(run, P);
      break;
    case 3:
      SCARGLE_PERIODOGRAM(run, P);
      break;
    default:
      RAYLEIGH_PERIODOGRAM(run, P);
      SCARGLE_PERIODOGRAM(run, Q);
      for (std::size_t m = 0; m < P.size(); ++m) P[m] *= Q[m];
  }
  run.nufft.reset();
  Q = GridValues();
  if (t < 0) {
    file->Write(rec::Free("  Number of periods :" + rec::Int(std::int64_t(G) + 1)));
    file->Write(rec::Free("  Cell volume            Periodogram"));
    for (int m = 0; m <= G; ++m)
      file->Write(rec::X(1) + fio::FormatF(1.0 / run.VolumeGrid[m], 14, 2) + rec::X(2) + fio::FormatEN(P[m], 15, 5));
    file->Close();
    throw StopRun{0};
  }

  // Peak search over overlapping fragments of the grid.
  const int F = PEAK_FRAGMENTS(G);
  const int w = 3 * E + 3;
  const double s = double(G) / F;
  static const int kKmax[] = {4, 9, 14, 17, 20, 23};
  const int K = int(std::min<std::int64_t>(ROUND(350.0 / F), kKmax[E]));
  std::vector<int> lo(F), hi(F);
  for (int f = 1; f <= F; ++f) {
    lo[f - 1] = int(std::max<std::int64_t>(0, ROUND((f - 1) * s) - w));
    hi[f - 1] = int(std::min<std::int64_t>(G, ROUND(f * s) + w));
  }
  run.TestVolumes.clear();
  // The cleared points keep their values here and get them back after the search, for the
  // sub-multiples, which look at the periodogram as computed.
  std::vector<std::pair<int, double>> cleared;
  PeakFinder finder(P);
  std::vector<int> peaks;
  for (int f = 0; f < F; ++f) {
    for (int k = 0; k < K; ++k) {
      if (int(run.TestVolumes.size()) >= kMaxTestVolumes) break;
      const int p = finder.FirstMax(lo[f], hi[f]);  // the first index of the maximum
      if (!(P[p] > 0.0)) break;
      run.TestVolumes.push_back(run.VolumeGrid[p]);
      peaks.push_back(p);
      const int a = std::max(0, p - w), b = std::min(G, p + w);
      for (int m = a; m <= b; ++m) cleared.emplace_back(m, P[m]);
      finder.Clear(a, b);
    }
  }
  for (auto it = cleared.rbegin(); it != cleared.rend(); ++it) P[it->first] = it->second;
  // Many vectors that form no lattice would be searched at every noise peak, each volume step
  // ranking all their triples, for an hour; the verdict stops that before the search.
  const bool noLattice = kind == 2 && run.N() >= kLatticeVerdictReflections && !peaks.empty() &&
                         !LATTICE_SHOWS(P, peaks, double(run.N()) * (run.N() - 1) * (run.N() - 2) / 6, w);
  if (noLattice) {
    run.TestVolumes.clear();
    const std::string verdict =
        rec::Free("No peak of the periodogram stands out from the noise of the triples: no volume is tested.");
    run.console.Line(verdict);
    if (run.LogOpen()) run.Log(verdict);
  } else {
    ADD_FUNDAMENTAL_VOLUMES(run, P, peaks);
  }
  if (run.LogOpen()) {
    run.Log(rec::Free(std::string(59, '=')));
    run.Log(rec::Free("Searching for peaks in following fragments of periodogram : "));
    run.Log(rec::Free("         No          Start            End"));
    for (int f = 0; f < F; ++f) {
      run.Log(rec::Free(rec::Int(f + 1) + "   " + rec::Int(lo[f]) + "   " + rec::Int(hi[f])));
      run.Log(rec::X(4) + "DS vol :" + fio::FormatF(1.0 / run.VolumeGrid[lo[f]], 15, 3) +
              fio::FormatF(1.0 / run.VolumeGrid[hi[f]], 15, 3));
      run.Log(rec::X(4) + "RS vol :" + fio::FormatES(run.VolumeGrid[lo[f]], 15, 5) +
              fio::FormatES(run.VolumeGrid[hi[f]], 15, 5));
    }
    run.Log(rec::Free(std::string(57, '-')));
    run.Log(rec::Free("The final list of test volumes :"));
    run.Log(rec::Free("   No      RS volume      DS volume"));
    for (std::size_t i = 0; i < run.TestVolumes.size(); ++i)
      run.Log(rec::X(1) + fio::FormatI(std::int64_t(i) + 1, 5) + fio::FormatES(run.TestVolumes[i], 15, 5) +
              fio::FormatF(1.0 / run.TestVolumes[i], 15, 3));
    run.Log(rec::Free(std::string(59, '=')));
    run.Log("");
  }
}

void SORT_TEST_VOLUMES(IndexingRun& run) {
  auto& v = run.TestVolumes;
  const int n = int(v.size());
  for (int p = n - 1; p >= 1; --p)
    for (int j = 0; j < p; ++j)
      if (v[j] < v[j + 1]) std::swap(v[j], v[j + 1]);
}

}  // namespace tessal
