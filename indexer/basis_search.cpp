#include "indexer/basis_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "indexer/records.h"
#include "indexer/solution_store.h"

namespace tessal {

namespace {

constexpr double kHuge = std::numeric_limits<double>::max();

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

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
  static const ExtentRow kTable[] = {{0.0045, 0.0015, 3},  {0.006, 0.0012, 5},  {0.009, 0.0009, 7},
                                     {0.015, 0.0006, 10},  {0.024, 0.0004, 13}, {0.03, 0.0003, 16}};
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

// The searches at the volume steps read only the run's settings, reflections and tables; the
// volume comes as an argument, so that steps can run side by side while the store is updated.
bool RefitWithSupporting(const IndexingRun& run, double V, Mat3& B, const std::vector<Vec3>& x, const int p[3]) {
  Mat3 Binv;
  if (INVERSE3(B, Binv, 0.5 * V)) return true;
  const int n = int(x.size());
  std::vector<char> selected(n, 0);
  IncrementalFit fit;
  for (int t = 0; t < 3; ++t) {
    fit.Add(x[p[t]], RoundVec(ROW_TIMES(x[p[t]], Binv)));
    selected[p[t]] = 1;
  }
  const double threshold = 1.15 * run.s.TheMainCriterion;
  bool failed = false;
  for (int pass = 0; pass < n - 3; ++pass) {
    double best = kHuge;
    int bi = -1;
    for (int i = 0; i < n; ++i) {
      if (selected[i]) continue;
      const double dev = MAX_INT_DEVIATION(ROW_TIMES(x[i], Binv));
      if (dev < best) {
        best = dev;
        bi = i;
      }
    }
    if (bi < 0 || best > threshold) return failed;
    selected[bi] = 1;
    fit.Add(x[bi], RoundVec(ROW_TIMES(x[bi], Binv)));
    if (fit.Solve(B)) return true;
    // A singular refitted basis keeps the previous inverse for the next selection; a later
    // successful fit clears the flag again.
    failed = INVERSE3(B, Binv, 0.5 * V);
  }
  return failed;
}

bool RefitFromShortest(double V, Mat3& B, const std::vector<Vec3>& x) {
  Mat3 Binv;
  if (INVERSE3(B, Binv, 0.01 * V)) return true;
  const int m = int(x.size());
  std::vector<double> len(m);
  for (int i = 0; i < m; ++i) len[i] = VNORM(x[i]);
  int s[3];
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
  Vec3 G[3], H[3];
  for (int t = 0; t < 3; ++t) {
    const Vec3 h = ROW_TIMES(x[s[t]], Binv);
    if (MAX_INT_DEVIATION(h) > 0.25) return true;
    G[t] = x[s[t]];
    H[t] = RoundVec(h);
  }
  return FIT_BASIS_LSQ(3, G, H, B);
}

// The reflections kept by the ranking at volume V, from the N reflections active[0 ... N-1].
std::vector<int> RankedReflections(const IndexingRun& run, const std::vector<int>& activeIn, double V, int D) {
  const int N = run.N();
  std::vector<Vec3> x(N);
  for (int i = 0; i < N; ++i) x[i] = run.ReflectionList[activeIn[i]];
  const double q = 511.0 / V;
  // Weights in fixed point (2^-40 units): the scores are then exact sums, independent of the
  // order of summation, and a reflection's score can be updated when another is dropped.
  std::int64_t W[511];
  for (int i = 0; i < 511; ++i) W[i] = std::llround(std::ldexp(run.VonMisesTable[i], 40));
  // The phase index round(d q) is taken in 64 bits; a ratio beyond that range (degenerate
  // input only) saturates instead of overflowing.
  auto weight = [&](int a, int b, int c) {
    // a < b < c: each triple's determinant is always computed the same way.
    const double d = std::fabs(DOT(Cross(x[a], x[b]), x[c]));
    const std::int64_t idx = ROUND(d * q);
    return W[idx % 511];
  };
  std::vector<std::int64_t> S(N, 0);
  std::vector<int> pos(N);  // active positions into x, increasing
  for (int i = 0; i < N; ++i) pos[i] = i;
  if (D > 0) {
    for (int i = 0; i < N - 2; ++i)
      for (int j = i + 1; j < N - 1; ++j) {
        const Vec3 c = Cross(x[i], x[j]);
        for (int k = j + 1; k < N; ++k) {
          const std::int64_t w = W[ROUND(std::fabs(DOT(c, x[k])) * q) % 511];
          S[i] += w;
          S[j] += w;
          S[k] += w;
        }
      }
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
    for (int a = 0; a < r - 1; ++a)
      for (int b = a + 1; b < r; ++b) {
        int t[3] = {p, pos[a], pos[b]};
        std::sort(t, t + 3);
        const std::int64_t w = weight(t[0], t[1], t[2]);
        S[pos[a]] -= w;
        S[pos[b]] -= w;
      }
  }
  std::vector<int> active(pos.size());
  for (std::size_t i = 0; i < pos.size(); ++i) active[i] = activeIn[pos[i]];
  return active;
}

// The search at volume V over the reflections active[0 ... m-1]; every candidate basis goes to
// tryBasis(K), in the order of the triples and of their candidates.
template <class TryBasis>
void SearchAtVolume(IndexingRun& run, double V, const int* active, int m, TryBasis&& tryBasis) {
  const int E = run.s.ExtentOfTheSearch;
  const int nmax = EXTENT_TABLE(E).maxIndex;
  std::vector<Vec3> x(m);
  for (int i = 0; i < m; ++i) x[i] = run.ReflectionList[active[i]];
  const std::vector<Vec3> all(run.ReflectionList.begin(), run.ReflectionList.begin() + run.N());
  std::vector<Mat3> candidates;
  candidates.reserve(kMaxCandidates);
  for (int i1 = 0; i1 < m - 2; ++i1)
    for (int i2 = i1 + 1; i2 < m - 1; ++i2)
      for (int i3 = i2 + 1; i3 < m; ++i3) {
        const Mat3 G{x[i1], x[i2], x[i3]};
        const double r = std::fabs(DET3(G)) / V;
        const int n = TRIPLE_INDEX(r, nmax);
        if (n == 0) continue;
        CANDIDATE_BASES(run.sublattices, n, G, candidates);
        if (run.LogOpen()) {
          run.Log(rec::X(1) + "Passed primary tests:" + rec::I(5, i1 + 1) + rec::I(5, i2 + 1) + rec::I(5, i3 + 1) +
                  rec::X(3) + "v:" + rec::F(6, 2, r));
          run.Log(rec::X(1) + "Altarnative bases : " + rec::I(3, std::int64_t(candidates.size())));
        }
        const int pa[3] = {i1, i2, i3};
        const int pn[3] = {active[i1], active[i2], active[i3]};
        for (const Mat3& cand : candidates) {
          Mat3 A = cand;
          REDUCE_CANDIDATE(A);
          Mat3 B = A;
          if (E <= 1) {
            if (!RefitWithSupporting(run, V, B, x, pa)) tryBasis(B);
          } else if (E == 2) {
            if (!RefitWithSupporting(run, V, B, all, pn)) tryBasis(B);
          } else {
            if (RefitWithSupporting(run, V, B, all, pn)) continue;
            tryBasis(B);
            B = A;
            if (!RefitFromShortest(V, B, x)) tryBasis(B);
          }
        }
      }
}

}  // namespace

bool REFIT_WITH_SUPPORTING(const IndexingRun& run, Mat3& B, const std::vector<Vec3>& x, const int p[3]) {
  return RefitWithSupporting(run, run.CurrentTestVolume, B, x, p);
}

bool REFIT_FROM_SHORTEST(const IndexingRun& run, Mat3& B, const std::vector<Vec3>& x) {
  return RefitFromShortest(run.CurrentTestVolume, B, x);
}

void RANK_REFLECTIONS(IndexingRun& run, int D) {
  run.ActiveReflections = RankedReflections(run, run.ActiveReflections, run.CurrentTestVolume, D);
  run.ActiveCount = int(run.ActiveReflections.size());
  if (run.LogOpen()) {
    run.Log(rec::Free("- - - - - - - - - - - - - - - - - - - - - - - -"));
    run.Log(rec::X(1) + "List of prominent reflections :");
    for (int i = 0; i < run.ActiveCount; ++i)
      run.Log(rec::X(1) + rec::I(5, i + 1) + rec::I(5, run.ActiveReflections[i] + 1));
    run.Log("");
  }
}

void SEARCH_AT_VOLUME(IndexingRun& run) {
  SearchAtVolume(run, run.CurrentTestVolume, run.ActiveReflections.data(), run.ActiveCount,
                 [&](const Mat3& K) { TRY_BASIS(run, K); });
}

namespace {

// The searches at the volume steps of all test volumes, run on worker threads while this thread
// applies their results to the store strictly in the order of the steps, as the plain loop
// does; each step's bases are kept until it is this step's turn.
void SearchBasesInParallel(IndexingRun& run, int workers) {
  const int E = run.s.ExtentOfTheSearch;
  const int c = VOLUME_STEPS(E);
  const double delta = EXTENT_TABLE(E).step;
  const int N = run.N();
  const int T = int(run.TestVolumes.size());
  const int D = DROP_COUNT(N, run.s.FractionOfSupportingReflections);
  const int perVolume = 2 * c + 1;
  const int steps = T * perVolume;
  auto volumeOf = [&](int step) { return (delta * (step % perVolume - c) + 1.0) * run.TestVolumes[step / perVolume]; };
  std::vector<int> identity(N);
  for (int i = 0; i < N; ++i) identity[i] = i;
  struct Found {
    Mat3 B;
    Counts c;
  };
  std::vector<std::vector<Found>> found(steps);
  std::vector<int> lastActive;
  const std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[steps]);
  for (int k = 0; k < steps; ++k) done[k].store(false);
  std::atomic<int> next{0};
  std::atomic<bool> stop{false};
  std::mutex failure;
  std::exception_ptr error;
  auto work = [&] {
    for (;;) {
      const int k = next.fetch_add(1);
      if (k >= steps) return;
      if (!stop.load()) {
        try {
          const double V = volumeOf(k);
          const std::vector<int> active = RankedReflections(run, identity, V, D);
          SearchAtVolume(run, V, active.data(), int(active.size()), [&](const Mat3& K) {
            Found f;
            if (BASIS_TO_SAVE(run, V, K, f.B, f.c)) found[k].push_back(f);
          });
          if (k == steps - 1) lastActive = active;
        } catch (...) {
          const std::lock_guard<std::mutex> lock(failure);
          if (!error) error = std::current_exception();
          stop.store(true);
        }
      }
      done[k].store(true);
      done[k].notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (pool.empty()) work();  // no thread could start: this one does the steps first
  for (int k = 0; k < steps && !stop.load(); ++k) {
    if (k % perVolume == 0)
      run.console.Progress(rec::X(1) + "Progress : " + rec::X(26) + rec::I(6, k / perVolume + 1) + " -->" +
                           rec::I(6, T) + rec::X(2));
    done[k].wait(false);
    if (stop.load()) break;
    run.CurrentTestVolume = volumeOf(k);
    for (const Found& f : found[k]) SAVE_BASIS(run, f.B, f.c);
    std::vector<Found>().swap(found[k]);
  }
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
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
  run.console.Line(" Number of volumes to be tested : " + rec::X(18) + rec::I(10, T));
  const int D = DROP_COUNT(N, run.s.FractionOfSupportingReflections);
  // Without a log, whose lines follow the steps one by one, the steps run side by side.
  const int workers = std::min(UsableProcessors(), kMaxWorkerThreads);
  if (!run.LogOpen() && workers > 1 && T * (2 * c + 1) > 1) {
    SearchBasesInParallel(run, workers);
    return;
  }
  for (int t = 0; t < T; ++t) {
    const double vt = run.TestVolumes[t];
    run.console.Progress(rec::X(1) + "Progress : " + rec::X(26) + rec::I(6, t + 1) + " -->" + rec::I(6, T) + rec::X(2));
    if (run.LogOpen()) {
      run.Log(rec::Free(std::string(54, '=')));
      run.Log(rec::X(1) + " Testing near volume " + rec::I(4, t + 1) + " : " + rec::F(15, 3, 1.0 / vt));
      run.Log(rec::Free(std::string(54, '-')));
      run.Log(rec::X(1) + rec::I(3, 2 * c + 1) + " steps in the range :" + rec::F(15, 3, 1.0 / ((1 - c * delta) * vt)) +
              rec::F(15, 3, 1.0 / ((1 + c * delta) * vt)));
      run.Log("");
    }
    for (int j = -c; j <= c; ++j) {
      run.CurrentTestVolume = (delta * j + 1.0) * vt;
      if (run.LogOpen()) {
        run.Log(rec::Free("=== === === === === === === === === === === ==="));
        run.Log(rec::X(1) + "Test volume " + rec::I(3, j + c + 1) + " : " + rec::F(15, 3, 1.0 / run.CurrentTestVolume));
      }
      run.ActiveCount = N;
      run.ActiveReflections.resize(N);
      for (int i = 0; i < N; ++i) run.ActiveReflections[i] = i;
      RANK_REFLECTIONS(run, D);
      SEARCH_AT_VOLUME(run);
    }
  }
  run.console.EndProgress();
}

}  // namespace tessal
