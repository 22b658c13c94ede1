// Lattice arithmetic and sublattice tables against independent oracles: brute-force successive
// minima, the closed formula for sublattice counts, exact integer relations.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "indexer/lattice_arithmetic.h"
#include "indexer/sublattice_tables.h"
#include "tests/indexer/indexer_fixtures.h"

namespace tessal {
namespace {

void ExpectRowsNear(const Mat3& got, const Mat3& want, double tol) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], want[i][j], tol) << "row " << i << " col " << j;
}

TEST(Inverse3, InvertsAndHonoursTheToleranceBoundary) {
  Mat3 inv{};
  ASSERT_FALSE(INVERSE3({{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}}}, inv, kTinyTolerance));
  ExpectRowsNear(inv, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}}}, 0);
  // |det| equal to the tolerance is regular; above the tolerance singular, output untouched.
  EXPECT_FALSE(INVERSE3({{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}}}, inv, 2.0));
  Mat3 untouched{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}};
  EXPECT_TRUE(INVERSE3({{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}}}, untouched, 2.0000001));
  EXPECT_TRUE(INVERSE3({{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}}, untouched, kTinyTolerance));
  EXPECT_EQ(untouched[1][1], 7);
  // A non-finite determinant counts as singular.
  EXPECT_TRUE(INVERSE3({{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, untouched, kTinyTolerance));
  EXPECT_TRUE(INVERSE3({{{1e300, 0, 0}, {0, 1e300, 0}, {0, 0, 1e300}}}, untouched, kTinyTolerance));
}

TEST(Rounding, HalvesGoAwayFromZero) {
  const double cases[][2] = {{2.5, 3},
                             {-2.5, -3},
                             {0.49999999999999994, 0},
                             {-0.5, -1},
                             {1.4999999999999998, 1},
                             {4503599627370497.0, 4503599627370497.0},
                             {1e20, 1e20}};
  for (const auto& c : cases) {
    EXPECT_EQ(ROUND_D(c[0]), c[1]) << c[0];
    if (std::fabs(c[0]) < 1e18) {
      EXPECT_EQ(double(ROUND(c[0])), c[1]) << c[0];
    }
  }
  EXPECT_EQ(ROUND(NAN), 0);
  EXPECT_GT(ROUND(1e300), 0);
}

TEST(Reductions, HandExamples) {
  Mat3 a{{{1, 0, 0}, {1, 1, 0}, {0, 0, 1}}};
  REDUCE_BASIS(a);
  ExpectRowsNear(a, {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}, 0);
  Mat3 b{{{1, 0, 0}, {5.2, 1, 0}, {0, 0, 1}}};
  REDUCE_CANDIDATE(b);
  ExpectRowsNear(b, {{{1, 0, 0}, {0, 0, 1}, {-0.2, -1, 0}}}, 1e-12);
}

// The conditions every reduced basis meets on return (in the arithmetic it was reduced in):
// rows ordered by length, |a.b| and |a.c| at most |a|^2 / 2, |b.c| at most |b|^2 / 2, the three
// dot products all positive or all non-positive, and after REDUCE_BASIS |a + b + c| >= |c|.
void ExpectReduced(const Mat3& r, bool faceDiagonal, double eps) {
  const double aa = DOT(r[0], r[0]), bb = DOT(r[1], r[1]), cc = DOT(r[2], r[2]);
  const double ab = DOT(r[0], r[1]), ac = DOT(r[0], r[2]), bc = DOT(r[1], r[2]);
  EXPECT_LE(aa, bb + eps);
  EXPECT_LE(bb, cc + eps);
  EXPECT_LE(std::fabs(ab), aa / 2 + eps);
  EXPECT_LE(std::fabs(ac), aa / 2 + eps);
  EXPECT_LE(std::fabs(bc), bb / 2 + eps);
  EXPECT_TRUE((ab > 0 && ac > 0 && bc > 0) || (ab <= eps && ac <= eps && bc <= eps));
  if (!faceDiagonal) return;
  const Vec3 s{r[0][0] + r[1][0] + r[2][0], r[0][1] + r[1][1] + r[2][1], r[0][2] + r[1][2] + r[2][2]};
  EXPECT_GE(DOT(s, s), cc - eps);
}

struct Reduction {
  const char* name;
  void (*reduce)(Mat3&);
  bool faceDiagonal;  // REDUCE_BASIS's extra condition
};
const Reduction kReductions[] = {{"REDUCE_BASIS", REDUCE_BASIS, true}, {"REDUCE_CANDIDATE", REDUCE_CANDIDATE, false}};

TEST(Reductions, StopOnDegenerateInput) {
  for (const Reduction& r : kReductions) {
    SCOPED_TRACE(r.name);
    // Every comparison with a NaN is false, so no rule applies: the basis comes back as given.
    Mat3 nan{{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    r.reduce(nan);
    EXPECT_TRUE(std::isnan(nan[0][0]));
    EXPECT_EQ(nan[0][1], 0);
    EXPECT_EQ(nan[0][2], 0);
    EXPECT_EQ(nan[1], (Vec3{0, 1, 0}));
    EXPECT_EQ(nan[2], (Vec3{0, 0, 1}));

    // A cell 1e-300 thick, whose shortest row's square underflows to 0 and whose 1e-17 is lost
    // against 1 in the sums: the result is reduced by the rules' own arithmetic, keeps the cell
    // volume, and spans the lattice of the input to rounding (an integer transform of
    // determinant +-1).
    const Mat3 flat{{{1, 0, 0}, {1e-17, 1, 0}, {1, 1, 1e-300}}};
    Mat3 m = flat;
    r.reduce(m);
    ExpectReduced(m, r.faceDiagonal, 0);
    EXPECT_NEAR(std::fabs(DET3(m)), 1e-300, 1e-315);
    EXPECT_TRUE(test::SameLatticeExactly(flat, m, 1e-12));
  }
}

// Random bases, scrambled by random unimodular matrices: the reduced basis spans the same
// lattice, meets the reduction conditions, and its lengths are the successive minima found by
// brute-force enumeration.
TEST(Reductions, ReduceBasisReachesTheSuccessiveMinima) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> u(-1, 1);
  std::uniform_int_distribution<int> small(-3, 3);
  int tried = 0;
  while (tried < 300) {
    Mat3 base;
    for (auto& row : base)
      for (double& x : row) x = 3 * u(random);
    if (std::fabs(DET3(base)) < 2) continue;
    Mat3 U;
    for (auto& row : U)
      for (double& x : row) x = small(random);
    if (std::fabs(DET3(U)) != 1) continue;
    ++tried;
    const Mat3 scrambled = MATMUL(U, base);
    Mat3 r = scrambled;
    REDUCE_BASIS(r);
    ASSERT_TRUE(test::SameLatticeExactly(base, r, 1e-6));
    const double aa = DOT(r[0], r[0]), bb = DOT(r[1], r[1]), cc = DOT(r[2], r[2]);
    ExpectReduced(r, true, 1e-9 * cc);
    const test::LatticeInvariants inv = test::Invariants(base);
    EXPECT_NEAR(std::sqrt(aa), inv.minima[0], 1e-9 * inv.minima[2]);
    EXPECT_NEAR(std::sqrt(bb), inv.minima[1], 1e-9 * inv.minima[2]);
    EXPECT_NEAR(std::sqrt(cc), inv.minima[2], 1e-9 * inv.minima[2]);
  }
}

TEST(FitBasisLsq, ExactRowsGiveTheBasisAndCoplanarIndicesFail) {
  const Mat3 B{{{0.2, 0.01, -0.03}, {0.02, 0.25, 0.04}, {-0.01, 0.03, 0.18}}};
  std::vector<Vec3> H{{1, 0, 0}, {0, 1, 1}, {1, -1, 2}, {2, 1, -1}, {3, 0, 1}};
  std::vector<Vec3> G;
  for (const Vec3& h : H) G.push_back(ROW_TIMES(h, B));
  Mat3 fitted{};
  ASSERT_FALSE(FIT_BASIS_LSQ(3, G.data(), H.data(), fitted));
  ExpectRowsNear(fitted, B, 1e-14);
  ASSERT_FALSE(FIT_BASIS_LSQ(5, G.data(), H.data(), fitted));
  ExpectRowsNear(fitted, B, 1e-14);
  std::vector<Vec3> flat{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  Mat3 kept{{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}};
  EXPECT_TRUE(FIT_BASIS_LSQ(3, G.data(), flat.data(), kept));
  EXPECT_EQ(kept[0][0], 9);
}

TEST(Combination, EnumeratesLexicographicSubsets) {
  struct Case {
    int n, k;
    long count;
    std::vector<int> first, last;
  };
  const Case cases[] = {{4, 3, 4, {1, 2, 3}, {2, 3, 4}},
                        {5, 2, 10, {1, 2}, {4, 5}},
                        {3, 3, 1, {1, 2, 3}, {1, 2, 3}},
                        {12, 3, 220, {1, 2, 3}, {10, 11, 12}},
                        {2, 3, 0, {}, {}}};
  for (const Case& c : cases) {
    Combination comb(c.n, c.k);
    long count = 0;
    std::vector<int> first, last, previous;
    while (comb.Next()) {
      std::vector<int> now;
      for (int i = 0; i < c.k; ++i) now.push_back(comb[i]);
      if (count == 0) first = now;
      if (count > 0) {
        EXPECT_LT(previous, now);
      }
      previous = last = now;
      ++count;
    }
    EXPECT_EQ(count, c.count) << c.n << " " << c.k;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_FALSE(comb.Next());
  }
}

// sigma_3(n) = sum over d | n of d sigma(d): the number of sublattices of index n of Z^3.
long SublatticeFormula(int n) {
  long total = 0;
  for (int d = 1; d <= n; ++d) {
    if (n % d) continue;
    long sigma = 0;
    for (int e = 1; e <= d; ++e)
      if (d % e == 0) sigma += e;
    total += d * sigma;
  }
  return total;
}

TEST(SublatticeTables, CountsMatchTheClosedFormulaAndEntriesAreDistinct) {
  SublatticeTables t;
  INIT_SUBLATTICE_TABLES(t);
  for (int n = 1; n <= kMaxSublatticeIndex; ++n) {
    EXPECT_EQ(t.SublatticeCount(n), SublatticeFormula(n)) << n;
    // Each entry is a different lattice: M_a^-1 M_b is never an integer unimodular matrix.
    const auto& table = t.SublatticeTable[n - 1];
    for (std::size_t a = 0; a < table.size(); ++a) {
      Mat3 Ma{};
      ASSERT_FALSE(INVERSE3(table[a], Ma, 1e-300));
      for (std::size_t b = a + 1; b < table.size(); ++b)
        ASSERT_FALSE(test::SameLatticeExactly(table[b], table[a], 1e-9));
    }
  }
  INIT_SUBLATTICE_TABLES(t);  // rebuilding gives the same counts
  EXPECT_EQ(t.SublatticeCount(16), 651);
}

TEST(SublatticeTables, CandidatesIndexTheTripleWithIntegerIndices) {
  SublatticeTables t;
  INIT_SUBLATTICE_TABLES(t);
  std::vector<Mat3> cands;
  CANDIDATE_BASES(t, 2, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, cands);
  ASSERT_EQ(cands.size(), 7u);
  ExpectRowsNear(cands[0], {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0.5}}}, 0);
  const Mat3 G{{{0.31, -0.12, 0.07}, {0.05, 0.27, -0.11}, {0.02, 0.09, 0.41}}};
  CANDIDATE_BASES(t, 1, G, cands);
  ASSERT_EQ(cands.size(), 1u);
  ExpectRowsNear(cands[0], G, 0);
  for (int n = 2; n <= 16; ++n) {
    CANDIDATE_BASES(t, n, G, cands);
    ASSERT_EQ(int(cands.size()), t.SublatticeCount(n));
    for (const Mat3& c : cands) {
      EXPECT_NEAR(std::fabs(DET3(c)), std::fabs(DET3(G)) / n, 1e-12);
      Mat3 inv{};
      ASSERT_FALSE(INVERSE3(c, inv, 1e-300));
      const Mat3 M = MATMUL(G, inv);
      for (const auto& row : M)
        for (double x : row) EXPECT_NEAR(x, std::round(x), 1e-9);
    }
  }
}

}  // namespace
}  // namespace tessal
