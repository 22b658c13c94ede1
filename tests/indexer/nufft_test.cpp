// The FFT against a direct DFT, and the NUFFT periodogram sums against the direct running
// rotation (the oracle) on random and exact-lattice triple sets, with the bits independent of
// the thread count.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <ostream>
#include <random>
#include <string>

#include "indexer/fft_plans.h"
#include "indexer/nufft.h"
#include "indexer/periodogram.h"

namespace tessal {
namespace {

template <class A, class B>
bool SameBits(const A& a, const B& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// --- FFT ---------------------------------------------------------------------------------

// X_k by the definition, in long double, for one k.
void DirectDft(const std::vector<Complex>& x, std::size_t k, double& xr, double& xi) {
  const std::size_t n = x.size();
  long double sr = 0, si = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const long double a = -2.0L * std::numbers::pi_v<long double> * (long double)((j * k) % n) / (long double)n;
    const long double c = std::cos(a), s = std::sin(a);
    sr += x[j].real() * c - x[j].imag() * s;
    si += x[j].real() * s + x[j].imag() * c;
  }
  xr = double(sr);
  xi = double(si);
}

// n random values in memory aligned as the transforms want it.
HugeArray<Complex> RandomValues(int log2n, unsigned seed) {
  const std::size_t n = std::size_t(1) << log2n;
  HugeArray<Complex> x(n);
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (std::size_t j = 0; j < n; ++j) x[j] = Complex(u(random), u(random));
  return x;
}

bool SameBits(const HugeArray<Complex>& a, const HugeArray<Complex>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Complex)) == 0;
}

class FftSizes : public ::testing::TestWithParam<int> {};

// All outputs for small sizes, a spread of outputs for the larger ones (the largest done in one
// plan, and four-step sizes of odd and even exponent), at the position the layout gives.
TEST_P(FftSizes, MatchesTheDirectDft) {
  const int log2n = GetParam();
  const std::size_t n = std::size_t(1) << log2n;
  HugeArray<Complex> x = RandomValues(log2n, unsigned(log2n));
  const std::vector<Complex> input(x.data(), x.data() + n);
  FftPlans plans;
  const FftLayout layout = plans.Forward(x.data(), log2n, 3);
  ASSERT_EQ(layout.n, n);
  ASSERT_EQ(layout.rows * layout.cols, n);
  std::vector<std::size_t> ks;
  if (n <= 256) {
    for (std::size_t k = 0; k < n; ++k) ks.push_back(k);
  } else {
    ks = {0, 1, 2, n / 2 - 1, n / 2, n / 2 + 1, n - 1};
    std::mt19937_64 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    for (int i = 0; i < (log2n > FftPlans::kDirectLog2 ? 8 : 20); ++i) ks.push_back(pick(random));
  }
  // Rounding of a well-behaved FFT grows like sqrt(n log n); the values are about sqrt(n).
  const double tol = 2e-15 * std::sqrt(double(n)) * (log2n + 1);
  for (std::size_t k : ks) {
    double dr, di;
    DirectDft(input, k, dr, di);
    const std::size_t pos = layout.Index(k);
    EXPECT_NEAR(x[pos].real(), dr, tol) << "k = " << k;
    EXPECT_NEAR(x[pos].imag(), di, tol) << "k = " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Log2Sizes, FftSizes, ::testing::Values(0, 1, 2, 3, 6, 7, 12, 16, 17, 18),
                         [](const auto& info) { return "n2e" + std::to_string(info.param); });

// The four-step blocks run on any number of threads: the same bits. Rows handed to a sink are
// the rows the array is left with without one, each handed over once.
TEST(Fft, FourStepBitsDoNotDependOnTheThreadsOrTheSink) {
  for (int log2n : {FftPlans::kDirectLog2 + 1, FftPlans::kDirectLog2 + 2}) {
    SCOPED_TRACE(log2n);
    const HugeArray<Complex> x = RandomValues(log2n, 3);
    const std::size_t n = x.size();
    auto copy = [&] {
      HugeArray<Complex> y(n);
      std::copy(x.data(), x.data() + n, y.data());
      return y;
    };
    FftPlans plans;
    HugeArray<Complex> one = copy(), five = copy(), sunk = copy(), rows(n);
    plans.Forward(one.data(), log2n, 1);
    plans.Forward(five.data(), log2n, 5);
    EXPECT_TRUE(SameBits(one, five));
    const FftLayout layout = FftPlans::LayoutOf(log2n);
    std::vector<std::atomic<int>> seen(layout.rows);
    const FftRowSink sink = [&](std::size_t first, std::size_t count, const Complex* block) {
      for (std::size_t b = 0; b < count; ++b) seen[first + b].fetch_add(1);
      std::copy(block, block + count * layout.cols, rows.data() + first * layout.cols);
    };
    plans.Forward(sunk.data(), log2n, 4, &sink);
    EXPECT_TRUE(SameBits(one, rows));
    for (std::size_t r = 0; r < layout.rows; ++r) ASSERT_EQ(seen[r].load(), 1) << "row " << r;
  }
}

TEST(Fft, RefusesSizesOutOfRangeAndMisalignedArrays) {
  HugeArray<Complex> x(4);
  FftPlans plans;
  EXPECT_THROW(plans.Forward(x.data(), FftPlans::kMaxLog2 + 1), std::invalid_argument);
  EXPECT_THROW(plans.Forward(x.data(), -1), std::invalid_argument);
  EXPECT_THROW(plans.Forward(x.data() + 1, 1), std::invalid_argument);
}

// --- NUFFT sums --------------------------------------------------------------------------

struct SumCase {
  const char* name;
  bool lattice;   // determinants k v of a lattice with cell v (else random reals)
  std::size_t T;  // triples
  std::size_t M;  // grid points
  int E;          // extent of the search: q = 1 / (2E + 2)
  double q = 0;   // in place of that q, when not 0
  // The residue splits the case is meant to exercise, single and double angle (0: any).
  int split = 0, split2 = 0;
  double Q() const { return q != 0 ? q : 1.0 / (2.0 * E + 2.0); }
};

void PrintTo(const SumCase& c, std::ostream* os) { *os << c.name << " (T " << c.T << ", M " << c.M << ")"; }

// The grid 1 / v_m = 1 / v0 - m q / D of a case, passing 1 / v at about a third of the grid.
double StartVolume(const SumCase& c, double v, double D) { return 1.0 / (1.0 / v + double(c.M / 3) * c.Q() / D); }

std::vector<double> Determinants(const SumCase& c, double& v) {
  std::mt19937_64 random(c.T * 31 + c.M);
  std::vector<double> d(c.T);
  v = 0.0123;
  if (c.lattice) {
    std::uniform_int_distribution<int> k(1, 40);
    for (double& x : d) x = k(random) * v;
  } else {
    std::uniform_real_distribution<double> u(0.0, 0.5);
    for (double& x : d) x = u(random);
  }
  return d;
}

class NufftSums : public ::testing::TestWithParam<SumCase> {};

// The sums on the grid 1 / v_m = 1 / v0 - m q / D by their definition, in long double, at
// grid point m: {S, C, S2, C2}.
std::array<double, 4> DefinitionSums(const std::vector<double>& d, double v0, double D, double q, std::size_t m) {
  long double S = 0, C = 0, S2 = 0, C2 = 0;
  for (double x : d) {
    long double phase = (long double)x / v0 - (long double)m * q * x / D;
    phase -= std::floor(phase);
    const long double s = std::sin(2 * std::numbers::pi_v<long double> * phase);
    const long double c = std::cos(2 * std::numbers::pi_v<long double> * phase);
    S += s, C += c, S2 += 2 * s * c, C2 += c * c - s * s;
  }
  return {double(S), double(C), double(S2), double(C2)};
}

// The NUFFT sums against their definition (long double) on about 300 grid points, within
// 1e-11 T, and the Rayleigh values (S^2 + C^2) / T^2 against those of the running rotation
// (the direct path) on the whole grid, within 1e-10. The grid of the lattice cases passes over
// the cell (value 1 there), so peaks and flanks are both checked; there the running rotation
// itself is off by up to about 1e-11 T, as its seeds take the rounded grid volumes and all
// triples share their relative rounding.
TEST_P(NufftSums, MatchTheDirectSums) {
  const SumCase& c = GetParam();
  double v = 0;
  const std::vector<double> d = Determinants(c, v);
  const double D = *std::max_element(d.begin(), d.end());
  const double q = c.Q();
  if (c.split) {
    ASSERT_EQ(NUFFT_RESIDUE_SPLIT(c.M, q), c.split);
    ASSERT_EQ(NUFFT_RESIDUE_SPLIT(c.M, 2.0 * q), c.split2);
  }
  const double v0 = StartVolume(c, v, D);
  std::vector<double> grid(c.M);
  for (std::size_t m = 0; m < c.M; ++m) grid[m] = v0 / (1.0 - m * q * v0 / D);
  std::vector<std::size_t> probe;
  const std::size_t every = std::max<std::size_t>(1, c.M / 300);
  for (std::size_t m = 0; m < c.M; m += every) probe.push_back(m);
  for (std::size_t m : {c.M / 3, c.M / 2, c.M - 1}) probe.push_back(m);
  for (bool doubleAngle : {false, true}) {
    SCOPED_TRACE(doubleAngle ? "double angle" : "single angle");
    PeriodogramSums direct, fast;
    PERIODOGRAM_SUMS(d, grid, D, q, doubleAngle, direct);
    NUFFT_SUMS(ListedTriples(d), v0, D, q, c.M, doubleAngle, fast);
    ASSERT_EQ(fast.S.size(), c.M);
    ASSERT_EQ(fast.S2.size(), doubleAngle ? c.M : 0u);
    EXPECT_EQ(fast.T, direct.T);
    const double T = direct.T;
    double worst = 0;
    for (std::size_t m : probe) {
      const auto want = DefinitionSums(d, v0, D, q, m);
      worst = std::max({worst, std::fabs(fast.S[m] - want[0]), std::fabs(fast.C[m] - want[1])});
      if (doubleAngle) worst = std::max({worst, std::fabs(fast.S2[m] - want[2]), std::fabs(fast.C2[m] - want[3])});
    }
    EXPECT_LT(worst, 1e-11 * T);
    double worstP = 0, top = 0;
    for (std::size_t m = 0; m < c.M; ++m) {
      const double pd = (direct.S[m] * direct.S[m] + direct.C[m] * direct.C[m]) / (T * T);
      const double pf = (fast.S[m] * fast.S[m] + fast.C[m] * fast.C[m]) / (T * T);
      worstP = std::max(worstP, std::fabs(pf - pd));
      top = std::max(top, pd);
      if (doubleAngle) {
        const double sd = SCARGLE_VALUE(direct.S[m], direct.C[m], direct.S2[m], direct.C2[m], T, nullptr);
        const double sf = SCARGLE_VALUE(fast.S[m], fast.C[m], fast.S2[m], fast.C2[m], T, nullptr);
        worstP = std::max(worstP, std::fabs(sf - sd));
      }
    }
    EXPECT_LT(worstP, 1e-10);
    if (c.lattice) {
      EXPECT_GT(top, 0.999);
    }
    if (!doubleAngle) {
      // The Rayleigh values in place of S: the bits of (S^2 + C^2) / T^2 from the sums.
      PeriodogramSums values;
      NUFFT_SUMS(ListedTriples(d), v0, D, q, c.M, false, values, 0, SumsOutput::Rayleigh);
      std::vector<double> want(c.M);
      for (std::size_t m = 0; m < c.M; ++m) want[m] = (fast.S[m] * fast.S[m] + fast.C[m] * fast.C[m]) / (T * T);
      EXPECT_TRUE(SameBits(values.S, want));
      EXPECT_TRUE(values.C.empty());
    }
  }
}

// The split cases: the support of the points (q n cells and the kernel's reach) fits into
// n / L cells of the fine grid of n cells, so the outputs are transformed residue by residue
// (L = 2, 4, 8; four-step sub-transforms of even and odd exponent), or just fits, or just
// misses and takes the next smaller L.
INSTANTIATE_TEST_SUITE_P(
    Cases, NufftSums,
    ::testing::Values(SumCase{"OnePoint", false, 50, 1, 2, 0, 1, 1}, SumCase{"TwoPoints", false, 50, 2, 2},
                      SumCase{"OddSmall", false, 333, 7, 1}, SumCase{"JustBelowPowerOfTwo", false, 400, 31, 2},
                      SumCase{"PowerOfTwo", false, 560, 64, 2}, SumCase{"JustOverPowerOfTwo", false, 560, 65, 2},
                      SumCase{"Odd", false, 1001, 999, 3}, SumCase{"JustOver1024", true, 560, 1025, 2},
                      SumCase{"LatticeHalfPeriod", true, 300, 5000, 0, 0, 1, 1},
                      SumCase{"LatticeFourStep", true, 2000, 4097, 5, 0, 8, 4},
                      SumCase{"FourStepOddSmallest", false, 900, 3000, 2, 0, 4, 2},
                      SumCase{"FourStepJustBelow2e13", false, 500, 4095, 2},
                      SumCase{"FourStepJustBelow2e14", true, 500, 8191, 3},
                      SumCase{"RandomFourStepOdd", false, 700, (1u << 13) + 5, 2},
                      SumCase{"JustOver2e14", false, 300, (1u << 14) + 3, 4, 0, 8, 4},
                      SumCase{"LatticeLarge", true, 400, 70001, 1, 0, 2, 1},
                      SumCase{"LatticeSplitFourStepEven", true, 400, 70001, 2, 0, 4, 2},
                      // n = 8192: 2022 cells + 26 = 2048 = n / 4 just fits; 2023 + 26 does not.
                      SumCase{"SupportJustFitsFour", false, 500, 3000, 2, 2022.5 / 8192, 4, 2},
                      SumCase{"SupportJustMissesFour", false, 500, 3000, 2, 2023.5 / 8192, 2, 2},
                      // n = 2^17: 16358 + 26 = n / 8 (and 32717 + 26 below n / 4).
                      SumCase{"SupportJustFitsEight", true, 500, 40000, 2, 16358.5 / 131072, 8, 4},
                      SumCase{"SupportJustMissesEight", false, 500, 40000, 2, 16359.5 / 131072, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// D below the largest determinant puts points beyond the support of a residue split: they are
// spread onto whole grids instead, and the sums still match their definition.
TEST(NufftSums, PointsBeyondTheSupportAreNotLost) {
  const SumCase c{"Beyond", false, 500, 3000, 2};
  double v = 0;
  const std::vector<double> d = Determinants(c, v);
  const double D = 0.7 * *std::max_element(d.begin(), d.end());
  ASSERT_EQ(NUFFT_RESIDUE_SPLIT(c.M, c.Q()), 4);
  const double v0 = StartVolume(c, v, D);
  PeriodogramSums fast;
  NUFFT_SUMS(ListedTriples(d), v0, D, c.Q(), c.M, true, fast);
  double worst = 0;
  for (std::size_t m = 0; m < c.M; m += 97) {
    const auto want = DefinitionSums(d, v0, D, c.Q(), m);
    worst = std::max({worst, std::fabs(fast.S[m] - want[0]), std::fabs(fast.C[m] - want[1]),
                      std::fabs(fast.S2[m] - want[2]), std::fabs(fast.C2[m] - want[3])});
  }
  EXPECT_LT(worst, 1e-11 * double(c.T));
}

TEST(NufftSums, RayleighValuesAreForTheSingleAngleOnly) {
  PeriodogramSums sums;
  EXPECT_THROW(NUFFT_SUMS(ListedTriples({0.5}), 1e-3, 1.0, 0.25, 10, true, sums, 0, SumsOutput::Rayleigh),
               std::invalid_argument);
}

// The streamed triples of a reflection list are the stored ones, in the same order.
TEST(NufftSums, StreamedReflectionsEqualTheStoredDeterminants) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<Vec3> g(23);
  for (Vec3& x : g) x = {u(random), u(random), u(random)};
  std::vector<double> d;
  TRIPLE_VOLUMES(g, 23, d);
  const ReflectionTriples streamed(g, 23);
  ASSERT_EQ(streamed.Count(), d.size());
  std::vector<double> seen;
  streamed.Visit([&](const double* x, std::size_t k) { seen.insert(seen.end(), x, x + k); });
  EXPECT_TRUE(SameBits(seen, d));
  EXPECT_EQ(ReflectionTriples(g, 2).Count(), 0u);
}

// Each thread owns a slice of the fine grid and the triples add into it in their order: the
// sums are the same bits for every thread count (slices cut through the footprints of many
// triples, and for 64 threads most slices are narrower than one footprint). The single angle
// takes the residue split (L = 2), the double angle the whole grid.
class NufftThreads : public ::testing::TestWithParam<int> {};

TEST_P(NufftThreads, SumsAreBitIdenticalToOneThread) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> d(3001);
  for (double& x : d) x = u(random) * u(random);  // crowded at small determinants
  const double D = *std::max_element(d.begin(), d.end());
  ASSERT_EQ(NUFFT_RESIDUE_SPLIT(1500, 0.25), 2);
  ASSERT_EQ(NUFFT_RESIDUE_SPLIT(1500, 0.5), 1);
  for (bool doubleAngle : {false, true}) {
    PeriodogramSums one, many;
    NUFFT_SUMS(ListedTriples(d), 1e-3, D, 0.25, 1500, doubleAngle, one, 1);
    NUFFT_SUMS(ListedTriples(d), 1e-3, D, 0.25, 1500, doubleAngle, many, GetParam());
    EXPECT_TRUE(SameBits(one.S, many.S) && SameBits(one.C, many.C)) << doubleAngle;
    EXPECT_TRUE(SameBits(one.S2, many.S2) && SameBits(one.C2, many.C2)) << doubleAngle;
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, NufftThreads, ::testing::Values(0, 2, 3, 7, 64), [](const auto& info) {
  return info.param == 0 ? std::string("Automatic") : "Threads" + std::to_string(info.param);
});

// Fine grids whose transforms take four steps (a residue of 2^18 cells for q = 1/6, the
// whole grid of 2^20 cells for q = 0.6): the FFT's blocks spread over threads too, and the sums
// are still the same bits for every thread count.
TEST(NufftSums, FourStepSumsAreBitIdenticalForAnyThreadCount) {
  std::mt19937_64 random(23);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> d(700);
  for (double& x : d) x = 0.05 + u(random);
  const double D = *std::max_element(d.begin(), d.end());
  const std::size_t M = 300000;
  for (double q : {1.0 / 6.0, 0.6}) {
    SCOPED_TRACE(q);
    ASSERT_EQ(NUFFT_RESIDUE_SPLIT(M, q), q < 0.25 ? 4 : 1);
    PeriodogramSums one;
    NUFFT_SUMS(ListedTriples(d), 1e-3, D, q, M, true, one, 1);
    for (int threads : {0, 3}) {
      PeriodogramSums many;
      NUFFT_SUMS(ListedTriples(d), 1e-3, D, q, M, true, many, threads);
      EXPECT_TRUE(SameBits(one.S, many.S) && SameBits(one.C, many.C)) << threads;
      EXPECT_TRUE(SameBits(one.S2, many.S2) && SameBits(one.C2, many.C2)) << threads;
    }
  }
}

// One workspace through calls of growing and shrinking size, single and double angle, split
// and whole grids: every call gives the bits of a call with a workspace of its own (a grid
// left dirty by the call before must be cleared, and only kept factors of the same grid used).
TEST(NufftSums, AWorkspaceKeptFromCallToCallGivesTheBitsOfAFreshOne) {
  std::mt19937_64 random(29);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> d(900);
  for (double& x : d) x = u(random);
  const double D = *std::max_element(d.begin(), d.end());
  struct Call {
    std::size_t M;
    double q;
    bool doubleAngle;
    SumsOutput output;
  };
  const Call calls[] = {{40000, 1.0 / 6, false, SumsOutput::Rayleigh},
                        {40000, 1.0 / 6, true, SumsOutput::Sums},
                        {90000, 0.4, true, SumsOutput::Sums},
                        {3000, 0.25, false, SumsOutput::Sums},
                        {40000, 1.0 / 6, true, SumsOutput::Sums}};
  NufftWorkspace kept;
  kept.Reserve(40000, 1.0 / 6, true);
  for (const Call& c : calls) {
    SCOPED_TRACE(c.M);
    PeriodogramSums reused, fresh;
    NUFFT_SUMS(ListedTriples(d), 1e-3, D, c.q, c.M, c.doubleAngle, reused, 2, c.output, &kept);
    NUFFT_SUMS(ListedTriples(d), 1e-3, D, c.q, c.M, c.doubleAngle, fresh, 2, c.output);
    EXPECT_TRUE(SameBits(reused.S, fresh.S) && SameBits(reused.C, fresh.C));
    EXPECT_TRUE(SameBits(reused.S2, fresh.S2) && SameBits(reused.C2, fresh.C2));
  }
}

TEST(NufftSums, NoTriplesGiveZeroSums) {
  PeriodogramSums sums;
  NUFFT_SUMS(ListedTriples({}), 1e-3, 1.0, 0.25, 10, true, sums);
  EXPECT_EQ(sums.T, 1.0);
  EXPECT_EQ(sums.C, GridValues(10, 0.0));
  EXPECT_EQ(sums.S2, GridValues(10, 0.0));
}

}  // namespace
}  // namespace tessal
