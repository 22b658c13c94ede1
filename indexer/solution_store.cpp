#include "indexer/solution_store.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "indexer/records.h"

namespace tessal {

namespace {

// Miller indices of g in the direct basis B.
Vec3 Indices(const Mat3& B, const Vec3& g) { return {DOT(B[0], g), DOT(B[1], g), DOT(B[2], g)}; }

bool InRange(const Vec3& h, int maxIndex) {
  for (double x : h)
    if (std::fabs(ROUND_D(x)) > maxIndex) return false;
  return true;
}

double Volume(const Mat3& B) { return std::fabs(DET3(B)); }

void WriteEntry(SolutionStore& st, int k, const Mat3& B, const Counts& c) {
  st.SavedBasis[k] = B;
  st.TightCount[k] = c.tight;
  st.LooseCount[k] = c.loose;
  st.Quality[k] = c.quality;
}

Counts Entry(const SolutionStore& st, int k) { return {st.TightCount[k], st.LooseCount[k], st.Quality[k]}; }

void SwapEntries(SolutionStore& st, int i, int j) {
  std::swap(st.SavedBasis[i], st.SavedBasis[j]);
  std::swap(st.TightCount[i], st.TightCount[j]);
  std::swap(st.LooseCount[i], st.LooseCount[j]);
  std::swap(st.Quality[i], st.Quality[j]);
}

}  // namespace

namespace {

// The same-lattice test on T = Q . P^-1: |det T| within 0.05 of 1 and the summed distance of
// its elements to the nearest integers below 0.15. T is built element by element; the summed
// distance only grows (a rounded sum of non-negative terms never falls, and a NaN stays), so
// the test fails as soon as it reaches the bound, which most pairs of different lattices do on
// the first element. The elements are the same products as MATMUL's.
bool SameLatticeProduct(const Mat3& Q, const Mat3& Pinv) {
  Mat3 T;
  double off = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const double x = Q[i][0] * Pinv[0][j] + Q[i][1] * Pinv[1][j] + Q[i][2] * Pinv[2][j];
      T[i][j] = x;
      off += std::fabs(x - ROUND_D(x));
      if (!(off < 0.15)) return false;
    }
  return std::fabs(std::fabs(DET3(T)) - 1.0) < 0.05;
}

}  // namespace

bool SAME_LATTICE(const Mat3& P, const Mat3& Q) {
  Mat3 Pinv{};
  if (INVERSE3(P, Pinv, kTinyTolerance)) return false;
  return SameLatticeProduct(Q, Pinv);
}

namespace {

// How g supports the direct basis B: 2 tight, 1 loose only, 0 neither (out of range, or
// deviation above c). One rounding per index serves the range test and the deviation; a NaN
// index counts as in range and its NaN deviation as neither, as in the two separate tests.
inline int Support(const Mat3& B, const Vec3& g, double maxIndex, double crit, double halfCrit) {
  double dev = 0.0;
  for (int j = 0; j < 3; ++j) {
    const double h = DOT(B[j], g);
    double r, e;
    if (std::fabs(h) < 4.5e15) {
      // The nearest integer and the distance to it without branches on the fraction
      // d = h - trunc h (exact): r = trunc h + (d >= 0.5) - (d <= -0.5), and |h - r| is
      // min(|d|, 1 - |d|) exactly.
      const double t = double(std::int64_t(h));
      const double d = h - t;
      r = t + double(d >= 0.5) - double(d <= -0.5);
      const double a = std::fabs(d);
      e = std::min(a, 1.0 - a);
    } else {  // huge or NaN
      r = ROUND_D(h);
      e = std::fabs(h - r);
    }
    if (std::fabs(r) > maxIndex) return 0;
    if (e > dev || e != e) dev = e;
  }
  return dev <= halfCrit ? 2 : dev <= crit ? 1 : 0;
}

// COUNT_SUPPORTING that gives up (false, counts incomplete) as soon as the tight count can no
// longer reach `need`.
bool CountAtLeast(const IndexingRun& run, const Mat3& B, std::int64_t need, Counts& c) {
  c = Counts{};
  const double crit = run.s.TheMainCriterion, halfCrit = crit / 2, maxIndex = run.s.MaxAllowedMillerIndex;
  const int N = run.N();
  for (int i = 0; i < N; ++i) {
    if (c.tight + std::int64_t(N - i) < need) return false;
    const int k = Support(B, run.ReflectionList[i], maxIndex, crit, halfCrit);
    c.tight += k == 2;
    c.loose += k >= 1;
  }
  c.quality = run.s.WeightsForSortingBases[0] * c.tight + run.s.WeightsForSortingBases[1] * c.loose;
  return c.tight >= need;
}

}  // namespace

Counts COUNT_SUPPORTING(const IndexingRun& run, const Mat3& B) {
  Counts c;
  CountAtLeast(run, B, 0, c);
  return c;
}

bool BASIS_TO_SAVE(const IndexingRun& run, double V, const Mat3& K, Mat3& B, Counts& c) {
  Mat3 Kinv;
  if (INVERSE3(K, Kinv, 0.5 * V)) return false;
  B = TRANSPOSE(Kinv);
  REDUCE_BASIS(B);
  return CountAtLeast(run, B, ROUND(std::sqrt(2.2 * run.N())), c);
}

void TRY_BASIS(IndexingRun& run, const Mat3& K) {
  Mat3 B;
  Counts c;
  if (BASIS_TO_SAVE(run, run.CurrentTestVolume, K, B, c)) SAVE_BASIS(run, B, c);
}

void FIND_WORST_SOLUTION(IndexingRun& run) {
  SolutionStore& st = run.store;
  double worst = std::numeric_limits<double>::max();
  for (int k = 0; k < st.SolutionCount; ++k)
    if (st.Quality[k] <= worst) {
      worst = st.Quality[k];
      st.WorstSolution = k;
    }
}

bool SIMILAR_SOLUTION(IndexingRun& run, const Mat3& B, const Counts& c) {
  SolutionStore& st = run.store;
  if (st.SolutionCount == 0) return false;
  Mat3 Binv{};
  if (INVERSE3(B, Binv, kTinyTolerance)) return false;
  // The first element x of T = SavedBasis(k) . B^-1 decides most pairs: the summed distance
  // starts with the distance of x to the nearest integer, which must be below the bound. All
  // entries are screened first without branches: with d = |x - trunc x|, the distance is
  // min(d, 1 - d) exactly (both differences are exact), the same whichever way halves go.
  // Entries that pass the screen (and NaN or huge elements) get the full test, in order.
  const double c0 = Binv[0][0], c1 = Binv[1][0], c2 = Binv[2][0];
  std::uint64_t maybe[(kStoreCapacity + 63) / 64] = {};
  for (int k = 0; k < st.SolutionCount; ++k) {
    const Mat3& Q = st.SavedBasis[k];
    const double x = Q[0][0] * c0 + Q[0][1] * c1 + Q[0][2] * c2;
    bool pass = true;
    if (std::fabs(x) < 4.5e15) {
      const double d = std::fabs(x - double(std::int64_t(x)));
      pass = std::min(d, 1.0 - d) < 0.15;
    }
    maybe[k >> 6] |= std::uint64_t(pass) << (k & 63);
  }
  for (int k = 0; k < st.SolutionCount; ++k) {
    if (!(maybe[k >> 6] >> (k & 63) & 1)) continue;
    if (!SameLatticeProduct(st.SavedBasis[k], Binv)) continue;
    if (run.LogOpen()) run.Log(rec::X(1) + "  Similar to solution" + fio::FormatI(k + 1, 4));
    if (c.quality >= st.Quality[k]) {
      if (run.LogOpen()) run.Log(rec::X(1) + "    and replaced it");
      WriteEntry(st, k, B, c);
    }
    return true;
  }
  return false;
}

bool DIVIDE_INDICES(IndexingRun& run, Mat3& B, double V) {
  const double crit = run.s.TheMainCriterion;
  const double vmin = run.s.MinVolumeOfPrimitiveCell;
  std::vector<std::array<std::int64_t, 3>> idx;
  for (int i = 0; i < run.N(); ++i) {
    const Vec3 h = Indices(B, run.ReflectionList[i]);
    if (!InRange(h, run.s.MaxAllowedMillerIndex) || MAX_INT_DEVIATION(h) > crit) continue;
    idx.push_back({ROUND(h[0]), ROUND(h[1]), ROUND(h[2])});
  }
  bool changed = false;
  for (int d : {5, 4, 3, 2}) {
    if (V / d < vmin) continue;
    for (int j = 0; j < 3; ++j) {
      bool divisible = true;
      for (const auto& t : idx)
        if (t[j] % d != 0) {
          divisible = false;
          break;
        }
      if (!divisible) continue;
      for (double& x : B[j]) x /= d;
      V /= d;
      for (auto& t : idx) t[j] /= d;
      changed = true;
      if (run.LogOpen())
        run.Log(rec::X(1) + "  Indices in column" + fio::FormatI(j + 1, 2) + " divided by" + fio::FormatI(d, 2));
      if (V / d < vmin) break;
    }
  }
  return changed;
}

void SAVE_BASIS(IndexingRun& run, Mat3 B, Counts c) {
  SolutionStore& st = run.store;
  const double V = Volume(B);
  if (run.VolumeLimitsGiven) {
    if (V > run.s.MaxVolumeOfPrimitiveCell || V < run.s.MinVolumeOfPrimitiveCell) return;
    if (V / 2 > run.s.MinVolumeOfPrimitiveCell && DIVIDE_INDICES(run, B, V)) {
      REDUCE_BASIS(B);
      c = COUNT_SUPPORTING(run, B);
    }
  }
  int slot;
  // A store that is not yet full and a full store are two alternatives: the entry appended
  // as the 128th is not at once treated as a full store.
  if (st.SolutionCount < kStoreCapacity) {
    if (SIMILAR_SOLUTION(run, B, c)) return;
    slot = st.SolutionCount++;
  } else {
    FIND_WORST_SOLUTION(run);
    if (c.quality < st.Quality[st.WorstSolution]) return;
    if (SIMILAR_SOLUTION(run, B, c)) return;
    slot = st.WorstSolution;
  }
  WriteEntry(st, slot, B, c);
  if (run.LogOpen()) {
    run.Log(rec::X(1) + "--> Basis saved as no" + fio::FormatI(slot + 1, 4));
    run.Log(rec::X(2) + fio::FormatI(c.tight, 4) + "h" + " and" + fio::FormatI(c.loose, 4) + "H " +
            "vectors, quality :" + fio::FormatF(c.quality, 13, 3));
  }
}

bool REFINE_WITH_TOLERANCE(const IndexingRun& run, double tolerance, Mat3& B) {
  std::vector<Vec3> G, H;
  for (int i = 0; i < run.N(); ++i) {
    const Vec3 h = Indices(B, run.ReflectionList[i]);
    if (MAX_INT_DEVIATION(h) > tolerance || !InRange(h, run.s.MaxAllowedMillerIndex)) continue;
    G.push_back(run.ReflectionList[i]);
    H.push_back({ROUND_D(h[0]), ROUND_D(h[1]), ROUND_D(h[2])});
  }
  const std::int64_t M = std::int64_t(G.size());
  if (M <= std::max<std::int64_t>(4, ROUND(run.N() / 4.0))) return true;
  Mat3 X{};
  if (FIT_BASIS_LSQ(int(M), G.data(), H.data(), X)) return true;
  Mat3 Xinv;
  if (INVERSE3(X, Xinv, kTinyTolerance)) return true;
  B = TRANSPOSE(Xinv);
  return false;
}

void REFINE_SOLUTIONS(IndexingRun& run) {
  SolutionStore& st = run.store;
  for (int k = 0; k < st.SolutionCount; ++k)
    for (int p = 8; p >= 1; --p) {
      Mat3 copy = st.SavedBasis[k];
      if (REFINE_WITH_TOLERANCE(run, p * run.s.TheMainCriterion * 0.25, copy)) continue;
      const Counts c = COUNT_SUPPORTING(run, copy);
      if (c.quality > st.Quality[k]) WriteEntry(st, k, copy, c);
    }
}

void SORT_SOLUTIONS(IndexingRun& run, int order) {
  SolutionStore& st = run.store;
  for (int m = st.SolutionCount - 1; m >= 1; --m)
    for (int j = 0; j < m; ++j) {
      const double qj = st.Quality[j], qn = st.Quality[j + 1];
      const double vj = Volume(st.SavedBasis[j]), vn = Volume(st.SavedBasis[j + 1]);
      const bool swap = order == 0 ? (qj < qn || (qj == qn && vn <= vj)) : (vn < vj || (vn == vj && qj <= qn));
      if (swap) SwapEntries(st, j, j + 1);
    }
  if (run.LogOpen()) run.Log(rec::X(1) + (order == 0 ? "Sorting solutions by quality" : "Sorting solutions by volume"));
}

void REFINE_AND_SORT_SOLUTIONS(IndexingRun& run, int order) {
  REFINE_SOLUTIONS(run);
  SORT_SOLUTIONS(run, order);
}

void DELETE_SOLUTION(IndexingRun& run, int k) {
  SolutionStore& st = run.store;
  for (int i = k; i < st.SolutionCount - 1; ++i) WriteEntry(st, i, st.SavedBasis[i + 1], Entry(st, i + 1));
  --st.SolutionCount;
}

void REMOVE_DUPLICATE_SOLUTIONS(IndexingRun& run) {
  SolutionStore& st = run.store;
  bool deleted = true;
  while (deleted) {
    deleted = false;
    for (int i = 0; i < st.SolutionCount - 1 && !deleted; ++i) {
      Mat3 inv{};
      if (INVERSE3(st.SavedBasis[i], inv, kTinyTolerance)) continue;
      for (int j = i + 1; j < st.SolutionCount; ++j)
        if (SameLatticeProduct(st.SavedBasis[j], inv)) {
          DELETE_SOLUTION(run, j);
          deleted = true;
          break;
        }
    }
  }
}

}  // namespace tessal
