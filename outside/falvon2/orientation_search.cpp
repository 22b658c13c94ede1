#include "outside/falvon2/orientation_search.h"

#include "outside/chain/chain_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <unordered_map>

namespace mirvo::outside {

namespace {

using la::Mat3;
using la::Vec3;

// The units of kSearchWork that each step costs (about its nanoseconds on one core).
constexpr double kScanWork = 4;        // a direction's cosine to a representative
constexpr double kTriadWork = 120;     // an orientation built from two pairs of vectors
constexpr double kListedWork = 4;      // a direction of that cell compared with it
constexpr double kOperationWork = 40;  // a symmetry operation of a misorientation
constexpr double kPairWork = 100;      // a pair of lines: its angle, and its place in their order
// An axis turned and its grid cell found: in a grid the caches hold (up to kNearGridBytes), and in
// a larger one, where the cells of many axes come from memory (1000 axes turned by one orientation
// reach 1000 cells; 999 families of 24 rotations make grids of 17 MB).
constexpr double kAxisWork = 50;
constexpr double kFarAxisWork = 100;
constexpr std::size_t kNearGridBytes = 4 << 20;
constexpr char kSearchBound[] = "10 seconds";

Vec3 Unit(const Vec3& v) {
  const double n = la::Norm(v);
  return {v[0] / n, v[1] / n, v[2] / n};
}

// The reflection directions of a job.
struct Directions {
  std::vector<Vec3> all;   // unit, distinct, closed under negation
  std::vector<Vec3> reps;  // one per family, distinct
};

bool SameDirection(const Vec3& a, const Vec3& b) { return la::Dot(a, b) > 1 - 1e-10; }

// Directions kept once each: a direction is new unless one kept before is the same (SameDirection,
// a chord below 1.5e-5). The kept ones are hashed by cells of 1e-4 per coordinate, so that the
// test looks only at the 27 cells around a direction, where every direction within that chord lies:
// linear in their number where comparing each with all kept before grows with its square.
class DistinctDirections {
 public:
  // Adds v unless it is a direction already kept; true when added.
  bool Add(const Vec3& v, std::vector<Vec3>& kept) {
    std::array<std::int64_t, 3> cell;
    for (int a = 0; a < 3; ++a) cell[a] = static_cast<std::int64_t>(std::floor((v[a] + 1) / kCell));
    for (std::int64_t x = cell[0] - 1; x <= cell[0] + 1; ++x)
      for (std::int64_t y = cell[1] - 1; y <= cell[1] + 1; ++y)
        for (std::int64_t z = cell[2] - 1; z <= cell[2] + 1; ++z) {
          const auto found = cells_.find(Key(x, y, z));
          if (found == cells_.end()) continue;
          for (std::uint32_t k : found->second)
            if (SameDirection(kept[k], v)) return false;
        }
    cells_[Key(cell[0], cell[1], cell[2])].push_back(static_cast<std::uint32_t>(kept.size()));
    kept.push_back(v);
    return true;
  }

 private:
  static constexpr double kCell = 1e-4;
  // Cells run from −1 to 20001 along each axis (unit vectors, and their neighbours).
  static std::uint64_t Key(std::int64_t x, std::int64_t y, std::int64_t z) {
    return static_cast<std::uint64_t>(((x + 1) * 20003 + (y + 1)) * 20003 + (z + 1));
  }
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

Directions BuildDirections(const OrientationJob& job) {
  Directions d;
  const Mat3 reciprocal = core::MatInverse3(job.LatticeBasis);
  std::vector<Mat3> operations = job.Operations;
  if (operations.empty()) operations.push_back(la::Identity<3>());
  DistinctDirections reps, all;
  for (const core::Hkl& h : job.Families) {
    core::Vec3 g;
    core::MillerToReciprocal(reciprocal, h, g);
    // Its length without the overflow of the sum of squares (the reader refuses a g whose length
    // itself is not finite); the vectors below are all of about unit length.
    const double length = std::hypot(g[0], g[1], g[2]);
    const Vec3 r{g[0] / length, g[1] / length, g[2] / length};
    reps.Add(r, d.reps);
    for (const Mat3& S : operations) {
      const Vec3 m = Unit(la::MatVec(S, r));
      for (const Vec3& c : {m, Vec3{-m[0], -m[1], -m[2]}}) all.Add(c, d.all);
    }
  }
  return d;
}

// Candidate directions sorted into the cells of a grid over [−1, 1]³: a cell lists every
// direction whose distance from the cell's box is at most a chord, so the cell of any v holds
// every direction within that chord of v. At most maxCells cells along an axis (maxCells³ in
// all, 4 bytes each, besides their lists): a smaller chord makes cells that list directions
// further away as well.
class DirectionGrid {
 public:
  DirectionGrid(const std::vector<Vec3>& dirs, double chord, double maxCells) : dirs_(dirs), chord_(chord) {
    // Clamped before the conversion: a tiny chord asks for more cells than an int counts.
    n_ = static_cast<int>(std::clamp(std::ceil(2 / chord_), 1.0, maxCells));
    h_ = 2.0 / n_;
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(n_) * n_ * n_ + 1, 0);
    ForCells([&](std::size_t cell, std::uint32_t) { ++counts[cell + 1]; });
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
    start_ = counts;
    items_.resize(start_.back());
    ForCells([&](std::size_t cell, std::uint32_t k) { items_[counts[cell]++] = {dirs_[k], k}; });
  }

  // What an axis costs to find its cell (kAxisWork or kFarAxisWork).
  double AxisWork() const {
    const std::size_t bytes = start_.size() * sizeof(start_[0]) + items_.size() * sizeof(items_[0]);
    return bytes <= kNearGridBytes ? kAxisWork : kFarAxisWork;
  }

  // The largest v·c over the directions c listed in the cell of v (−2 when there is none), and
  // the index of that c; Listed grows by the number of directions of that cell.
  double BestCosine(const Vec3& v, int& index, std::uint64_t& listed) const {
    const std::size_t cell = CellOf(v);
    listed += start_[cell + 1] - start_[cell];
    double best = -2;
    index = -1;
    for (std::uint32_t i = start_[cell]; i < start_[cell + 1]; ++i) {
      const Vec3& c = items_[i].direction;
      const double d = v[0] * c[0] + v[1] * c[1] + v[2] * c[2];
      if (d > best) best = d, index = static_cast<int>(items_[i].index);
    }
    return best;
  }

 private:
  // Clamped before the conversion, so that no value (not even a NaN) is converted out of range.
  int Coordinate(double x) const {
    const double cell = std::floor((x + 1) / h_);
    return cell >= 1 ? static_cast<int>(std::min(cell, n_ - 1.0)) : 0;
  }
  std::size_t CellOf(const Vec3& v) const {
    return (static_cast<std::size_t>(Coordinate(v[0])) * n_ + Coordinate(v[1])) * n_ + Coordinate(v[2]);
  }
  template <class F>
  void ForCells(F&& f) const {
    for (std::uint32_t k = 0; k < dirs_.size(); ++k) {
      const Vec3& c = dirs_[k];
      std::array<int, 3> lo, hi;
      for (int a = 0; a < 3; ++a) lo[a] = Coordinate(c[a] - chord_), hi[a] = Coordinate(c[a] + chord_);
      for (int x = lo[0]; x <= hi[0]; ++x)
        for (int y = lo[1]; y <= hi[1]; ++y)
          for (int z = lo[2]; z <= hi[2]; ++z) {
            const int cell[3] = {x, y, z};
            double d2 = 0;  // squared distance from c to the box of the cell
            for (int a = 0; a < 3; ++a) {
              const double low = -1 + cell[a] * h_, high = low + h_;
              const double e = c[a] < low ? low - c[a] : (c[a] > high ? c[a] - high : 0.0);
              d2 += e * e;
            }
            if (d2 <= chord_ * chord_) f((static_cast<std::size_t>(x) * n_ + y) * n_ + z, k);
          }
    }
  }

  // A direction as a cell lists it: a copy, so that a cell's directions lie side by side in
  // memory (long lists of directions no longer fit the caches), and its index.
  struct Listed {
    Vec3 direction;
    std::uint32_t index;
  };

  const std::vector<Vec3>& dirs_;
  double chord_, h_ = 1;
  int n_ = 1;
  std::vector<std::uint32_t> start_;
  std::vector<Listed> items_;
};

// The matrix with the orthonormal triad of (a, b) as columns: a, a × b, a × (a × b), normalised.
Mat3 Triad(const Vec3& a, const Vec3& b) {
  const Vec3 t2 = Unit(la::Cross(a, b));
  const Vec3 t3 = la::Cross(a, t2);
  return {{{a[0], t2[0], t3[0]}, {a[1], t2[1], t3[1]}, {a[2], t2[2], t3[2]}}};
}

int PairsOfStrategy(int strategy) {
  switch (strategy) {
    case 1:
      return 10;
    case 2:
      return 20;
    case 3:
      return 40;
    default:
      return 1 << 30;
  }
}

struct LinePair {
  int i, j;
  double angle;   // radians
  double spread;  // |cos angle|: the smaller, the better spread
};

std::vector<LinePair> ChoosePairs(const std::vector<Vec3>& axes, int wanted) {
  const int L = static_cast<int>(axes.size());
  std::vector<LinePair> all;
  const double lowest = 5 * la::kDegree;
  for (int i = 0; i < L; ++i)
    for (int j = i + 1; j < L; ++j) {
      const double angle = std::acos(std::clamp(la::Dot(axes[i], axes[j]), -1.0, 1.0));
      if (angle >= lowest && angle <= la::kPi - lowest) all.push_back({i, j, angle, std::fabs(std::cos(angle))});
    }
  std::stable_sort(all.begin(), all.end(), [](const LinePair& a, const LinePair& b) { return a.spread < b.spread; });
  if (static_cast<std::size_t>(wanted) >= all.size()) return all;
  // Each line in at most `cap` pairs at first; the cap grows until enough pairs are found.
  std::vector<LinePair> chosen;
  std::vector<char> taken(all.size(), 0);
  for (int cap = std::max(3, (2 * wanted + L - 1) / std::max(L, 1)); static_cast<int>(chosen.size()) < wanted; ++cap) {
    std::vector<int> uses(L, 0);
    for (const LinePair& p : chosen) ++uses[p.i], ++uses[p.j];
    for (std::size_t k = 0; k < all.size() && static_cast<int>(chosen.size()) < wanted; ++k)
      if (!taken[k] && uses[all[k].i] < cap && uses[all[k].j] < cap) {
        taken[k] = 1;
        chosen.push_back(all[k]);
        ++uses[all[k].i], ++uses[all[k].j];
      }
  }
  return chosen;
}

struct Candidate {
  double score = -1;
  Mat3 G{};
};

class Search {
 public:
  Search(const OrientationJob& job, const SearchProgress& progress, double limit)
      : job_(job),
        progress_(progress),
        dirs_(BuildDirections(job)),
        p1_(job.P1 * la::kDegree),
        p2_(job.P2 * la::kDegree),
        grid_(dirs_.all, 2 * std::sin(p2_ / 2), 64),
        cosP2_(std::cos(p2_)),
        distinct_(std::max(p2_, 1 * la::kDegree)),
        kernel_(Kernel(dirs_, p2_)),
        // A direction adds to the score only within the chord 2·sin(d/2) < kernel_ of G·u (where
        // 1 − (1 − cos d)·2/kernel_² > 0), so the score looks only there; with a margin for the
        // rounding of cos d, the score is the same to the bit as over every direction within p2.
        kernelGrid_(dirs_.all, kernel_ * (1 + 1e-6) + 1e-7, KernelCells(dirs_.all.size())) {
    operations_ = job.Operations;
    if (operations_.empty()) operations_.push_back(la::Identity<3>());
    limit_ = limit;
    for (const Vec3& c : dirs_.all) x_.push_back(c[0]), y_.push_back(c[1]), z_.push_back(c[2]);
  }

  OrientationResult Run() {
    const auto start = std::chrono::steady_clock::now();
    OrientationResult result;
    const int L = static_cast<int>(job_.Axes.size());
    result.LineCount = L;
    if (L >= 3 && !dirs_.reps.empty()) {
      Spend(0.5 * L * (L - 1) * kPairWork);
      const std::vector<LinePair> pairs = ChoosePairs(job_.Axes, PairsOfStrategy(job_.Strategy));
      const int total = static_cast<int>(pairs.size());
      total_ = total;
      // Each line pair looks at the cosine of every direction to every family's representative:
      // a job whose pairs cannot even do that within the bound is refused before it starts. Only
      // the first pair is sure to be searched where the search may stop early (below).
      const bool mayStopEarly = job_.Strategy < 4 && L >= 12;
      const double scans = static_cast<double>(mayStopEarly ? 1 : total) * static_cast<double>(dirs_.reps.size()) *
                           static_cast<double>(dirs_.all.size()) * kScanWork;
      if (work_ + scans > limit_)
        throw SearchWorkError("The search would compare each of its " + std::to_string(total) + " line pairs with " +
                              std::to_string(dirs_.reps.size()) + " families of " + std::to_string(dirs_.all.size()) +
                              " reflection directions, more than it can within " + kSearchBound +
                              ". Give fewer families or lines, or a strategy that takes fewer line pairs.");
      int done = 0;
      if (progress_) progress_(done, total);
      for (const LinePair& pair : pairs) {
        SearchPair(pair);
        done_ = ++done;
        if (progress_) progress_(done, total);
        // Nine in ten of twelve or more axes at noise level: no wrong orientation comes near by
        // chance, so the remaining pairs are skipped (strategy 4 goes on).
        if (mayStopEarly && !top_.empty() && top_.front().score >= 0.9 * L) break;
      }
      Refined best;
      for (const Candidate& c : top_) {
        const Refined r = Refine(c.G);
        if (r.score > best.score) best = r;
      }
      if (best.indexed >= 3 && 2 * best.indexed >= L) {
        result.Found = true;
        result.G = best.G;
        result.Indexed = best.indexed;
        result.MeanDeviation = best.mean / la::kDegree;
        double phi1 = 0, Phi = 0, phi2 = 0;
        core::MatrixToEuler(best.G, phi1, Phi, phi2);
        result.EulerDegrees = {phi1 / la::kDegree, Phi / la::kDegree, phi2 / la::kDegree};
      }
    }
    result.Work = work_;
    result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
  }

  const Directions& directions() const { return dirs_; }

 private:
  static constexpr std::size_t kKept = 6;

  struct Refined {
    Mat3 G = la::Identity<3>();
    double score = -1;
    int indexed = 0;
    double mean = 1e9;  // radians
  };

  void SearchPair(const LinePair& pair) {
    const Vec3& ui = job_.Axes[pair.i];
    const Vec3& uj = job_.Axes[pair.j];
    const Mat3 sourceT = la::Transposed(Triad(ui, uj));
    const double lowCos = std::cos(std::min(la::kPi, pair.angle + p1_));
    const double highCos = std::cos(std::max(0.0, pair.angle - p1_));
    const double parallel = std::cos(2 * la::kDegree);
    const int count = static_cast<int>(dirs_.all.size());
    const std::size_t reps = dirs_.reps.size();
    // The directions c with cos ∠(a, c) = sign · cos ∠(r, c) in [lowCos, highCos], for a = ±r,
    // in the order of cos ∠(r, c), then of c. The windows of a block of representatives are
    // gathered in one pass over the directions, which long lists would otherwise bring from
    // memory once for every representative; their orientations are tried representative by
    // representative, as one pass each would.
    for (std::size_t first = 0; first < reps; first += kBlock) {
      const std::size_t block = std::min(kBlock, reps - first);
      for (std::size_t b = 0; b < block; ++b) windows_[b][0].clear(), windows_[b][1].clear();
      for (int k = 0; k < count; ++k) {
        const double x = x_[k], y = y_[k], z = z_[k];
        for (std::size_t b = 0; b < block; ++b) {
          const Vec3& r = dirs_.reps[first + b];
          const double d = r[0] * x + r[1] * y + r[2] * z;  // la::Dot(r, c)
          if (d >= lowCos && d <= highCos) windows_[b][0].push_back({d, k});
          if (d >= -highCos && d <= -lowCos) windows_[b][1].push_back({d, k});
        }
      }
      Spend(static_cast<double>(block) * count * kScanWork);
      for (std::size_t b = 0; b < block; ++b) {
        const Vec3& rep = dirs_.reps[first + b];
        for (int s = 0; s < 2; ++s) {
          auto& window = windows_[b][s];
          std::sort(window.begin(), window.end());
          const double sign = s == 0 ? 1 : -1;
          const Vec3 a = {sign * rep[0], sign * rep[1], sign * rep[2]};
          for (const auto& [d, k] : window) {
            const Vec3& c = dirs_.all[k];
            if (std::fabs(la::Dot(a, c)) > parallel) continue;
            const Mat3 G = la::MatMul(Triad(a, c), sourceT);
            Consider(G);
          }
        }
      }
    }
  }

  double Threshold() const {
    const double best = top_.empty() ? 0 : top_.front().score;
    const double kth = top_.size() < kKept ? 0 : top_.back().score;
    return std::max(kth, 0.8 * best);
  }

  // The score of G, or −1 once it cannot reach the threshold.
  double Score(const Mat3& G, double threshold) {
    const int L = static_cast<int>(job_.Axes.size());
    const double scale = 2 / (kernel_ * kernel_);  // (d/w)² ≈ 2 (1 − cos d)/w²
    double s = 0;
    std::uint64_t listed = 0;
    int k = 0;
    for (; k < L; ++k) {
      int index;
      const double c = kernelGrid_.BestCosine(la::MatVec(G, job_.Axes[k]), index, listed);
      if (c >= cosP2_) s += std::max(0.0, 1 - (1 - c) * scale);
      if (s + (L - k - 1) < threshold) {
        s = -1;
        ++k;
        break;
      }
    }
    Spend(k * kernelGrid_.AxisWork() + static_cast<double>(listed) * kListedWork);
    return s;
  }

  // The misorientation angle of G and H modulo the symmetry (radians).
  double Misorientation(const Mat3& G, const Mat3& H) const {
    const Mat3 P = la::MatMul(G, la::Transposed(H));
    double best = -1;
    for (const Mat3& S : operations_) {
      double t = 0;  // trace(S·P)
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) t += S[i][k] * P[k][i];
      best = std::max(best, t);
    }
    return std::acos(std::clamp((best - 1) / 2, -1.0, 1.0));
  }

  void Consider(const Mat3& G) {
    Spend(kTriadWork);
    const double threshold = Threshold();
    const double s = Score(G, threshold);
    if (s < 0 || s <= threshold) return;
    Spend(static_cast<double>(top_.size() * operations_.size()) * kOperationWork);
    for (Candidate& c : top_)
      if (Misorientation(c.G, G) < distinct_) {
        if (s > c.score) c = {s, G};
        Sort();
        return;
      }
    top_.push_back({s, G});
    Sort();
    if (top_.size() > kKept) top_.pop_back();
  }

  void Sort() {
    std::stable_sort(top_.begin(), top_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  }

  // Matches every axis to its nearest direction within p2 under G: deviation in radians (a value
  // above p2 when none is that near) and the direction.
  void Match(const Mat3& G, std::vector<double>& deviation, std::vector<int>& direction) {
    const std::size_t L = job_.Axes.size();
    deviation.assign(L, 2 * la::kPi);
    direction.assign(L, -1);
    std::uint64_t listed = 0;
    for (std::size_t k = 0; k < L; ++k) {
      int index;
      const double c = grid_.BestCosine(la::MatVec(G, job_.Axes[k]), index, listed);
      if (index >= 0 && c >= cosP2_) deviation[k] = std::acos(std::min(1.0, c)), direction[k] = index;
    }
    Spend(static_cast<double>(L) * grid_.AxisWork() + static_cast<double>(listed) * kListedWork);
  }

  Refined Refine(Mat3 G) {
    const std::size_t L = job_.Axes.size();
    std::vector<double> deviation;
    std::vector<int> direction;
    std::vector<char> used, previous;
    for (int iteration = 0; iteration < 20; ++iteration) {
      Match(G, deviation, direction);
      std::vector<double> matched;
      for (std::size_t k = 0; k < L; ++k)
        if (direction[k] >= 0) matched.push_back(deviation[k]);
      if (matched.size() < 2) break;
      std::nth_element(matched.begin(), matched.begin() + matched.size() / 2, matched.end());
      const double limit = iteration == 0 ? p2_ : std::max(2.5 * matched[matched.size() / 2], 0.1 * la::kDegree);
      used.assign(L, 0);
      Mat3 M{};
      int count = 0;
      for (std::size_t k = 0; k < L; ++k) {
        if (direction[k] < 0 || deviation[k] > limit) continue;
        used[k] = 1;
        ++count;
        const Vec3& c = dirs_.all[direction[k]];
        const Vec3& u = job_.Axes[k];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) M[a][b] += c[a] * u[b];
      }
      if (count < 2) break;
      if (used == previous) break;
      previous = used;
      try {
        G = NearestRotation(M);
      } catch (const ChainFileError&) {
        break;
      }
    }
    Match(G, deviation, direction);
    Refined r;
    r.G = G;
    double sum = 0;
    r.score = 0;
    for (std::size_t k = 0; k < L; ++k) {
      if (direction[k] < 0) continue;
      ++r.indexed;
      sum += deviation[k];
      r.score += std::max(0.0, 1 - (deviation[k] / kernel_) * (deviation[k] / kernel_));
    }
    r.mean = r.indexed > 0 ? sum / r.indexed : 1e9;
    return r;
  }

  // Where the directions lie close together, a wrong orientation brings many axes within p2 of
  // some direction by chance; the score's kernel (radians) is kept well below their mean spacing.
  static double Kernel(const Directions& dirs, double p2) {
    const double spacing = std::sqrt(4 * la::kPi / std::max<std::size_t>(dirs.all.size(), 1));
    return std::min(p2, 0.3 * spacing);
  }

  // Cells along an axis of the kernel's grid: 64 as for p2, up to 128 for the many directions of
  // long family lists, so that a cell still lists only a few (about π·n² of the n³ cells meet the
  // sphere; 128³ cells take 8 MB).
  static double KernelCells(std::size_t directions) {
    return std::clamp(std::ceil(0.5 * std::sqrt(static_cast<double>(directions))), 64.0, 128.0);
  }

  // Counts the work done; past kSearchWork the search is refused.
  void Spend(double units) {
    work_ += units;
    if (work_ > limit_)
      throw SearchWorkError("The search needs more than it can do within " + std::string(kSearchBound) + " (" +
                            std::to_string(done_) + " of " + std::to_string(total_) +
                            " line pairs searched). Give smaller tolerances p1 and p2, fewer families or lines, or "
                            "a strategy that takes fewer line pairs.");
  }

  const OrientationJob& job_;
  const SearchProgress& progress_;
  Directions dirs_;
  double p1_, p2_;
  DirectionGrid grid_;  // every direction within p2
  double cosP2_;
  double distinct_;
  double kernel_;
  DirectionGrid kernelGrid_;  // every direction within the kernel
  std::vector<Mat3> operations_;
  std::vector<Candidate> top_;
  std::vector<double> x_, y_, z_;  // the components of the directions, each in an array of its own
  // The windows of SearchPair (see there) for kBlock representatives, kept for their capacity.
  static constexpr std::size_t kBlock = 16;
  std::array<std::array<std::vector<std::pair<double, int>>, 2>, kBlock> windows_;
  double limit_;
  double work_ = 0;
  int done_ = 0, total_ = 0;  // line pairs
};

}  // namespace

OrientationResult SearchOrientation(const OrientationJob& Job, const SearchProgress& Progress, double WorkLimit) {
  // The job reader's limits, for jobs made otherwise: with more, the directions and line pairs
  // alone would take much of the bound's time and memory before the work is counted.
  if (Job.Families.size() > static_cast<std::size_t>(kMaxFamilies) ||
      Job.Axes.size() > static_cast<std::size_t>(kMaxLines))
    throw SearchWorkError("The job has " + std::to_string(Job.Families.size()) + " families and " +
                          std::to_string(Job.Axes.size()) + " lines; at most " + std::to_string(kMaxFamilies) +
                          " and " + std::to_string(kMaxLines) + " can be searched.");
  return Search(Job, Progress, WorkLimit).Run();
}

std::vector<double> AxisDeviations(const OrientationJob& Job, const la::Mat3& G) {
  const Directions d = BuildDirections(Job);
  std::vector<double> result;
  for (const Vec3& u : Job.Axes) {
    const Vec3 v = la::MatVec(G, u);
    double best = -1;
    for (const Vec3& c : d.all) best = std::max(best, la::Dot(v, c));
    result.push_back(std::acos(std::clamp(best, -1.0, 1.0)) / la::kDegree);
  }
  return result;
}

}  // namespace mirvo::outside
