#include "indexer/basis_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "common/linalg.h"
#include "common/worker_pool.h"
#include "indexer/records.h"
#include "indexer/solution_store.h"

namespace tessal {

namespace {

constexpr double kHuge = std::numeric_limits<double>::max();

using mirvo::la::Cross;

Vec3 RoundVec(const Vec3& h) { return {ROUND_D(h[0]), ROUND_D(h[1]), ROUND_D(h[2])}; }

// The least-squares fit of FIT_BASIS_LSQ, accumulated row by row. The sums are built in the
// same order as a fit over all rows at once, so the result is the same to the last bit.
struct IncrementalFit {
  Mat3 A{}, C{};
  void Add(const Vec3& g, const Vec3& h) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        A[i][j] += h[i] * h[j];
        C[i][j] += h[i] * g[j];
      }
  }
  // Returns true (failed) when the index triples lie in a plane; B is unchanged then.
  bool Solve(Mat3& B) const {
    Mat3 Ainv;
    if (INVERSE3(A, Ainv, 2.220446049250313e-16)) return true;
    B = MATMUL(Ainv, C);
    return false;
  }
};

}  // namespace

const ExtentRow& EXTENT_TABLE(int E) {
  static const ExtentRow kTable[] = {{0.0045, 0.0015, 3}, {0.006, 0.0012, 5},  {0.009, 0.0009, 7},
                                     {0.015, 0.0006, 10}, {0.024, 0.0004, 13}, {0.03, 0.0003, 16}};
  return kTable[E];
}

double VOLUME_BAND(int E) { return EXTENT_TABLE(E).range; }

int VOLUME_STEPS(int E) { return int(ROUND(EXTENT_TABLE(E).range / EXTENT_TABLE(E).step)); }

int DROP_COUNT(int N, double f) { return int(std::min<std::int64_t>(N - 3, ROUND((1.0 - f) * N))); }

int TRIPLE_INDEX(double r, int maxIndex) {
  const std::int64_t n = ROUND(r);
  if (std::fabs(double(n) - r) <= 0.35 && n >= 1 && n <= maxIndex) return int(n);
  return 0;
}

namespace {

// How the singularity tests whose tolerance scales with the test volume V came out in one
// computation (tolerance f V with f = 0.5 or 0.01; singular when the tolerance exceeds |det|).
// The same computation at another volume V' takes the same path, and so gives the same bits,
// when each of these tests comes out the same at V': singularAbove < f V' <= regularBelow.
struct VolumeTests {
  static constexpr double kFactor[2] = {0.5, 0.01};
  double singularAbove[2] = {-kHuge, -kHuge};  // largest |det| found singular
  double regularBelow[2] = {kHuge, kHuge};     // smallest |det| found regular
  void Note(int f, double tolerance, double absDet) {
    if (!std::isfinite(absDet)) return;  // singular at every volume
    if (tolerance > absDet)
      singularAbove[f] = std::max(singularAbove[f], absDet);
    else
      regularBelow[f] = std::min(regularBelow[f], absDet);
  }
  bool Hold(double V) const {
    for (int f = 0; f < 2; ++f) {
      const double t = kFactor[f] * V;
      if (!(t > singularAbove[f] && t <= regularBelow[f])) return false;
    }
    return true;
  }
};

// INVERSE3 with the tolerance f V, its outcome noted in `tests` when given.
bool InverseAt(const Mat3& m, Mat3& inverse, int f, double V, VolumeTests* tests) {
  const double tolerance = VolumeTests::kFactor[f] * V;
  if (tests) tests->Note(f, tolerance, std::fabs(DET3(m)));
  return INVERSE3(m, inverse, tolerance);
}

struct Found {
  Mat3 B;
  Counts c;
};

// What one passing triple gave at a volume step: the bases to save, in the order of the
// candidates, and the volumes at which the same computation gives the same.
struct Outcome {
  VolumeTests tests;
  std::vector<Found> found;
};

// The outcome of a triple depends on the triple, its index n, the test volume only through the
// tests above, and on the prominent reflections only where a refit reads them: all of them for
// extents 0 and 1, the three shortest for extents 3 to 5. Steps of neighbouring (and of
// different) test volumes meet the same triples again and again; their outcomes are kept for
// the run and shared by the worker threads (each is computed from the run's data alone, so it
// does not matter which thread computes it).
struct OutcomeKey {
  std::array<int, 7> r;     // reflection numbers of the triple, n, the three shortest (or -1)
  std::vector<int> active;  // extents 0 and 1 only
  bool operator==(const OutcomeKey& o) const { return r == o.r && active == o.active; }
};

struct OutcomeKeyHash {
  std::size_t operator()(const OutcomeKey& k) const {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](int v) { h = (h ^ std::uint64_t(std::uint32_t(v))) * 1099511628211ull; };
    for (int v : k.r) mix(v);
    for (int v : k.active) mix(v);
    return std::size_t(h ^ (h >> 29));
  }
};

class OutcomeMemo {
 public:
  // A kept outcome valid at volume V, or null.
  const Outcome* Find(const OutcomeKey& key, double V) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = map_.find(key);
    if (it == map_.end()) return nullptr;
    for (const auto& o : it->second)
      if (o->tests.Hold(V)) return o.get();
    return nullptr;
  }
  void Keep(const OutcomeKey& key, Outcome&& o) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (kept_ + o.found.size() + 1 > kMaxKept) return;  // memory bound; later steps compute afresh
    kept_ += o.found.size() + 1;
    map_[key].push_back(std::make_unique<const Outcome>(std::move(o)));
  }

 private:
  static constexpr std::size_t kMaxKept = std::size_t(1) << 19;  // bases, about 50 MB
  std::mutex mutex_;
  std::unordered_map<OutcomeKey, std::vector<std::unique_ptr<const Outcome>>, OutcomeKeyHash> map_;
  std::size_t kept_ = 0;
};

// Nearest integer (halves away from zero) of x >= 0 or NaN, as ROUND gives it, inline: the
// ranking takes it for every triple at every step. x - trunc(x) is exact below 2^52, and above
// it x is already an integer.
inline std::int64_t RoundNonNegative(double x) {
  if (!(x < 9.0e18)) return x >= 9.0e18 ? std::int64_t(9.0e18) : 0;
  const std::int64_t t = std::int64_t(x);
  return t + std::int64_t(x - double(t) >= 0.5);  // no branch: the halves come at random
}

// The per-run part of the search: settings, the ranking weights in fixed point, the
// determinants of all triples of reflections when they fit in memory, and the kept outcomes.
struct SearchContext {
  explicit SearchContext(const IndexingRun& r);

  const IndexingRun& run;
  int E, nmax, N;
  double threshold;                     // of REFIT_WITH_SUPPORTING
  std::int64_t W[511];                  // weights in units of 2^-40
  std::vector<Vec3> all;                // g_1 ... g_N
  std::vector<double> gx, gy, gz;       // their components, for the vector lanes
  std::vector<double> det;              // |det| of the triples i < j < k in lexicographic order, or empty
  double detMax = 0.0;                  // the largest of them
  bool detFinite = true;                // all of them finite (degenerate input may give NaN or infinity)
  std::vector<std::int64_t> pairStart;  // number of triple (i, j, j + 1), at i N + j
  OutcomeMemo memo;

  // Which determinants occur, coarsely: bit b is set when some triple's |det| has its bit
  // pattern's top 24 bits (sign, exponent, 12 mantissa bits) equal to b. The key is monotone in
  // |det|, so an empty key range proves that no |det| lies in the matching interval.
  std::vector<std::uint64_t> detKeys;
  bool detKeysValid = false;
  double detSlack = 0.0;  // bound on |DET3 - cross-product form| of any triple
  static std::size_t Key(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return std::size_t(bits >> 40);
  }
  void NoteKey(double d) {
    const std::size_t k = Key(d);
    detKeys[k >> 6] |= std::uint64_t(1) << (k & 63);
  }
  // True when no triple of any reflections can pass the volume test at volume V, so that the
  // step can yield no basis whichever reflections the ranking keeps.
  bool NoTripleCanPass(double V) const;

  // Without the determinants, the cross products g_a x g_b (a < b) of all pairs, at
  // crossStart[a] + (b - a - 1): a determinant is then one dot product, the same bits.
  std::vector<Vec3> cross;
  std::vector<std::size_t> crossStart;

  double TripleDet(int a, int b, int c) const {  // a < b < c
    if (!det.empty()) return det[std::size_t(pairStart[std::size_t(a) * N + b] + (c - b - 1))];
    if (!cross.empty()) return std::fabs(DOT(cross[crossStart[a] + std::size_t(b - a - 1)], all[c]));
    return std::fabs(DOT(Cross(all[a], all[b]), all[c]));
  }
};

// Determinants kept per run up to this many triples (64 MB; N up to 369); beyond, the cross
// products of all pairs (12 MB for 999 reflections).
constexpr std::size_t kMaxCachedTriples = std::size_t(1) << 23;

SearchContext::SearchContext(const IndexingRun& r)
    : run(r),
      E(r.s.ExtentOfTheSearch),
      nmax(EXTENT_TABLE(r.s.ExtentOfTheSearch).maxIndex),
      N(r.N()),
      threshold(1.15 * r.s.TheMainCriterion),
      all(r.ReflectionList.begin(), r.ReflectionList.begin() + r.N()) {
  // Scaling by 2^40 is exact, as ldexp is.
  for (int i = 0; i < 511; ++i) W[i] = std::llround(r.VonMisesTable[i] * 1099511627776.0);
  for (const Vec3& g : all) {
    gx.push_back(g[0]);
    gy.push_back(g[1]);
    gz.push_back(g[2]);
  }
  const std::size_t triples = N >= 3 ? std::size_t(N) * (N - 1) * (N - 2) / 6 : 0;
  if (triples == 0) return;
  // The two forms of a determinant (cofactors by DET3, cross product then dot) differ by a few
  // roundings of terms no larger than gmax^3; 64 units of 2^-53 of gmax^3 bound that.
  double gmax = 0.0;
  for (const Vec3& g : all) gmax = std::max(gmax, VNORM(g));
  detSlack = 64.0 * 1.1102230246251565e-16 * gmax * gmax * gmax;
  detKeys.assign((std::size_t(0x7FF) << 12 >> 6) + 1, 0);
  detKeysValid = std::isfinite(detSlack);
  const bool keep = triples <= kMaxCachedTriples;
  if (keep) {
    det.reserve(triples);
    pairStart.assign(std::size_t(N) * N, 0);
  } else {
    crossStart.resize(std::size_t(N));
    cross.reserve(std::size_t(N) * (N - 1) / 2);
    for (int a = 0; a < N; ++a) {
      crossStart[a] = cross.size();
      for (int b = a + 1; b < N; ++b) cross.push_back(Cross(all[a], all[b]));
    }
  }
  for (int i = 0; i < N - 2; ++i)
    for (int j = i + 1; j < N - 1; ++j) {
      if (keep) pairStart[std::size_t(i) * N + j] = std::int64_t(det.size());
      const Vec3 c = Cross(all[i], all[j]);
      for (int k = j + 1; k < N; ++k) {
        const double d = std::fabs(DOT(c, all[k]));
        if (keep) det.push_back(d);
        if (!std::isfinite(d)) {
          detFinite = false;
          detKeysValid = false;
        } else {
          detMax = std::max(detMax, d);
          NoteKey(d);
        }
      }
    }
}

bool SearchContext::NoTripleCanPass(double V) const {
  if (!detKeysValid || !(V > 0.0) || !std::isfinite(V)) return false;
  // A triple passes only with r = |det| / V in [0.65, nmax + 0.35]; the slack covers the
  // roundings of r, of the bounds and of the other form of the determinant.
  const double lo = std::max(0.0, 0.65 * V * (1.0 - 1e-9) - detSlack);
  const double hi = (nmax + 0.35) * V * (1.0 + 1e-9) + detSlack;
  if (!std::isfinite(hi)) return false;
  const std::size_t a = Key(lo), b = Key(hi);
  for (std::size_t k = a; k <= b;) {
    if ((k & 63) == 0 && k + 63 <= b) {
      if (detKeys[k >> 6]) return false;
      k += 64;
      continue;
    }
    if (detKeys[k >> 6] >> (k & 63) & 1) return false;
    ++k;
  }
  return true;
}

// |h - round h| without a branch on the side of the nearest integer: with d = |h - trunc h|
// (exact) it is min(d, 1 - d), exactly (1 - d is exact for d in [0.5, 1)). Huge and NaN h take
// the plain form.
inline double IndexDeviation(double h) {
  if (!(std::fabs(h) < 4.5e15)) return std::fabs(h - ROUND_D(h));
  const double d = std::fabs(h - double(std::int64_t(h)));
  return std::min(d, 1.0 - d);
}

// The searches at the volume steps read only the run's settings, reflections and tables; the
// volume comes as an argument, so that steps can run side by side while the store is updated.
// `selected` has room for n flags. Every inversion whose tolerance scales with V is noted in
// `tests` when given.
bool REFIT_WITH_SUPPORTING(double threshold, double V, Mat3& B, const Vec3* x, int n, const int p[3], char* selected,
                           VolumeTests* tests) {
  Mat3 Binv;
  if (InverseAt(B, Binv, 0, V, tests)) return true;
  std::fill(selected, selected + n, char(0));
  IncrementalFit fit;
  for (int t = 0; t < 3; ++t) {
    fit.Add(x[p[t]], RoundVec(ROW_TIMES(x[p[t]], Binv)));
    selected[p[t]] = 1;
  }
  bool failed = false;
  for (int pass = 0; pass < n - 3; ++pass) {
    double best = kHuge;
    int bi = -1;
    for (int i = 0; i < n; ++i) {
      if (selected[i]) continue;
      // The deviation max_j |h_j - round h_j|; a reflection is passed over as soon as one
      // component reaches the running minimum (or is NaN), since it can no longer be smaller.
      const Vec3& g = x[i];
      const double e0 = IndexDeviation(g[0] * Binv[0][0] + g[1] * Binv[1][0] + g[2] * Binv[2][0]);
      if (!(e0 < best)) continue;
      const double e1 = IndexDeviation(g[0] * Binv[0][1] + g[1] * Binv[1][1] + g[2] * Binv[2][1]);
      if (!(e1 < best)) continue;
      const double e2 = IndexDeviation(g[0] * Binv[0][2] + g[1] * Binv[1][2] + g[2] * Binv[2][2]);
      if (!(e2 < best)) continue;
      best = std::max(e0, std::max(e1, e2));
      bi = i;
    }
    if (bi < 0 || best > threshold) return failed;
    selected[bi] = 1;
    fit.Add(x[bi], RoundVec(ROW_TIMES(x[bi], Binv)));
    if (fit.Solve(B)) return true;
    // A singular refitted basis keeps the previous inverse for the next selection; a later
    // successful fit clears the flag again.
    failed = InverseAt(B, Binv, 0, V, tests);
  }
  return failed;
}

// The positions of the three shortest of x[0 ... m-1] (the first of equal lengths first).
std::array<int, 3> ThreeShortest(const Vec3* x, int m) {
  std::vector<double> len(m);
  for (int i = 0; i < m; ++i) len[i] = VNORM(x[i]);
  std::array<int, 3> s{};
  for (int t = 0; t < 3; ++t) {
    double best = kHuge;
    s[t] = 0;
    for (int i = 0; i < m; ++i)
      if (len[i] < best) {
        best = len[i];
        s[t] = i;
      }
    len[s[t]] = kHuge;
  }
  return s;
}

// The refit from the three shortest reflections xs, found by the caller.
bool REFIT_FROM_SHORTEST(double V, Mat3& B, const Vec3 xs[3], VolumeTests* tests) {
  Mat3 Binv;
  if (InverseAt(B, Binv, 1, V, tests)) return true;
  Vec3 G[3], H[3];
  for (int t = 0; t < 3; ++t) {
    const Vec3 h = ROW_TIMES(xs[t], Binv);
    if (MAX_INT_DEVIATION(h) > 0.25) return true;
    G[t] = xs[t];
    H[t] = RoundVec(h);
  }
  return FIT_BASIS_LSQ(3, G, H, B);
}

// One row (i, j) of the first scoring pass: for the triples (i, j, k) with the determinants
// d_k, the phase index round(d_k q) mod 511 (every d q below 2^31); the weight is added to the
// score S[k] of the third reflection, and the row's sum, which goes to both i and j, is
// returned. Integer sums, so the grouping does not matter. The determinants come from the
// kept list (d) or as |c . g_k| from the pair's cross product c and the reflections' components
// (gx, gy, gz); the phase indices are kept in ph when it is given.
//
// Four triples per step in vector lanes (GCC's vector extension: element-wise IEEE double
// arithmetic, the same bits as the scalar forms). The index is formed in doubles, exactly:
// t = trunc(x) by conversion through 32 bits, r = t + (x - t >= 0.5), and r mod 511 as
// r - 511 trunc(r / 511) (the quotient is correctly rounded and at least 1/511 from the next
// integer unless it is one, so its truncation is exact).
typedef double RankV4d __attribute__((vector_size(32)));
typedef std::int64_t RankV4l __attribute__((vector_size(32)));
typedef std::int32_t RankV4i __attribute__((vector_size(16)));

inline std::int32_t PhaseIndex(double x) {
  const std::int32_t t = std::int32_t(x);
  return (t + std::int32_t(x - double(t) >= 0.5)) % 511;
}

// PhaseIndex of four non-negative phases x (in 1/511 periods) at once, formed in doubles as
// described above; inlined into each clone of its callers.
inline __attribute__((always_inline)) RankV4i PhaseIndexLanes(const RankV4d& x) {
  const RankV4d half = {0.5, 0.5, 0.5, 0.5}, m511 = {511.0, 511.0, 511.0, 511.0};
  const RankV4d one = {1.0, 1.0, 1.0, 1.0}, zero = {0.0, 0.0, 0.0, 0.0};
  const RankV4d t = __builtin_convertvector(__builtin_convertvector(x, RankV4i), RankV4d);
  const RankV4d r = t + ((x - t) >= half ? one : zero);
  const RankV4d k511 = __builtin_convertvector(__builtin_convertvector(r / m511, RankV4i), RankV4d);
  return __builtin_convertvector(r - m511 * k511, RankV4i);
}

__attribute__((target_clones("avx2", "default"))) std::int64_t ScoreRow(const double* d, const Vec3* c,
                                                                        const double* gx, const double* gy,
                                                                        const double* gz, int count, double q,
                                                                        const std::int64_t* W, std::int64_t* S,
                                                                        std::uint16_t* ph) {
  RankV4l acc{};
  int k = 0;
  const RankV4d vq = {q, q, q, q}, zero = {0.0, 0.0, 0.0, 0.0};
  for (; k + 4 <= count; k += 4) {
    RankV4d dv;
    if (d) {
      __builtin_memcpy(&dv, d + k, sizeof dv);
    } else {
      RankV4d x, y, z;
      __builtin_memcpy(&x, gx + k, sizeof x);
      __builtin_memcpy(&y, gy + k, sizeof y);
      __builtin_memcpy(&z, gz + k, sizeof z);
      const double c0 = (*c)[0], c1 = (*c)[1], c2 = (*c)[2];
      dv = c0 * x + c1 * y + c2 * z;  // DOT(c, g): (c0 g0 + c1 g1) + c2 g2
      dv = dv < zero ? -dv : dv;
    }
    const RankV4i idx = PhaseIndexLanes(dv * vq);
    const RankV4l w = {W[idx[0]], W[idx[1]], W[idx[2]], W[idx[3]]};
    RankV4l sv;
    __builtin_memcpy(&sv, S + k, sizeof sv);
    sv += w;
    __builtin_memcpy(S + k, &sv, sizeof sv);
    acc += w;
    if (ph)
      for (int l = 0; l < 4; ++l) ph[k + l] = std::uint16_t(idx[l]);
  }
  std::int64_t sum = acc[0] + acc[1] + acc[2] + acc[3];
  for (; k < count; ++k) {
    const double dk = d ? d[k] : std::fabs(DOT(*c, Vec3{gx[k], gy[k], gz[k]}));
    const std::int32_t idx = PhaseIndex(dk * q);
    if (ph) ph[k] = std::uint16_t(idx);
    const std::int64_t w = W[idx];
    S[k] += w;
    sum += w;
  }
  return sum;
}

// The drops after the first pass, for the reflections without kept determinants, on the
// remaining reflections in compacted order (components rx, ry, rz and scores Sc aligned with
// the active positions): the weights of the dropped reflection's triples are subtracted from
// Sc[b] and their sum is returned. DropRowFixed: determinants |c . g_b| with a fixed cross
// product c; DropRowPairs: |(g_u x g_b) . g_p|, the cross product of each pair formed as Cross
// does. Same lanes and index arithmetic as ScoreRow.
__attribute__((target_clones("avx2", "default"))) std::int64_t DropRow(const Vec3& c, const Vec3& gu, const Vec3& gp,
                                                                       bool pairs, const double* rx, const double* ry,
                                                                       const double* rz, int count, double q,
                                                                       const std::int64_t* W, std::int64_t* Sc) {
  RankV4l acc{};
  int k = 0;
  const RankV4d vq = {q, q, q, q}, zero = {0.0, 0.0, 0.0, 0.0};
  for (; k + 4 <= count; k += 4) {
    RankV4d x, y, z, dv;
    __builtin_memcpy(&x, rx + k, sizeof x);
    __builtin_memcpy(&y, ry + k, sizeof y);
    __builtin_memcpy(&z, rz + k, sizeof z);
    if (pairs) {
      const RankV4d k0 = gu[1] * z - gu[2] * y, k1 = gu[2] * x - gu[0] * z, k2 = gu[0] * y - gu[1] * x;
      dv = k0 * gp[0] + k1 * gp[1] + k2 * gp[2];
    } else {
      dv = c[0] * x + c[1] * y + c[2] * z;
    }
    dv = dv < zero ? -dv : dv;
    const RankV4i idx = PhaseIndexLanes(dv * vq);
    const RankV4l w = {W[idx[0]], W[idx[1]], W[idx[2]], W[idx[3]]};
    RankV4l sv;
    __builtin_memcpy(&sv, Sc + k, sizeof sv);
    sv -= w;
    __builtin_memcpy(Sc + k, &sv, sizeof sv);
    acc += w;
  }
  std::int64_t sum = acc[0] + acc[1] + acc[2] + acc[3];
  for (; k < count; ++k) {
    const Vec3 g{rx[k], ry[k], rz[k]};
    const double dk = pairs ? std::fabs(DOT(Cross(gu, g), gp)) : std::fabs(DOT(c, g));
    const std::int64_t w = W[PhaseIndex(dk * q)];
    Sc[k] -= w;
    sum += w;
  }
  return sum;
}

// The reflections kept by the ranking at volume V, from all N reflections (positions 0 ... N-1).
// Each score is an exact sum of fixed-point weights, so it is built once from all triples and
// then lowered by the triples of each dropped reflection; this gives the scores that a fresh
// sum over the remaining pairs gives in every pass.
std::vector<int> RankedReflections(const SearchContext& ctx, double V, int D) {
  const int N = ctx.N;
  const double q = 511.0 / V;
  // The phase index round(d q) is taken in 64 bits; a ratio beyond that range (degenerate
  // input only) saturates instead of overflowing.
  auto weight = [&](double d) { return ctx.W[RoundNonNegative(d * q) % 511]; };
  std::vector<std::int64_t> S(N, 0);
  std::vector<int> pos(N);  // active positions, increasing
  for (int i = 0; i < N; ++i) pos[i] = i;
  // With the determinants at hand, each triple's phase index is also kept for this step, for
  // the updates after each drop.
  thread_local std::vector<std::uint16_t> phase;
  const bool cached = !ctx.det.empty();
  if (D > 0) {
    if (cached && ctx.detFinite && ctx.detMax * q < 2.0e9) {
      // Every phase index fits in a signed 32-bit integer (the usual case): the row kernel.
      phase.resize(ctx.det.size());
      const double* d = ctx.det.data();
      std::uint16_t* ph = phase.data();
      for (int i = 0; i < N - 2; ++i)
        for (int j = i + 1; j < N - 1; ++j) {
          const int count = N - j - 1;
          const std::int64_t sum =
              ScoreRow(d, nullptr, nullptr, nullptr, nullptr, count, q, ctx.W, S.data() + j + 1, ph);
          S[i] += sum;
          S[j] += sum;
          d += count;
          ph += count;
        }
    } else if (cached) {
      phase.resize(ctx.det.size());
      const double* d = ctx.det.data();
      std::uint16_t* ph = phase.data();
      for (int i = 0; i < N - 2; ++i)
        for (int j = i + 1; j < N - 1; ++j) {
          std::int64_t si = 0, sj = 0;
          for (int k = j + 1; k < N; ++k, ++d, ++ph) {
            const std::int64_t idx = RoundNonNegative(*d * q) % 511;
            *ph = std::uint16_t(idx);
            const std::int64_t w = ctx.W[idx];
            si += w;
            sj += w;
            S[k] += w;
          }
          S[i] += si;
          S[j] += sj;
        }
    } else if (ctx.detFinite && ctx.detMax * q < 2.0e9) {
      for (int i = 0; i < N - 2; ++i)
        for (int j = i + 1; j < N - 1; ++j) {
          const Vec3 c = Cross(ctx.all[i], ctx.all[j]);
          const std::int64_t sum = ScoreRow(nullptr, &c, ctx.gx.data() + j + 1, ctx.gy.data() + j + 1,
                                            ctx.gz.data() + j + 1, N - j - 1, q, ctx.W, S.data() + j + 1, nullptr);
          S[i] += sum;
          S[j] += sum;
        }
    } else {
      for (int i = 0; i < N - 2; ++i)
        for (int j = i + 1; j < N - 1; ++j) {
          const Vec3 c = Cross(ctx.all[i], ctx.all[j]);
          std::int64_t sum = 0;  // the row's share of i and j, in a register
          for (int k = j + 1; k < N; ++k) {
            const std::int64_t w = weight(std::fabs(DOT(c, ctx.all[k])));
            sum += w;
            S[k] += w;
          }
          S[i] += sum;
          S[j] += sum;
        }
    }
  }
  if (!cached && ctx.detFinite && ctx.detMax * q < 2.0e9) {
    // The drops in compacted order: the remaining reflections' components and scores move
    // down with the active list, so that the triples of each dropped reflection are taken row
    // by row in the vector lanes.
    std::vector<double> rx(ctx.gx), ry(ctx.gy), rz(ctx.gz);
    std::vector<std::int64_t> Sc(S);
    auto removeAt = [](auto& v, int at) { v.erase(v.begin() + at); };
    for (int pass = 0; pass < D; ++pass) {
      const int m = int(pos.size());
      int pi = 0;
      for (int i = 1; i < m; ++i)
        if (Sc[i] < Sc[pi]) pi = i;
      const int p = pos[pi];
      removeAt(pos, pi);
      removeAt(Sc, pi);
      removeAt(rx, pi);
      removeAt(ry, pi);
      removeAt(rz, pi);
      if (pass + 1 == D) break;
      // Positions below pi now hold the reflections before p, the others those after it.
      const int r = m - 1;
      const Vec3& gp = ctx.all[p];
      for (int a = 0; a < r - 1; ++a) {
        const Vec3& gu = ctx.all[pos[a]];
        std::int64_t su = 0;
        if (a >= pi) {  // p < u < v: (g_p x g_u) . g_v
          const Vec3 c = Cross(gp, gu);
          su += DropRow(c, gu, gp, false, &rx[a + 1], &ry[a + 1], &rz[a + 1], r - a - 1, q, ctx.W, &Sc[a + 1]);
        } else {
          // u < v < p: (g_u x g_v) . g_p; u < p < v: (g_u x g_p) . g_v
          if (pi > a + 1)
            su += DropRow(gp, gu, gp, true, &rx[a + 1], &ry[a + 1], &rz[a + 1], pi - a - 1, q, ctx.W, &Sc[a + 1]);
          if (r > pi) {
            const Vec3 c = Cross(gu, gp);
            su += DropRow(c, gu, gp, false, &rx[pi], &ry[pi], &rz[pi], r - pi, q, ctx.W, &Sc[pi]);
          }
        }
        Sc[a] -= su;
      }
    }
    return pos;
  }
  for (int pass = 0; pass < D; ++pass) {
    const int m = int(pos.size());
    int pi = 0;
    for (int i = 1; i < m; ++i)
      if (S[pos[i]] < S[pos[pi]]) pi = i;
    const int p = pos[pi];
    pos.erase(pos.begin() + pi);
    if (pass + 1 == D) break;
    // Remove the dropped reflection's triples from the scores of the others.
    const int r = int(pos.size());
    if (cached) {
      const std::int64_t* start = ctx.pairStart.data();
      const std::uint16_t* ph = phase.data();
      for (int a = 0; a < r - 1; ++a) {
        const int u = pos[a];
        std::int64_t su = 0;  // u's share, in a register rather than through memory
        for (int b = a + 1; b < r; ++b) {
          const int v = pos[b];  // u < v
          const std::int64_t t = p < u   ? start[std::size_t(p) * N + u] + (v - u - 1)
                                 : p < v ? start[std::size_t(u) * N + p] + (v - p - 1)
                                         : start[std::size_t(u) * N + v] + (p - v - 1);
          const std::int64_t w = ctx.W[ph[t]];
          su += w;
          S[v] -= w;
        }
        S[u] -= su;
      }
      continue;
    }
    for (int a = 0; a < r - 1; ++a) {
      const int u = pos[a];
      std::int64_t su = 0;
      for (int b = a + 1; b < r; ++b) {
        const int v = pos[b];  // u < v
        const std::int64_t w = weight(p < u   ? ctx.TripleDet(p, u, v)
                                      : p < v ? ctx.TripleDet(u, p, v)
                                              : ctx.TripleDet(u, v, p));
        su += w;
        S[v] -= w;
      }
      S[u] -= su;
    }
  }
  return pos;
}

// The search at volume V over the reflections active[0 ... m-1]; every basis to save goes to
// save(found), in the order of the triples and of their candidates.
template <class Save>
void SEARCH_AT_VOLUME(SearchContext& ctx, double V, const int* active, int m, Save&& save) {
  IndexingRun& run = const_cast<IndexingRun&>(ctx.run);  // the log only
  const int E = ctx.E;
  std::vector<Vec3> x(m);
  for (int i = 0; i < m; ++i) x[i] = ctx.all[active[i]];
  std::array<int, 3> shortest{-1, -1, -1};
  Vec3 xs[3];
  if (E >= 3 && m >= 3) {
    const std::array<int, 3> s = ThreeShortest(x.data(), m);
    for (int t = 0; t < 3; ++t) {
      xs[t] = x[s[t]];
      shortest[t] = active[s[t]];
    }
  }
  std::vector<char> selected(std::max(ctx.N, m));
  std::vector<Mat3> candidates;
  candidates.reserve(kMaxCandidates);
  OutcomeKey key;
  if (E <= 1) key.active.assign(active, active + m);
  for (int i1 = 0; i1 < m - 2; ++i1)
    for (int i2 = i1 + 1; i2 < m - 1; ++i2)
      for (int i3 = i2 + 1; i3 < m; ++i3) {
        const Mat3 G{x[i1], x[i2], x[i3]};
        const double r = std::fabs(DET3(G)) / V;
        const int n = TRIPLE_INDEX(r, ctx.nmax);
        if (n == 0) continue;
        if (run.LogOpen()) {
          run.Log(rec::X(1) + "Passed primary tests:" + fio::FormatI(i1 + 1, 5) + fio::FormatI(i2 + 1, 5) +
                  fio::FormatI(i3 + 1, 5) + rec::X(3) + "v:" + fio::FormatF(r, 6, 2));
          run.Log(rec::X(1) +
                  "Altarnative bases : " + fio::FormatI(std::int64_t(ctx.run.sublattices.SublatticeCount(n)), 3));
        }
        const int pa[3] = {i1, i2, i3};
        const int pn[3] = {active[i1], active[i2], active[i3]};
        key.r = {pn[0], pn[1], pn[2], n, shortest[0], shortest[1], shortest[2]};
        if (const Outcome* kept = ctx.memo.Find(key, V)) {
          for (const Found& f : kept->found) save(f);
          continue;
        }
        Outcome o;
        VolumeTests* tests = &o.tests;
        auto tryBasis = [&](const Mat3& K) {
          Found f;
          o.tests.Note(0, 0.5 * V, std::fabs(DET3(K)));  // the singularity test of TRY_BASIS
          if (BASIS_TO_SAVE(ctx.run, V, K, f.B, f.c)) {
            o.found.push_back(f);
            save(f);
          }
        };
        CANDIDATE_BASES(ctx.run.sublattices, n, G, candidates);
        for (const Mat3& cand : candidates) {
          Mat3 A = cand;
          REDUCE_CANDIDATE(A);
          Mat3 B = A;
          if (E <= 1) {
            if (!REFIT_WITH_SUPPORTING(ctx.threshold, V, B, x.data(), m, pa, selected.data(), tests)) tryBasis(B);
          } else if (E == 2) {
            if (!REFIT_WITH_SUPPORTING(ctx.threshold, V, B, ctx.all.data(), ctx.N, pn, selected.data(), tests))
              tryBasis(B);
          } else {
            if (REFIT_WITH_SUPPORTING(ctx.threshold, V, B, ctx.all.data(), ctx.N, pn, selected.data(), tests)) continue;
            tryBasis(B);
            B = A;
            if (!REFIT_FROM_SHORTEST(V, B, xs, tests)) tryBasis(B);
          }
        }
        ctx.memo.Keep(key, std::move(o));
      }
}

}  // namespace

namespace {

void LogProminent(IndexingRun& run) {
  if (!run.LogOpen()) return;
  run.Log(rec::Free("- - - - - - - - - - - - - - - - - - - - - - - -"));
  run.Log(rec::X(1) + "List of prominent reflections :");
  for (int i = 0; i < run.ActiveCount; ++i)
    run.Log(rec::X(1) + fio::FormatI(i + 1, 5) + fio::FormatI(run.ActiveReflections[i] + 1, 5));
  run.Log("");
}

}  // namespace

void RANK_REFLECTIONS(IndexingRun& run, int D) {
  // The ranking starts from all reflections (the search resets the list before every step).
  const SearchContext ctx(run);
  run.ActiveReflections = RankedReflections(ctx, run.CurrentTestVolume, D);
  run.ActiveCount = int(run.ActiveReflections.size());
  LogProminent(run);
}

namespace {

// The progress record of volume step s (0-based) of test volume t (0-based): the test volume,
// the step and the time since the run began, so that a long run can be told from a hung one.
void ShowProgress(IndexingRun& run, int t, int T, int s, int perVolume) {
  run.console.Progress(rec::X(1) + "Progress : " + rec::X(26) + fio::FormatI(t + 1, 6) + " -->" + fio::FormatI(T, 6) +
                       rec::X(2) + "step" + fio::FormatI(s + 1, 4) + " of" + fio::FormatI(perVolume, 4) + "," +
                       fio::FormatF(run.ElapsedSeconds(), 10, 1) + " s");
}

// The searches at the volume steps of all test volumes as tasks of the worker pool. Their results
// reach the store strictly in the order of the steps, as in the plain loop: each step's bases
// are kept until every earlier step has been applied, and whichever participant finds the next
// steps ended applies them (one at a time), so the store fills while the search goes on.
void SearchBasesInParallel(IndexingRun& run, SearchContext& ctx, int threads) {
  const int E = run.s.ExtentOfTheSearch;
  const int c = VOLUME_STEPS(E);
  const double delta = EXTENT_TABLE(E).step;
  const int N = run.N();
  const int T = int(run.TestVolumes.size());
  const int D = DROP_COUNT(N, run.s.FractionOfSupportingReflections);
  const int perVolume = 2 * c + 1;
  const int steps = T * perVolume;
  auto volumeOf = [&](int step) { return (delta * (step % perVolume - c) + 1.0) * run.TestVolumes[step / perVolume]; };
  std::vector<std::vector<Found>> found(steps);
  std::vector<int> lastActive;
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[steps]);
  for (int k = 0; k < steps; ++k) done[k].store(false);
  std::mutex applying;          // held by the participant that applies steps
  std::atomic<int> applied{0};  // steps applied to the store
  auto applyEnded = [&] {
    for (int k = applied.load(); k < steps && done[k].load(); k = applied.load()) {
      ShowProgress(run, k / perVolume, T, k % perVolume, perVolume);
      run.CurrentTestVolume = volumeOf(k);
      for (const Found& f : found[k]) SAVE_BASIS(run, f.B, f.c);
      std::vector<Found>().swap(found[k]);
      applied.store(k + 1);
    }
  };
  mirvo::RunTasks(
      steps,
      [&](int k) {
        const double V = volumeOf(k);
        // A step at which no triple can pass yields nothing; its ranking is skipped (but for
        // the last step, whose prominent reflections the search leaves in the list).
        if (k == steps - 1 || !ctx.NoTripleCanPass(V)) {
          const std::vector<int> active = RankedReflections(ctx, V, D);
          SEARCH_AT_VOLUME(ctx, V, active.data(), int(active.size()), [&](const Found& f) { found[k].push_back(f); });
          if (k == steps - 1) lastActive = active;
        }
        done[k].store(true);
        // A step that ends while another participant applies is taken up by that one when it
        // looks again after letting go; what is left at the end is applied below.
        std::unique_lock<std::mutex> lock(applying, std::try_to_lock);
        while (lock.owns_lock()) {
          applyEnded();
          lock.unlock();
          const int next = applied.load();
          if (next < steps && done[next].load()) lock.try_lock();
        }
      },
      threads);
  applyEnded();
  if (steps > 0) {
    run.ActiveReflections = lastActive;
    run.ActiveCount = int(lastActive.size());
  }
  run.console.EndProgress();
}

}  // namespace

void SEARCH_BASES(IndexingRun& run) {
  const int E = run.s.ExtentOfTheSearch;
  const int c = VOLUME_STEPS(E);
  const double delta = EXTENT_TABLE(E).step;
  const int N = run.N();
  const int T = int(run.TestVolumes.size());
  run.console.Line(" Number of volumes to be tested : " + rec::X(18) + fio::FormatI(T, 10));
  const int D = DROP_COUNT(N, run.s.FractionOfSupportingReflections);
  // Without a log, whose lines follow the steps one by one, the steps run side by side.
  SearchContext ctx(run);
  const int threads = std::min(UsableProcessors(), kMaxWorkerThreads);
  if (!run.LogOpen() && threads > 1 && T * (2 * c + 1) > 1) {
    SearchBasesInParallel(run, ctx, threads);
    return;
  }
  for (int t = 0; t < T; ++t) {
    const double vt = run.TestVolumes[t];
    if (run.LogOpen()) {
      run.Log(rec::Free(std::string(54, '=')));
      run.Log(rec::X(1) + " Testing near volume " + fio::FormatI(t + 1, 4) + " : " + fio::FormatF(1.0 / vt, 15, 3));
      run.Log(rec::Free(std::string(54, '-')));
      run.Log(rec::X(1) + fio::FormatI(2 * c + 1, 3) + " steps in the range :" +
              fio::FormatF(1.0 / ((1 - c * delta) * vt), 15, 3) + fio::FormatF(1.0 / ((1 + c * delta) * vt), 15, 3));
      run.Log("");
    }
    for (int j = -c; j <= c; ++j) {
      ShowProgress(run, t, T, j + c, 2 * c + 1);
      run.CurrentTestVolume = (delta * j + 1.0) * vt;
      if (run.LogOpen()) {
        run.Log(rec::Free("=== === === === === === === === === === === ==="));
        run.Log(rec::X(1) + "Test volume " + fio::FormatI(j + c + 1, 3) + " : " +
                fio::FormatF(1.0 / run.CurrentTestVolume, 15, 3));
      }
      // Without a log nothing shows a step at which no triple can pass (but the last one,
      // whose prominent reflections stay in the list).
      if (!run.LogOpen() && (t + 1 < T || j < c) && ctx.NoTripleCanPass(run.CurrentTestVolume)) continue;
      // The list is reset to all reflections and ranked down.
      run.ActiveReflections = RankedReflections(ctx, run.CurrentTestVolume, D);
      run.ActiveCount = int(run.ActiveReflections.size());
      LogProminent(run);
      SEARCH_AT_VOLUME(ctx, run.CurrentTestVolume, run.ActiveReflections.data(), run.ActiveCount,
                       [&](const Found& f) { SAVE_BASIS(run, f.B, f.c); });
    }
  }
  run.console.EndProgress();
}

}  // namespace tessal
