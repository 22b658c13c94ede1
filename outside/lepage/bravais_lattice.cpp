#include "outside/lepage/bravais_lattice.h"

#include "common/lattice_parameters.h"
#include "outside/lepage/cell_reduction.h"

#include <spglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

namespace mirvo::lepage {
namespace {

using la::kDegree;

// The space group of a lattice with one point per cell is its holohedry; these numbers name the
// fourteen Bravais types (spglib reports each in its standard setting).
std::optional<BravaisType> TypeOfSpaceGroup(int number) {
  switch (number) {
    case 2:
      return BravaisType::aP;
    case 10:
      return BravaisType::mP;
    case 12:
      return BravaisType::mC;
    case 47:
      return BravaisType::oP;
    case 65:
      return BravaisType::oC;
    case 69:
      return BravaisType::oF;
    case 71:
      return BravaisType::oI;
    case 123:
      return BravaisType::tP;
    case 139:
      return BravaisType::tI;
    case 166:
      return BravaisType::hR;
    case 191:
      return BravaisType::hP;
    case 221:
      return BravaisType::cP;
    case 225:
      return BravaisType::cF;
    case 229:
      return BravaisType::cI;
    default:
      return std::nullopt;
  }
}

// Rounds a matrix that should be integer; nothing when an element is more than 1e-4 away.
std::optional<la::Mat3> Integral(const la::Mat3& M) {
  la::Mat3 R;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      R[i][j] = std::nearbyint(M[i][j]);
      if (!(std::fabs(R[i][j] - M[i][j]) < 1e-4)) return std::nullopt;
    }
  return R;
}

// The rotations of the group search: integer matrices on the fractional coordinates of the
// reduced basis (x' = W x), as spglib gives its rotations.
using IntMat = la::IntMat3;

la::Mat3 Real(const IntMat& W) {
  la::Mat3 M;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = W[i][j];
  return M;
}

// The angle in degrees between two lines given by direction vectors (their senses do not
// matter); atan2 keeps the precision of small angles, which the arc cosine of a cosine near 1
// loses (1e-6 degrees at best).
double LineAngle(const la::Vec3& t, const la::Vec3& n) {
  return std::atan2(la::Norm(la::Cross(t, n)), std::fabs(la::Dot(t, n))) / kDegree;
}

struct Twofold {
  IntMat W;                     // c u h^T - I
  std::array<int, 3> u{}, h{};  // the row [uvw] and the plane (hkl)
  int c = 0;                    // 2 / (h . u)
  double misfit = 0;            // degrees
};

// Le Page's twofolds of the reduced basis R (rows) within Metr degrees. A twofold axis of a
// lattice is a row [uvw] perpendicular to a lattice plane (hkl) with hu + kv + lw = 1 or 2; in a
// reduced basis both have indices of at most 2 (Le Page, J. Appl. Cryst. 15 (1982) 255). The
// twofold about [uvw] that reverses the plane's directions is W = (2 / m) u h^T - I with
// m = h . u, an integer matrix because m is 1 or 2; its misfit is the angle between the row and
// the plane's normal. Every pair within METR is kept: in a needle cell a plane of larger indices
// may lie nearer to perpendicular to a row than the plane of the row's own twofold does.
std::vector<Twofold> TwofoldsWithin(const la::Mat3& R, double Metr) {
  const la::Mat3 reciprocal = la::MatInverse3(R);  // columns: the reciprocal basis
  const auto primitive = [](int x, int y, int z) { return std::gcd(std::gcd(x, y), z) == 1; };
  std::vector<Twofold> twofolds;
  for (int u0 = 0; u0 <= 2; ++u0)
    for (int u1 = -2; u1 <= 2; ++u1)
      for (int u2 = -2; u2 <= 2; ++u2) {
        // One row of each pair +-[uvw]: its first non-zero index positive.
        if (u0 == 0 && (u1 < 0 || (u1 == 0 && u2 <= 0))) continue;
        if (!primitive(u0, u1, u2)) continue;
        const la::Vec3 row = la::MatVec(la::Transposed(R), {double(u0), double(u1), double(u2)});
        for (int h0 = -2; h0 <= 2; ++h0)
          for (int h1 = -2; h1 <= 2; ++h1)
            for (int h2 = -2; h2 <= 2; ++h2) {
              const int m = h0 * u0 + h1 * u1 + h2 * u2;
              if ((m != 1 && m != 2) || !primitive(h0, h1, h2)) continue;
              const la::Vec3 normal = la::MatVec(reciprocal, {double(h0), double(h1), double(h2)});
              const double misfit = LineAngle(row, normal);
              if (!(misfit <= Metr)) continue;
              const int u[3] = {u0, u1, u2}, h[3] = {h0, h1, h2};
              Twofold t;
              for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) t.W[i][j] = 2 / m * u[i] * h[j] - (i == j ? 1 : 0);
              t.u = {u0, u1, u2};
              t.h = {h0, h1, h2};
              t.c = 2 / m;
              t.misfit = misfit;
              twofolds.push_back(t);
            }
      }
  return twofolds;
}

bool IsProperTwofold(const IntMat& W) { return W != la::kIntIdentity3 && la::IntMatMul(W, W) == la::kIntIdentity3; }

// Whether a product of twofolds (an integer matrix of determinant 1) is a rotation of a lattice,
// of the order 1, 2, 3, 4 or 6. Its characteristic polynomial is (x - 1)(x^2 - (t - 1) x + 1),
// t the trace, when the sum of its principal 2 x 2 minors equals t; for t = 0, 1 or 2 the roots
// are distinct roots of unity (of the order 3, 4 or 6), for t = -1 and 3 the matrix must square
// to, or be, the identity.
bool HasLatticeOrder(const IntMat& W) {
  const int trace = W[0][0] + W[1][1] + W[2][2];
  const int minors = W[1][1] * W[2][2] - W[1][2] * W[2][1] + W[0][0] * W[2][2] - W[0][2] * W[2][0] + W[0][0] * W[1][1] -
                     W[0][1] * W[1][0];
  if (minors != trace || trace < -1 || trace > 3) return false;
  if (trace == 3) return W == la::kIntIdentity3;
  if (trace == -1) return la::IntMatMul(W, W) == la::kIntIdentity3;
  return true;
}

// The twofolds of the list as one integer each, for a fast look-up: the elements of a twofold,
// c u_i h_j - δ_ij with c, |u_i| and |h_j| at most 2, lie within -9 .. 8, five bits each. Any
// other matrix gets kNoTwofold.
constexpr std::uint64_t kNoTwofold = ~std::uint64_t{0};
std::uint64_t TwofoldKey(const IntMat& W) {
  std::uint64_t key = 0;
  for (const auto& row : W)
    for (int x : row) {
      if (x < -9 || x > 8) return kNoTwofold;
      key = key << 5 | static_cast<std::uint64_t>(x + 9);
    }
  return key;
}

// The group that Generators generate, sorted; nothing when it is no group of lattice rotations
// whose every twofold is one of Allowed (the keys of the list, sorted): an element of another
// order, more than the 24 rotations of the cubic lattice, or a twofold off by more than METR (a
// product of two allowed twofolds at an angle the lattice cannot have).
std::optional<std::vector<IntMat>> Closure(const std::vector<IntMat>& Generators,
                                           const std::vector<std::uint64_t>& Allowed) {
  std::vector<IntMat> elements{la::kIntIdentity3};
  for (std::size_t i = 0; i < elements.size(); ++i)
    for (const IntMat& g : Generators) {
      const IntMat p = la::IntMatMul(elements[i], g);
      if (std::find(elements.begin(), elements.end(), p) != elements.end()) continue;
      if (elements.size() == 24 || !HasLatticeOrder(p) ||
          (IsProperTwofold(p) && !std::binary_search(Allowed.begin(), Allowed.end(), TwofoldKey(p))))
        return std::nullopt;
      elements.push_back(p);
    }
  std::sort(elements.begin(), elements.end());
  return elements;
}

struct TwofoldGroup {
  std::vector<IntMat> elements;  // sorted
  std::vector<int> twofolds;     // its twofolds, as places in the list, ascending
  std::vector<int> generators;   // places in the list
  double misfit = 0;             // the largest of its twofolds, degrees
};

// The holohedry of every lattice is generated by its twofolds and the inversion (the triclinic
// one by the inversion alone), so the proper rotations of each lattice symmetry within METR form
// a group generated by twofolds of the list, each of its twofolds in the list. Such a group is
// dihedral, generated by two twofolds whose product P has the order k = 2, 3, 4 or 6 (222, 32,
// 422, 622; or a single twofold), or the cubic 432, in which 422 is a maximal subgroup. All of
// them: each dihedral group once, from the first of its twofolds in the list and the first that
// generates it with that one, and the cubic groups by adding a twofold to each 422. At METR 90
// every pair of indices up to 2 passes: 1065 twofolds in 5420 groups, the most any cell yields.
std::vector<TwofoldGroup> TwofoldGroups(const std::vector<Twofold>& Twofolds) {
  const int n = static_cast<int>(Twofolds.size());
  std::vector<std::pair<std::uint64_t, int>> byKey;
  for (int i = 0; i < n; ++i) byKey.emplace_back(TwofoldKey(Twofolds[i].W), i);
  std::sort(byKey.begin(), byKey.end());
  std::vector<std::uint64_t> allowed;
  for (const auto& [key, i] : byKey) allowed.push_back(key);
  const auto place = [&](const IntMat& W) {
    const std::uint64_t key = TwofoldKey(W);
    const auto at = std::lower_bound(allowed.begin(), allowed.end(), key);
    return key != kNoTwofold && at != allowed.end() && *at == key ? byKey[at - allowed.begin()].second : -1;
  };
  const auto group = [&](std::vector<IntMat> elements, std::vector<int> twofolds, std::vector<int> generators) {
    std::sort(elements.begin(), elements.end());
    std::sort(twofolds.begin(), twofolds.end());
    double misfit = 0;
    for (int k : twofolds) misfit = std::max(misfit, Twofolds[k].misfit);
    return TwofoldGroup{std::move(elements), std::move(twofolds), std::move(generators), misfit};
  };

  std::vector<TwofoldGroup> groups{{{la::kIntIdentity3}, {}, {}, 0}};
  for (int i = 0; i < n; ++i) groups.push_back(group({la::kIntIdentity3, Twofolds[i].W}, {i}, {i}));
  // fit: one row of bits per twofold, bit j set when its product with twofold j is a rotation.
  const int words = (n + 63) / 64;
  std::vector<std::uint64_t> fit(static_cast<std::size_t>(n) * words, 0);
  // u, h and c of each twofold side by side, read in the innermost loop.
  std::vector<int> uhc(7 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    int* t = &uhc[7 * static_cast<std::size_t>(i)];
    for (int k = 0; k < 3; ++k) {
      t[k] = Twofolds[i].u[k];
      t[3 + k] = Twofolds[i].h[k];
    }
    t[6] = Twofolds[i].c;
  }
  for (int i = 0; i < n; ++i) {
    const int* ti = &uhc[7 * static_cast<std::size_t>(i)];
    for (int j = i + 1; j < n; ++j) {
      // The trace of W_i W_j = (c_i u_i h_i^T - I)(c_j u_j h_j^T - I) is c_i c_j (h_i . u_j)
      // (h_j . u_i) - 1 (as c h . u = 2). A rotation of a lattice has a trace of -1 to 2 (3 is the
      // identity, i = j), and the product of two twofolds one of trace -1 only when their axes are
      // perpendicular, each in the other's plane: most of the half million pairs of METR 90 fail
      // that before their product is formed.
      const int* tj = &uhc[7 * static_cast<std::size_t>(j)];
      const int a = ti[3] * tj[0] + ti[4] * tj[1] + ti[5] * tj[2], b = tj[3] * ti[0] + tj[4] * ti[1] + tj[5] * ti[2];
      const int q = ti[6] * tj[6] * a * b;
      if (q < 0 || q > 3 || (q == 0 && (a != 0 || b != 0))) continue;
      const IntMat P = la::IntMatMul(Twofolds[i].W, Twofolds[j].W);
      if (!HasLatticeOrder(P)) continue;
      fit[i * words + j / 64] |= std::uint64_t{1} << (j % 64);
      fit[j * words + i / 64] |= std::uint64_t{1} << (i % 64);
      // The dihedral group of i and j: the powers of P, the twofolds W_i P^m, and for an even k the
      // twofold P^(k/2) about the main axis.
      const int trace = P[0][0] + P[1][1] + P[2][2];  // 3 only for P = I, that is i = j
      const int k = trace == -1 ? 2 : trace == 0 ? 3 : trace == 1 ? 4 : 6;
      std::array<IntMat, 12> elements;
      std::array<int, 7> twofolds;
      int size = 0, count = 0;
      IntMat power = la::kIntIdentity3;
      bool allowedAll = true, first = true;
      int partner = n;
      for (int m = 0; m < k && allowedAll && first; ++m) {
        const IntMat twofold = la::IntMatMul(Twofolds[i].W, power);
        const int at = place(twofold);
        allowedAll = at >= 0;
        first = first && at >= i;
        if (at >= 0 && std::gcd(m, k) == 1) partner = std::min(partner, at);
        elements[size++] = power;
        elements[size++] = twofold;
        twofolds[count++] = at;
        if (2 * m == k && m > 0) {
          const int axis = place(power);
          allowedAll = allowedAll && axis >= 0;
          twofolds[count++] = axis;
        }
        power = la::IntMatMul(power, P);
      }
      // 222: its three twofolds generate it pairwise; the first two of them are taken.
      if (k == 2) partner = std::min(partner, twofolds[count - 1]);
      if (!allowedAll || !first || partner != j) continue;
      groups.push_back(
          group({elements.begin(), elements.begin() + size}, {twofolds.begin(), twofolds.begin() + count}, {i, j}));
    }
  }
  std::set<std::vector<IntMat>> cubic;
  std::vector<std::uint64_t> fitting(words);
  for (std::size_t g = 0, dihedral = groups.size(); g < dihedral; ++g) {
    if (groups[g].elements.size() != 8) continue;
    std::fill(fitting.begin(), fitting.end(), ~std::uint64_t{0});
    for (int t : groups[g].twofolds)
      for (int w = 0; w < words; ++w) fitting[w] &= fit[t * words + w];
    for (int j = 0; j < n; ++j) {
      if (!(fitting[j / 64] >> (j % 64) & 1)) continue;
      std::vector<IntMat> generators;
      for (int t : groups[g].generators) generators.push_back(Twofolds[t].W);
      generators.push_back(Twofolds[j].W);
      auto elements = Closure(generators, allowed);
      if (!elements || elements->size() != 24) continue;
      std::vector<int> twofolds;
      for (const IntMat& W : *elements)
        if (IsProperTwofold(W)) twofolds.push_back(place(W));
      // The other twofolds of this group give it again with the 422: passed over.
      for (int t : twofolds) fitting[t / 64] &= ~(std::uint64_t{1} << (t % 64));
      if (!cubic.insert(*elements).second) continue;
      std::vector<int> from = groups[g].generators;
      from.push_back(j);
      groups.push_back(group(std::move(*elements), std::move(twofolds), std::move(from)));
    }
  }
  return groups;
}

struct Candidate {
  BravaisType type = BravaisType::aP;
  la::Mat3 T{};
  std::vector<la::Mat3> rotations;
};

// One spglib search of the lattice of A (rows) at the given tolerances (angstrom, degrees).
std::optional<Candidate> Search(const la::Mat3& A, double symprec, double angleTolerance) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = A[j][i];  // spglib: basis vectors as columns
  double position[1][3] = {{0, 0, 0}};
  int types[1] = {1};
  SpglibDataset* data = spgat_get_dataset(lattice, position, types, 1, symprec, angleTolerance);
  if (!data) return std::nullopt;
  std::optional<Candidate> out;
  const std::optional<BravaisType> type = TypeOfSpaceGroup(data->spacegroup_number);
  la::Mat3 P;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) P[i][j] = data->transformation_matrix[i][j];
  if (type && std::fabs(la::Det3(P)) > 1e-6) {
    // (a_s b_s c_s) = (a b c) P^-1: conventional vector k = sum_j (P^-1)_jk a_j, so T = (P^-1)^T.
    if (const auto T = Integral(la::Transposed(la::MatInverse3(P)))) {
      Candidate c;
      c.type = *type;
      c.T = *T;
      for (int k = 0; k < data->n_operations; ++k) {
        la::Mat3 W;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) W[i][j] = data->rotations[k][i][j];
        c.rotations.push_back(W);
      }
      out = c;
    }
  }
  spg_free_dataset(data);
  return out;
}

la::Vec3 LargestColumn(const la::Mat3& M) {
  la::Vec3 best{0, 0, 0};
  for (int j = 0; j < 3; ++j) {
    const la::Vec3 c{M[0][j], M[1][j], M[2][j]};
    if (la::Dot(c, c) > la::Dot(best, best)) best = c;
  }
  return best;
}

Cell CellOf(const la::Mat3& basis) {
  LatticeParameters p{};
  (void)AbasToParam(basis, p);
  return p;
}

// The cell of T A with the metric averaged over the point group: G = (1/n) sum W^T (A A^T) W
// on the input basis (the lattice's twofold misfits averaged out, the constraints of the type
// exact), then taken to the conventional basis as T G T^T. Without operations: T A as it is.
Cell IdealCell(const la::Mat3& T, const la::Mat3& A, const std::vector<la::Mat3>& rotations) {
  if (rotations.empty()) return CellOf(la::MatMul(T, A));
  const la::Mat3 metric = la::MatMul(A, la::Transposed(A));
  la::Mat3 average{};
  for (const la::Mat3& W : rotations) {
    const la::Mat3 turned = la::MatMul(la::Transposed(W), la::MatMul(metric, W));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) average[i][j] += turned[i][j] / rotations.size();
  }
  const la::Mat3 G = la::MatMul(T, la::MatMul(average, la::Transposed(T)));
  Cell cell;
  for (int i = 0; i < 3; ++i) cell[i] = std::sqrt(G[i][i]);
  const int pairs[3][2] = {{1, 2}, {0, 2}, {0, 1}};  // alpha (b, c), beta (a, c), gamma (a, b)
  for (int k = 0; k < 3; ++k) {
    const int i = pairs[k][0], j = pairs[k][1];
    cell[3 + k] = std::acos(std::clamp(G[i][j] / (cell[i] * cell[j]), -1.0, 1.0)) / kDegree;
  }
  return cell;
}

struct Found {
  BravaisType type = BravaisType::aP;
  la::Mat3 T{};                     // on the reduced basis
  std::vector<la::Mat3> rotations;  // on the reduced basis, proper
  double misfit = 0;                // degrees
};

// The lattice a group of twofolds makes exact: its proper rotations and the basis of the metric of
// R averaged over them.
struct ExactLattice {
  std::vector<la::Mat3> proper;
  la::Mat3 basis{};
  bool closes = false;  // whether that metric closes a cell
};

ExactLattice MadeExact(const la::Mat3& R, const TwofoldGroup& Group) {
  ExactLattice exact;
  for (const IntMat& W : Group.elements) exact.proper.push_back(Real(W));
  exact.closes = ParamToAbas(IdealCell(la::Identity<3>(), R, exact.proper), exact.basis) == CellStatus::Ok;
  return exact;
}

// The Bravais type spglib names in the lattice made exact by Group (the metric of R averaged over
// it), when spglib finds just the group's rotations there. The tolerance there is a millionth of
// the shortest row, far below the difference any other row makes and above the rounding of the
// numbers.
std::optional<Found> NamedGroup(const la::Mat3& R, const TwofoldGroup& Group, const ExactLattice& Exact,
                                double shortest) {
  if (!Exact.closes) return std::nullopt;
  const auto c = Search(Exact.basis, 1e-6 * shortest, -1);
  if (!c || c->type == BravaisType::aP || std::fabs(la::Det3(c->T)) != CentringMultiplicity(c->type))
    return std::nullopt;
  std::vector<IntMat> spglibRotations;
  for (const la::Mat3& W : c->rotations)
    if (la::Det3(W) > 0) {
      IntMat w;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w[i][j] = static_cast<int>(W[i][j]);
      spglibRotations.push_back(w);
    }
  std::sort(spglibRotations.begin(), spglibRotations.end());
  if (spglibRotations != Group.elements) return std::nullopt;
  return Found{c->type, c->T, Exact.proper, LargestTwofoldMisfit(R, Exact.proper)};
}

// The first type in BravaisType whose lattices have Order proper rotations.
BravaisType FirstTypeOfOrder(std::size_t Order) {
  switch (Order) {
    case 2:
      return BravaisType::mP;
    case 4:
      return BravaisType::oP;
    case 6:
      return BravaisType::hR;
    case 8:
      return BravaisType::tP;
    case 12:
      return BravaisType::hP;
    default:
      return BravaisType::cP;
  }
}

// Our own search of the twofolds within METR on the reduced basis R; spglib names the Bravais
// type of the lattice made exact by a group of them. The groups go from the highest down, of two
// as high the one with the smaller misfit first; a group is taken when spglib names it.
//
// Groups of one order whose largest misfits lie within kMisfitTie of the first of them are a tie:
// the order in which they were found follows the reduced basis, which the lattice fixes only up to
// its rounding, and at wide tolerances such groups may be of two types with the same misfits (an
// exact hexagonal lattice at METR 77 has face-centred and body-centred cubic groups, all off by
// 28.914 degrees; a flat centred rectangle at METR 30 has primitive and body-centred tetragonal
// ones whose exact lattices have one volume). Of a tie the type that comes first in BravaisType
// is taken, and of that type the group whose exact lattice's volume lies nearest to the cell's
// own: properties of the groups whatever the rows. Nothing for aP; throws LatticeError past
// kMostNamedGroups groups passed over before one is taken; at most as many more of its tie are
// named after it.
std::optional<Found> TwofoldSearch(const la::Mat3& R, double Metr, double shortest) {
  std::vector<TwofoldGroup> groups = TwofoldGroups(TwofoldsWithin(R, Metr));
  std::stable_sort(groups.begin(), groups.end(), [](const TwofoldGroup& x, const TwofoldGroup& y) {
    return x.elements.size() != y.elements.size() ? x.elements.size() > y.elements.size() : x.misfit < y.misfit;
  });
  const double volume = std::fabs(la::Det3(R));
  int named = 0;
  for (std::size_t first = 0; first < groups.size();) {
    const std::size_t order = groups[first].elements.size();
    if (order == 1) break;  // aP
    std::size_t last = first + 1;
    while (last < groups.size() && groups[last].elements.size() == order &&
           groups[last].misfit <= groups[first].misfit + kMisfitTie)
      ++last;
    struct Member {
      double distance;  // |ln(exact volume / volume)|
      std::size_t place;
      ExactLattice exact;
    };
    std::vector<Member> tie;
    for (std::size_t k = first; k < last; ++k) {
      ExactLattice exact = MadeExact(R, groups[k]);
      const double distance = exact.closes ? std::fabs(std::log(std::fabs(la::Det3(exact.basis)) / volume)) : HUGE_VAL;
      tie.push_back({distance, k, std::move(exact)});
    }
    std::stable_sort(tie.begin(), tie.end(), [](const Member& x, const Member& y) { return x.distance < y.distance; });
    std::optional<Found> taken;
    int namedAfter = 0;
    for (const Member& member : tie) {
      if (taken) {
        if (taken->type == FirstTypeOfOrder(order) || namedAfter++ == kMostNamedGroups) break;
      } else if (named++ == kMostNamedGroups) {
        throw LatticeError("The search passed over " + std::to_string(kMostNamedGroups) +
                           " groups of twofolds within METR whose exact lattice has more symmetry than they; a "
                           "smaller METR is needed.");
      }
      std::optional<Found> found = NamedGroup(R, groups[member.place], member.exact, shortest);
      if (found && (!taken || found->type < taken->type)) taken = std::move(found);
    }
    if (taken) return taken;
    first = last;
  }
  return std::nullopt;
}

}  // namespace

std::string BravaisSymbol(BravaisType Type) {
  static const char* const kSymbols[] = {"aP", "mP", "mC", "oP", "oC", "oF", "oI",
                                         "tP", "tI", "hR", "hP", "cP", "cF", "cI"};
  return kSymbols[static_cast<int>(Type)];
}

int CentringMultiplicity(BravaisType Type) {
  switch (Type) {
    case BravaisType::mC:
    case BravaisType::oC:
    case BravaisType::oI:
    case BravaisType::tI:
    case BravaisType::cI:
      return 2;
    case BravaisType::hR:
      return 3;
    case BravaisType::oF:
    case BravaisType::cF:
      return 4;
    default:
      return 1;
  }
}

double LargestTwofoldMisfit(const la::Mat3& Basis, const std::vector<la::Mat3>& Rotations) {
  const la::Mat3 reciprocal = la::MatInverse3(Basis);  // columns: the reciprocal basis
  double largest = 0;
  for (const la::Mat3& W : Rotations) {
    const double trace = W[0][0] + W[1][1] + W[2][2];
    if (std::fabs(la::Det3(W) - 1) > 1e-9 || std::fabs(trace + 1) > 1e-9) continue;
    la::Mat3 direct = W, dual = la::Transposed(W);
    for (int i = 0; i < 3; ++i) {
      direct[i][i] += 1;
      dual[i][i] += 1;
    }
    // Columns of W + I are fixed by W (W (W + I) = I + W): the axis as a lattice row [uvw];
    // those of W^T + I the same axis as a reciprocal row (hkl).
    const la::Vec3 uvw = LargestColumn(direct), hkl = LargestColumn(dual);
    const la::Vec3 t = la::MatVec(la::Transposed(Basis), uvw);
    const la::Vec3 n = la::MatVec(reciprocal, hkl);
    largest = std::max(largest, LineAngle(t, n));
  }
  return largest;
}

namespace {

// A cell as the search takes it: its reduction (R = N A, A the basis of the cell), or why it
// cannot be taken.
struct CheckedCell {
  std::string refusal;
  CellReduction reduced;
};

CheckedCell CheckCell(const Cell& Input) {
  CheckedCell c;
  for (int i = 0; i < 3; ++i)
    if (!(Input[i] >= kShortestCellEdge && Input[i] <= kLongestCellEdge)) {
      c.refusal = "The cell edges a, b and c must lie between 0.1 and 1000 angstrom.";
      return c;
    }
  for (int i = 3; i < 6; ++i)
    if (!(Input[i] > 0 && Input[i] < 180)) {
      c.refusal = "The cell angles must lie strictly between 0 and 180 degrees.";
      return c;
    }
  la::Mat3 A;
  if (ParamToAbas(Input, A) != CellStatus::Ok) {
    c.refusal = "The cell angles alpha, beta and gamma close no cell.";
    return c;
  }
  // A nearly flat cell (angles of 120, 120 and 119.998 degrees, say) is a lattice with rows far
  // shorter than its edges; spglib's search crashes or runs without end on such rows.
  c.reduced = ReduceCell(A, kShortestCellEdge * (1 - 1e-9));
  switch (c.reduced.Status) {
    case ReductionStatus::Reduced:
      break;
    case ReductionStatus::ShortRow:
      c.refusal = "The lattice of the cell has a row shorter than 0.1 angstrom: the cell is nearly flat.";
      break;
    case ReductionStatus::TooManySteps:
      c.refusal = "The cell cannot be reduced within " + std::to_string(kMostReductionSteps) + " steps.";
      break;
  }
  return c;
}

}  // namespace

std::string CellRefusal(const Cell& Input) { return CheckCell(Input).refusal; }

std::string MetrRefusal(double Metr) {
  if (!(Metr > 0 && Metr <= kLargestMetr)) return "METR needs a tolerance above 0 and at most 90 degrees.";
  if (Metr < kSmallestMetr)
    return "METR needs a tolerance of at least 0.001 degrees, ten times the precision of the cell's angles.";
  return {};
}

BravaisResult FindBravaisLattice(const Cell& Input, double Metr) {
  if (const std::string why = MetrRefusal(Metr); !why.empty()) throw LatticeError(why);
  const CheckedCell cell = CheckCell(Input);
  if (!cell.refusal.empty()) throw LatticeError(cell.refusal);
  // Everything below is on the reduced basis R; only the listed T is taken back to the input
  // rows: conventional basis = T_R R = T_R N A.
  const la::Mat3& R = cell.reduced.R;
  const std::optional<Found> found = TwofoldSearch(R, Metr, la::Norm(R[0]));
  BravaisResult result;
  std::vector<la::Mat3> rotations;  // of the accepted group
  la::Mat3 T = la::Identity<3>();   // the reduced cell itself for aP
  if (found) {
    result.Type = found->type;
    result.LargestMisfit = found->misfit;
    T = found->T;
    rotations = found->rotations;
  }
  if (la::Det3(T) < 0)  // the inversion is a symmetry of every lattice: keep right-handed
    for (auto& row : T)
      for (double& x : row) x = -x;
  if (result.Type == BravaisType::mP || result.Type == BravaisType::mC) {
    // Unique axis b with an obtuse beta: (a, b, c) -> (-a, b, -c) keeps b, the C centring and
    // the handedness.
    if (CellOf(la::MatMul(T, R))[4] < 90)
      for (int j = 0; j < 3; ++j) {
        T[0][j] = -T[0][j];
        T[2][j] = -T[2][j];
      }
  }
  result.Conventional = IdealCell(T, R, rotations);
  result.T = la::MatMul(T, cell.reduced.N);
  for (const auto& row : result.T)
    for (double x : row)
      if (std::fabs(x) > kLargestTransformElement)
        throw LatticeError("The conventional cell lies more than " +
                           std::to_string(static_cast<int>(kLargestTransformElement)) +
                           " rows of the given cell away from it, more than the listing's fields hold: the cell needs "
                           "to be given in a less oblique setting.");
  return result;
}

}  // namespace mirvo::lepage
