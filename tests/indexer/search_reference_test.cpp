// The basis search against a plain transcription of its rules: the ranking recomputes every
// score from scratch in every pass, each step's triples, candidates and refits are computed
// afresh, the refits fit all selected rows at once, and every candidate goes through TRY_BASIS
// in order. The store (bases to the bit, counts, qualities, order) and the last step's
// prominent reflections must come out the same as from the program's search, with and without
// worker threads (the log keeps the search on one thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "indexer/basis_search.h"
#include "indexer/idx_input.h"
#include "indexer/periodogram.h"
#include "indexer/result_files.h"
#include "indexer/solution_store.h"
#include "tests/indexer/indexer_fixtures.h"
#include "tests/support/test_folder.h"

namespace tessal {
namespace {

using mirvo::test::TempFolderTest;
using mirvo::test::WriteFile;

constexpr double kHuge = std::numeric_limits<double>::max();

double TripleDet(const IndexingRun& run, int a, int b, int c) {
  int t[3] = {a, b, c};
  std::sort(t, t + 3);
  const Vec3 &x = run.ReflectionList[t[0]], &y = run.ReflectionList[t[1]], &z = run.ReflectionList[t[2]];
  const Vec3 cr{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  return std::fabs(DOT(cr, z));
}

// D passes; in each, S(i) = sum over the pairs j < k of the other active reflections of the
// weight of the phase of det(x_i, x_j, x_k) against V (weights in units of 2^-40, as the
// program adds them, so that the sums do not depend on their order); the first lowest goes.
std::vector<int> PlainRanking(const IndexingRun& run, double V, int D) {
  std::vector<int> active(run.N());
  for (int i = 0; i < run.N(); ++i) active[i] = i;
  std::int64_t W[511];
  for (int i = 0; i < 511; ++i) W[i] = std::llround(std::ldexp(run.VonMisesTable[i], 40));
  const double q = 511.0 / V;
  for (int pass = 0; pass < D; ++pass) {
    const int m = int(active.size());
    std::vector<std::int64_t> S(m, 0);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j)
        for (int k = j + 1; k < m; ++k) {
          if (j == i || k == i) continue;
          S[i] += W[ROUND(TripleDet(run, active[i], active[j], active[k]) * q) % 511];
        }
    int p = 0;
    for (int i = 1; i < m; ++i)
      if (S[i] < S[p]) p = i;
    active.erase(active.begin() + p);
  }
  return active;
}

Vec3 RoundVec(const Vec3& h) { return {ROUND_D(h[0]), ROUND_D(h[1]), ROUND_D(h[2])}; }

bool PlainRefitWithSupporting(const IndexingRun& run, double V, Mat3& B, const std::vector<Vec3>& x, const int p[3]) {
  Mat3 Binv;
  if (INVERSE3(B, Binv, 0.5 * V)) return true;
  const int n = int(x.size());
  std::vector<bool> selected(n, false);
  std::vector<Vec3> G, H;
  for (int t = 0; t < 3; ++t) {
    G.push_back(x[p[t]]);
    H.push_back(RoundVec(ROW_TIMES(x[p[t]], Binv)));
    selected[p[t]] = true;
  }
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
    if (bi < 0 || best > 1.15 * run.s.TheMainCriterion) return failed;
    selected[bi] = true;
    G.push_back(x[bi]);
    H.push_back(RoundVec(ROW_TIMES(x[bi], Binv)));
    if (FIT_BASIS_LSQ(int(G.size()), G.data(), H.data(), B)) return true;
    failed = INVERSE3(B, Binv, 0.5 * V);
  }
  return failed;
}

bool PlainRefitFromShortest(double V, Mat3& B, const std::vector<Vec3>& x) {
  Mat3 Binv;
  if (INVERSE3(B, Binv, 0.01 * V)) return true;
  std::vector<double> len;
  for (const Vec3& v : x) len.push_back(VNORM(v));
  Vec3 G[3], H[3];
  int s[3];
  for (int t = 0; t < 3; ++t) {
    s[t] = int(std::min_element(len.begin(), len.end()) - len.begin());  // the first smallest
    len[s[t]] = kHuge;
  }
  for (int t = 0; t < 3; ++t) {
    const Vec3 h = ROW_TIMES(x[s[t]], Binv);
    if (MAX_INT_DEVIATION(h) > 0.25) return true;
    G[t] = x[s[t]];
    H[t] = RoundVec(h);
  }
  return FIT_BASIS_LSQ(3, G, H, B);
}

void PlainStep(IndexingRun& run, const std::vector<int>& active) {
  const double V = run.CurrentTestVolume;
  const int E = run.s.ExtentOfTheSearch, m = int(active.size());
  std::vector<Vec3> x, all(run.ReflectionList.begin(), run.ReflectionList.begin() + run.N());
  for (int i : active) x.push_back(run.ReflectionList[i]);
  std::vector<Mat3> candidates;
  for (int i1 = 0; i1 < m; ++i1)
    for (int i2 = i1 + 1; i2 < m; ++i2)
      for (int i3 = i2 + 1; i3 < m; ++i3) {
        const Mat3 G{x[i1], x[i2], x[i3]};
        const int n = TRIPLE_INDEX(std::fabs(DET3(G)) / V, EXTENT_TABLE(E).maxIndex);
        if (n == 0) continue;
        CANDIDATE_BASES(run.sublattices, n, G, candidates);
        const int pa[3] = {i1, i2, i3}, pn[3] = {active[i1], active[i2], active[i3]};
        for (const Mat3& c : candidates) {
          Mat3 A = c;
          REDUCE_CANDIDATE(A);
          Mat3 B = A;
          if (E <= 1) {
            if (!PlainRefitWithSupporting(run, V, B, x, pa)) TRY_BASIS(run, B);
          } else {
            if (PlainRefitWithSupporting(run, V, B, all, pn)) continue;
            TRY_BASIS(run, B);
            if (E == 2) continue;
            B = A;
            if (!PlainRefitFromShortest(V, B, x)) TRY_BASIS(run, B);
          }
        }
      }
}

std::vector<int> PlainSearch(IndexingRun& run) {
  const int E = run.s.ExtentOfTheSearch, c = VOLUME_STEPS(E);
  const int D = DROP_COUNT(run.N(), run.s.FractionOfSupportingReflections);
  std::vector<int> active;
  for (double vt : run.TestVolumes)
    for (int j = -c; j <= c; ++j) {
      run.CurrentTestVolume = (EXTENT_TABLE(E).step * j + 1.0) * vt;
      active = PlainRanking(run, run.CurrentTestVolume, D);
      PlainStep(run, active);
    }
  return active;
}

// Everything of a run up to the sorted test volumes (the log only for the program's search).
void Prepare(IndexingRun& run, const std::string& name, bool withLog) {
  SET_DEFAULTS(run);
  READ_IDX_FILE(run, name);
  INIT_SUBLATTICE_TABLES(run.sublattices);
  if (withLog && run.s.CreateLogFile > 0) OPEN_LOG_FILE(run, name);
  if (!run.UserTestVolumesGiven) {
    SET_TEST_VOLUMES(run);
    COMPUTE_PERIODOGRAM(run, name);
  }
  SORT_TEST_VOLUMES(run);
}

struct ReferenceCase {
  const char* name;
  int family;  // 0 monoclinic, 1 triclinic, 2 hexagonal
  int count;   // reflections
  int maxIndex;
  double noise;  // relative, per component
  int aliens;    // vectors replaced by off-lattice ones
  const char* keys;
};

Mat3 Cell(int family) {
  if (family == 0) return test::CellFromParameters(4.1, 5.3, 6.2, 90, 103, 90);
  if (family == 1) return test::CellFromParameters(5.1, 6.3, 7.2, 80, 95, 105);
  return test::CellFromParameters(3.2, 3.2, 5.2, 90, 90, 120);
}

class SearchReference : public TempFolderTest, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(SearchReference, StoreIsTheSameBitsAsThePlainSearch) {
  const ReferenceCase& c = GetParam();
  std::mt19937_64 random(321 + c.family);
  const Mat3 A = test::Rotated(Cell(c.family), test::RandomRotation(random));
  std::vector<Vec3> g = test::LowIndexReflections(A, c.count, c.maxIndex, random);
  std::normal_distribution<double> normal(0, 1);
  for (Vec3& v : g) {
    const double s = c.noise * VNORM(v);
    for (double& x : v) x += s * normal(random);
  }
  for (int i = 0; i < c.aliens; ++i) {
    Vec3& v = g[std::size_t(3 * i + 1) % g.size()];
    const double len = VNORM(v);
    Vec3 w{normal(random), normal(random), normal(random)};
    const double n = VNORM(w);
    for (int j = 0; j < 3; ++j) v[j] = w[j] * len / n;
  }
  WriteFile("ref.idx", test::IdxText(g, c.keys));
  test::InProcessRun program, plain;
  Prepare(program.run, "ref.idx", true);
  Prepare(plain.run, "ref.idx", false);
  ASSERT_EQ(program.run.TestVolumes, plain.run.TestVolumes);
  ASSERT_FALSE(program.run.TestVolumes.empty());
  SEARCH_BASES(program.run);
  const std::vector<int> lastActive = PlainSearch(plain.run);
  const SolutionStore &a = program.run.store, &b = plain.run.store;
  ASSERT_EQ(a.SolutionCount, b.SolutionCount);
  EXPECT_GT(a.SolutionCount, 0);
  for (int k = 0; k < a.SolutionCount; ++k) {
    EXPECT_EQ(std::memcmp(&a.SavedBasis[k], &b.SavedBasis[k], sizeof(Mat3)), 0) << "entry " << k;
    EXPECT_EQ(a.TightCount[k], b.TightCount[k]) << "entry " << k;
    EXPECT_EQ(a.LooseCount[k], b.LooseCount[k]) << "entry " << k;
    EXPECT_EQ(std::memcmp(&a.Quality[k], &b.Quality[k], sizeof(double)), 0) << "entry " << k;
  }
  EXPECT_EQ(std::vector<int>(program.run.ActiveReflections.begin(),
                             program.run.ActiveReflections.begin() + program.run.ActiveCount),
            lastActive);
}

// The automatic range with the default search fills the store (the full-store rules apply);
// extents 0, 1 refit over the prominent reflections, 3 adds the refits from the shortest ones;
// noise and alien vectors make refits stop early and fail; volume limits bring the division of
// indices; the log keeps the search on one thread.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchReference,
    ::testing::Values(ReferenceCase{"AutomaticRangeDefaultSearch", 0, 16, 2, 0.0, 0, ""},
                      ReferenceCase{"Extent0Aliens", 1, 14, 3, 0.0, 2,
                                    " _MinMaxVolumeOfPrimitiveCell\n 5 1000\n _ExtentOfTheSearch\n 0\n"},
                      ReferenceCase{"Extent1Noise", 2, 16, 3, 0.002, 0,
                                    " _MinMaxVolumeOfPrimitiveCell\n 5 1000\n _ExtentOfTheSearch\n 1\n"},
                      ReferenceCase{"Extent3NoiseAliens", 0, 18, 3, 0.001, 2,
                                    " _UserProvidedTestVolumes\n 2 131.27 190.0\n _ExtentOfTheSearch\n 3\n"},
                      ReferenceCase{"LogOnOneThread", 1, 16, 3, 0.0, 1,
                                    " _UserProvidedTestVolumes\n 3 219.8 439.7 300.0\n _CreateLogFile\n 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Beyond 369 reflections the ranking keeps no determinants and takes the drops row by row in
// vector lanes; its prominent reflections against a plain scalar ranking: every score summed
// over all triples once, then lowered by the triples of each dropped reflection, one triple at
// a time (integer sums, so this equals summing afresh in every pass).
TEST(RankingWithoutKeptDeterminants, MatchesAPlainScalarRanking) {
  std::mt19937_64 random(99);
  const Mat3 A = test::Rotated(Cell(1), test::RandomRotation(random));
  std::vector<Vec3> g = test::LowIndexReflections(A, 372, 6, random);
  std::normal_distribution<double> normal(0, 1);
  for (Vec3& v : g)
    for (double& x : v) x += 0.002 * VNORM(v) * normal(random);
  std::ostringstream console;
  IndexingRun run(console);
  SET_DEFAULTS(run);
  READ_IDX_TEXT(run, test::IdxText(g, " _vonMisesTypeFunctionInRanking\n 0\n"), "rank.idx");
  const int N = run.N(), D = DROP_COUNT(N, run.s.FractionOfSupportingReflections);
  ASSERT_EQ(N, 372);
  ASSERT_EQ(D, 360);
  std::int64_t W[511];
  for (int i = 0; i < 511; ++i) W[i] = std::llround(std::ldexp(run.VonMisesTable[i], 40));
  for (double direct : {std::fabs(DET3(A)), 2.0 * std::fabs(DET3(A)), 0.77 * std::fabs(DET3(A))}) {
    run.CurrentTestVolume = 1.0 / direct;
    run.ActiveReflections.resize(N);
    for (int i = 0; i < N; ++i) run.ActiveReflections[i] = i;
    run.ActiveCount = N;
    RANK_REFLECTIONS(run, D);
    const double q = 511.0 / run.CurrentTestVolume;
    auto weight = [&](int a, int b, int c) { return W[ROUND(TripleDet(run, a, b, c) * q) % 511]; };
    std::vector<std::int64_t> S(N, 0);
    for (int a = 0; a < N; ++a)
      for (int b = a + 1; b < N; ++b)
        for (int c = b + 1; c < N; ++c) {
          const std::int64_t w = weight(a, b, c);
          S[a] += w;
          S[b] += w;
          S[c] += w;
        }
    std::vector<int> active(N);
    for (int i = 0; i < N; ++i) active[i] = i;
    for (int pass = 0; pass < D; ++pass) {
      int at = 0;
      for (int i = 1; i < int(active.size()); ++i)
        if (S[active[i]] < S[active[at]]) at = i;
      const int p = active[at];
      active.erase(active.begin() + at);
      for (std::size_t a = 0; a < active.size(); ++a)
        for (std::size_t b = a + 1; b < active.size(); ++b) {
          const std::int64_t w = weight(p, active[a], active[b]);
          S[active[a]] -= w;
          S[active[b]] -= w;
        }
    }
    EXPECT_EQ(std::vector<int>(run.ActiveReflections.begin(), run.ActiveReflections.begin() + run.ActiveCount), active)
        << "direct volume " << direct;
  }
}

}  // namespace
}  // namespace tessal
