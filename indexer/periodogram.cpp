#include "indexer/periodogram.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "indexer/records.h"
#include "indexer/run_files.h"

namespace tessal {

namespace {

constexpr double kTwoPi = 6.2831853071795862;
constexpr double kDeg = 57.295779513082323;

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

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
    s.MinVolumeOfPrimitiveCell = 1.0 / g3;
    s.MaxVolumeOfPrimitiveCell = 1.0e4 / g3;
    v0 = g3 * 1.0e-4;
  }
  const double D = MAX_TRIPLE_VOLUME(run);
  const int E = s.ExtentOfTheSearch;
  const double q = 1.0 / (2.0 * E + 2.0);
  const double product = (s.MaxVolumeOfPrimitiveCell - s.MinVolumeOfPrimitiveCell) * D * (2.0 * E + 2.0);
  const int G = (product >= double(kMaxGridCount) || !std::isfinite(product)) ? kMaxGridCount
                : product > 0.0                                              ? int(product)
                                                                             : 0;
  run.GridCount = G;
  run.console.Line("");
  run.console.Line(" Number of test periods : " + rec::X(26) + rec::I(10, G));
  run.VolumeGrid.resize(std::size_t(G) + 1);
  for (int m = 0; m <= G; ++m) run.VolumeGrid[m] = v0 / (1.0 - m * q * v0 / D);
  if (run.LogOpen()) {
    run.Log(rec::Free("The total number of test volumes :          " + rec::Int(G)));
    run.Log("");
    run.Log(rec::X(1) + "The volumes are in the range :" + rec::F(13, 1, s.MinVolumeOfPrimitiveCell) +
            rec::F(13, 1, s.MaxVolumeOfPrimitiveCell));
    if (!run.VolumeLimitsGiven) run.Log(rec::Free("Warning: the range was determined automatically"));
    run.Log("");
    run.Log(rec::X(1) + "The values of q and 1/q :" + rec::F(7, 4, q) + rec::I(4, ROUND(1.0 / q)));
    run.Log("");
  }
}

namespace {

// One tile: len grid points x nt triples. Four independent partial sums per grid point (one per
// lane), so that the compiler can keep the lanes in vector registers without reordering sums.
template <bool kDoubleAngle>
void RotateTile(std::size_t nt, std::size_t len, double* zr, double* zi, const double* wr, const double* wi, double* aS,
                double* aC, double* aS2, double* aC2) {
  constexpr int kLanes = 4;
  const std::size_t nv = nt - nt % kLanes;
  for (std::size_t m = 0; m < len; ++m) {
    double s1[kLanes] = {}, c1[kLanes] = {}, s2[kLanes] = {}, c2[kLanes] = {};
    for (std::size_t t = 0; t < nv; t += kLanes) {
      for (int l = 0; l < kLanes; ++l) {
        const double r = zr[t + l], i = zi[t + l];
        s1[l] += i;
        c1[l] += r;
        if constexpr (kDoubleAngle) {
          s2[l] += 2.0 * r * i;
          c2[l] += r * r - i * i;
        }
        zr[t + l] = r * wr[t + l] - i * wi[t + l];
        zi[t + l] = r * wi[t + l] + i * wr[t + l];
      }
    }
    for (std::size_t t = nv; t < nt; ++t) {
      const double r = zr[t], i = zi[t];
      s1[0] += i;
      c1[0] += r;
      if constexpr (kDoubleAngle) {
        s2[0] += 2.0 * r * i;
        c2[0] += r * r - i * i;
      }
      zr[t] = r * wr[t] - i * wi[t];
      zi[t] = r * wi[t] + i * wr[t];
    }
    aS[m] += (s1[0] + s1[1]) + (s1[2] + s1[3]);
    aC[m] += (c1[0] + c1[1]) + (c1[2] + c1[3]);
    if constexpr (kDoubleAngle) {
      aS2[m] += (s2[0] + s2[1]) + (s2[2] + s2[3]);
      aC2[m] += (c2[0] + c2[1]) + (c2[2] + c2[3]);
    }
  }
}

}  // namespace

void PERIODOGRAM_SUMS(const std::vector<double>& d, const std::vector<double>& grid, double D, double q,
                      bool doubleAngle, PeriodogramSums& sums) {
  const std::size_t M = grid.size();
  const std::size_t T = d.size();
  sums.T = TripleCount(d);
  sums.S.assign(M, 0.0);
  sums.C.assign(M, 0.0);
  sums.S2.assign(doubleAngle ? M : 0, 0.0);
  sums.C2.assign(doubleAngle ? M : 0, 0.0);
  // Tiles of grid points x triples small enough for the first-level cache. The rotation is
  // re-seeded from the exact phase at the start of every grid tile, which bounds its drift.
  constexpr std::size_t kBlock = 512;
  constexpr std::size_t kChunk = 256;
  std::vector<double> zr(kChunk), zi(kChunk), wr(kChunk), wi(kChunk);
  std::vector<double> aS(kBlock), aC(kBlock), aS2(kBlock), aC2(kBlock);
  for (std::size_t m0 = 0; m0 < M; m0 += kBlock) {
    const std::size_t len = std::min(kBlock, M - m0);
    std::fill(aS.begin(), aS.end(), 0.0);
    std::fill(aC.begin(), aC.end(), 0.0);
    std::fill(aS2.begin(), aS2.end(), 0.0);
    std::fill(aC2.begin(), aC2.end(), 0.0);
    for (std::size_t t0 = 0; t0 < T; t0 += kChunk) {
      const std::size_t nt = std::min(kChunk, T - t0);
      for (std::size_t t = 0; t < nt; ++t) {
        const double dt = d[t0 + t];
        SinCosPeriods(dt / grid[m0], zi[t], zr[t]);
        // d / v_m = d / v_0 - m q d / D: one grid step turns the phase by -q d / D.
        double s, c;
        SinCosPeriods(-q * dt / D, s, c);
        wr[t] = c;
        wi[t] = s;
      }
      if (doubleAngle)
        RotateTile<true>(nt, len, zr.data(), zi.data(), wr.data(), wi.data(), aS.data(), aC.data(), aS2.data(), aC2.data());
      else
        RotateTile<false>(nt, len, zr.data(), zi.data(), wr.data(), wi.data(), aS.data(), aC.data(), aS2.data(), aC2.data());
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
}

double SCARGLE_VALUE(double S, double C, double S2, double C2, double T, double* tauOut) {
  double tau = 0.0;
  if (std::fabs(S2) > kTinyTolerance || std::fabs(C2) > kTinyTolerance)
    tau = std::atan2(S2, C2) * 0.079577471545947673;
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

void FOLDING_PERIODOGRAM(IndexingRun& run, std::vector<double>& P) {
  std::vector<double> d;
  TRIPLE_VOLUMES(run.ReflectionList, run.N(), d);
  const double T = TripleCount(d);
  const std::size_t M = run.VolumeGrid.size();
  P.assign(M, 0.0);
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
      run.Log(rec::X(1) + rec::ES(15, 5, run.VolumeGrid[m]) + rec::F(15, 3, 1.0 / run.VolumeGrid[m]) + rec::X(2) +
              rec::EN(15, 5, P[m]));
    run.Log("");
  }
}

namespace {

void Sums(IndexingRun& run, bool doubleAngle, PeriodogramSums& sums) {
  std::vector<double> d;
  TRIPLE_VOLUMES(run.ReflectionList, run.N(), d);
  const double D = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
  const double q = 1.0 / (2.0 * run.s.ExtentOfTheSearch + 2.0);
  PERIODOGRAM_SUMS(d, run.VolumeGrid, D, q, doubleAngle, sums);
}

}  // namespace

void RAYLEIGH_PERIODOGRAM(IndexingRun& run, std::vector<double>& P) {
  PeriodogramSums sums;
  Sums(run, false, sums);
  const std::size_t M = run.VolumeGrid.size();
  P.resize(M);
  for (std::size_t m = 0; m < M; ++m) P[m] = (sums.S[m] * sums.S[m] + sums.C[m] * sums.C[m]) / (sums.T * sums.T);
  if (run.LogOpen()) {
    LogTableHead(run, "Rayleigh periodogram :", "      RS volume      DS volume      Periodogram   Phase [deg]");
    for (std::size_t m = 0; m < M; ++m)
      run.Log(rec::X(1) + rec::ES(15, 5, run.VolumeGrid[m]) + rec::F(15, 3, 1.0 / run.VolumeGrid[m]) + rec::X(2) +
              rec::EN(15, 5, P[m]) + rec::F(10, 1, std::atan2(sums.S[m], sums.C[m]) * kDeg));
    run.Log("");
  }
}

void SCARGLE_PERIODOGRAM(IndexingRun& run, std::vector<double>& P) {
  PeriodogramSums sums;
  Sums(run, true, sums);
  const std::size_t M = run.VolumeGrid.size();
  P.resize(M);
  std::vector<double> tau(M);
  for (std::size_t m = 0; m < M; ++m)
    P[m] = SCARGLE_VALUE(sums.S[m], sums.C[m], sums.S2[m], sums.C2[m], sums.T, &tau[m]);
  if (run.LogOpen()) {
    LogTableHead(run, "Scargle periodogram :", "      RS volume      DS volume      Periodogram  Scargle tau [deg]");
    for (std::size_t m = 0; m < M; ++m)
      run.Log(rec::X(1) + rec::ES(15, 5, run.VolumeGrid[m]) + rec::F(15, 3, 1.0 / run.VolumeGrid[m]) + rec::X(2) +
              rec::EN(15, 5, P[m]) + rec::F(10, 1, tau[m] * 360.0));
    run.Log("");
  }
}

int PEAK_FRAGMENTS(int G) {
  if (G < 100) return 1;
  const std::int64_t F = ROUND(0.7213475204444817 * std::log(0.01 * G));
  return int(std::clamp<std::int64_t>(F, 1, 16));
}

void ADD_FUNDAMENTAL_VOLUMES(IndexingRun& run, const std::vector<double>& P, const std::vector<int>& peaks) {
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
  for (int p : peaks) {
    const double Vp = 1.0 / run.VolumeGrid[p];
    int best = -1;
    const double Vlast = 1.0 / run.VolumeGrid[G];
    for (int k = 2;; ++k) {
      const double m = (V0 - Vp / k) / dV;
      if (m > G + w || Vp / k < 0.5 * Vlast) break;
      const int lo = int(std::max<double>(0, std::floor(m) - w));
      const int hi = int(std::min<double>(G, std::ceil(m) + w));
      if (lo > hi) continue;
      const int at = int(std::max_element(P.begin() + lo, P.begin() + hi + 1) - P.begin());
      if (P[at] >= kFundamentalRatio * P[p]) best = at;
    }
    if (best < 0 || known(run.VolumeGrid[best])) continue;
    if (int(run.TestVolumes.size()) >= kMaxTestVolumes) break;
    run.TestVolumes.push_back(run.VolumeGrid[best]);
  }
}

void COMPUTE_PERIODOGRAM(IndexingRun& run, const std::string& name) {
  const int G = run.GridCount;
  const int t = run.s.TypeOfPeriodogram;
  const int E = run.s.ExtentOfTheSearch;
  std::vector<double> P(std::size_t(G) + 1, 0.0), Q;
  int kind = std::abs(t);  // 1 folding, 2 Rayleigh, 3 Scargle, 4 Rayleigh x Scargle
  if (t == 0) kind = E == 0 ? 1 : E == 5 ? 4 : 2;
  static const char* const kConsole[] = {"", "Calculating folding periodogram", "Calculating Rayleigh periodogram",
                                         "Calculating Scargle periodogram",
                                         "Calculating Rayleigh x Scargle periodogram"};
  static const char* const kHeader[] = {"", "       Folding periodogram created by Tessal_03.exe",
                                        "       Rayleigh periodogram created by Tessal_03.exe",
                                        "       Scargle periodogram created by Tessal_03.exe",
                                        "       Rayleigh x Scargle periodogram created by Tessal_03.exe"};
  std::ofstream file;
  if (t < 0) {
    const std::string path = PeriodogramFileName(name);
    file.open(path, std::ios::binary | std::ios::trunc);
    if (!file) {
      run.console.Line(rec::Free("Error: Cannot create " + path + "."));
      throw StopRun{1};
    }
  }
  run.console.Line(rec::Free(kConsole[kind]));
  if (t < 0) file << rec::Free(kHeader[kind]) << "\r\n";
  switch (kind) {
    case 1: FOLDING_PERIODOGRAM(run, P); break;
    case 2: RAYLEIGH_PERIODOGRAM(run, P); break;
    case 3: SCARGLE_PERIODOGRAM(run, P); break;
    default:
      RAYLEIGH_PERIODOGRAM(run, P);
      SCARGLE_PERIODOGRAM(run, Q);
      for (std::size_t m = 0; m < P.size(); ++m) P[m] *= Q[m];
  }
  if (t < 0) {
    file << rec::Free("  Number of periods :" + rec::Int(std::int64_t(G) + 1)) << "\r\n";
    file << rec::Free("  Cell volume            Periodogram") << "\r\n";
    for (int m = 0; m <= G; ++m)
      file << rec::X(1) << rec::F(14, 2, 1.0 / run.VolumeGrid[m]) << rec::X(2) << rec::EN(15, 5, P[m]) << "\r\n";
    file.close();
    if (!file) {
      run.console.Line(rec::Free("Error: Cannot write " + PeriodogramFileName(name) + "."));
      throw StopRun{1};
    }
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
  const std::vector<double> P0 = P;  // the periodogram before the peaks are cleared
  std::vector<int> peaks;
  for (int f = 0; f < F; ++f) {
    for (int k = 0; k < K; ++k) {
      if (int(run.TestVolumes.size()) >= kMaxTestVolumes) break;
      const auto first = P.begin() + lo[f];
      const auto last = P.begin() + hi[f] + 1;
      const auto best = std::max_element(first, last);  // the first index of the maximum
      if (!(*best > 0.0)) break;
      const int p = int(best - P.begin());
      run.TestVolumes.push_back(run.VolumeGrid[p]);
      peaks.push_back(p);
      for (int m = std::max(0, p - w); m <= std::min(G, p + w); ++m) P[m] = 0.0;
    }
  }
  ADD_FUNDAMENTAL_VOLUMES(run, P0, peaks);
  if (run.LogOpen()) {
    run.Log(rec::Free(std::string(59, '=')));
    run.Log(rec::Free("Searching for peaks in following fragments of periodogram : "));
    run.Log(rec::Free("         No          Start            End"));
    for (int f = 0; f < F; ++f) {
      run.Log(rec::Free(rec::Int(f + 1) + "   " + rec::Int(lo[f]) + "   " + rec::Int(hi[f])));
      run.Log(rec::X(4) + "DS vol :" + rec::F(15, 3, 1.0 / run.VolumeGrid[lo[f]]) +
              rec::F(15, 3, 1.0 / run.VolumeGrid[hi[f]]));
      run.Log(rec::X(4) + "RS vol :" + rec::ES(15, 5, run.VolumeGrid[lo[f]]) + rec::ES(15, 5, run.VolumeGrid[hi[f]]));
    }
    run.Log(rec::Free(std::string(57, '-')));
    run.Log(rec::Free("The final list of test volumes :"));
    run.Log(rec::Free("   No      RS volume      DS volume"));
    for (std::size_t i = 0; i < run.TestVolumes.size(); ++i)
      run.Log(rec::X(1) + rec::I(5, std::int64_t(i) + 1) + rec::ES(15, 5, run.TestVolumes[i]) +
              rec::F(15, 3, 1.0 / run.TestVolumes[i]));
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
