/*
 * Finds one cell volume from the spacing of periodogram peaks. A bounded list of triple
 * determinants is drawn first, and every trial volume is then scored by how nearly it turns that
 * whole list into integers. The pass mark is a fraction of the score recomputed at the strongest
 * peak, so the supplied peak values serve only to pick that peak. Nothing is kept between calls.
 */
#include "indexer/fundamental_volume.h"

#include <algorithm>
#include <cmath>

#include "common/linalg.h"

namespace tessal {

namespace {

using mirvo::la::kTwoPi;
// Proposals checked directly, smallest first: each check costs one pass over the sample.
constexpr int kMaxChecks = 24;
constexpr int kMaxDivisor = 8;

using mirvo::la::Cross;

}  // namespace

std::vector<double> SAMPLED_TRIPLE_VOLUMES(const std::vector<Vec3>& g, int n, std::size_t maxCount) {
  std::vector<double> d;
  if (n < 3 || maxCount == 0) return d;
  const std::size_t total = std::size_t(n) * (n - 1) * (n - 2) / 6;
  // Rounded up so that the cap holds: n = 5 gives 10 triples, and with maxCount = 4 the stride is
  // 3, keeping numbers 0, 3, 6 and 9.
  const std::size_t s = (total + maxCount - 1) / maxCount;
  d.reserve(total / s + 1);
  std::size_t t = 0;  // lexicographic number of the triple (i, j, j + 1)
  for (int i = 0; i < n - 2; ++i)
    for (int j = i + 1; j < n - 1; ++j) {
      const std::size_t row = std::size_t(n - j - 1);
      // Distance from t to the next multiple of s, 0 when t is one itself: s = 3 and t = 4 give 2.
      // Rows without a kept triple cost no cross product.
      const std::size_t skip = (s - t % s) % s;
      if (skip < row) {
        const Vec3 c = Cross(g[i], g[j]);
        for (std::size_t k = std::size_t(j) + 1 + skip; k < std::size_t(n); k += s)
          d.push_back(std::fabs(DOT(c, g[k])));
      }
      t += row;
    }
  return d;
}

double RAYLEIGH_AT(const std::vector<double>& d, double U) {
  if (d.empty()) return 0.0;
  double S = 0.0, C = 0.0;
  for (double x : d) {
    const double p = x * U;
    const double f = p - std::floor(p);
    S += std::sin(kTwoPi * f);
    C += std::cos(kTwoPi * f);
  }
  const double T = double(d.size());
  return (S * S + C * C) / (T * T);
}

double FUNDAMENTAL_FROM_PEAKS(const std::vector<double>& d, const std::vector<double>& peakVolumes,
                              const std::vector<double>& peakValues, const std::vector<double>& bases, double ratio) {
  if (d.empty() || peakVolumes.empty()) return 0.0;
  const double dmax = *std::max_element(d.begin(), d.end());
  if (!(dmax > 0.0)) return 0.0;
  const double floor = 1.0 / dmax;
  std::size_t r = 0;
  for (std::size_t i = 1; i < peakValues.size(); ++i)
    if (peakValues[i] > peakValues[r]) r = i;
  const double Vr = peakVolumes[r];
  const double reference = RAYLEIGH_AT(d, Vr);
  if (!(reference > 0.0)) return 0.0;
  std::vector<double> proposals;
  for (std::size_t q = 0; q < peakVolumes.size(); ++q) {
    const double gap = std::fabs(peakVolumes[q] - Vr);
    if (q == r || !(gap >= floor)) continue;
    // Vr = 1000 with a gap of 198 gives k = 5 and proposes 200. A gap above 2 Vr would round to 0,
    // hence the lower limit of 1.
    const double k = std::max(1.0, std::round(Vr / gap));
    proposals.push_back(Vr / k);
  }
  for (double b : bases)
    if (b >= floor) proposals.push_back(b);
  std::sort(proposals.begin(), proposals.end());
  // Proposals from gaps that are the same multiple of the cell coincide to rounding.
  proposals.erase(std::unique(proposals.begin(), proposals.end(), [](double a, double b) { return b - a <= 1e-9 * b; }),
                  proposals.end());
  const double pass = ratio * reference;
  double best = 0.0;
  int checks = 0;
  for (double U : proposals) {
    if (checks++ == kMaxChecks) break;
    if (RAYLEIGH_AT(d, U) >= pass) {
      best = U;
      break;
    }
  }
  if (best == 0.0) return 0.0;
  double smallest = best;
  // There is no early exit, so the largest passing j decides even if smaller ones fail.
  for (int j = 2; j <= kMaxDivisor && best / j >= floor; ++j)
    if (RAYLEIGH_AT(d, best / j) >= pass) smallest = best / j;
  return smallest;
}

}  // namespace tessal
