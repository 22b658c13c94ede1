#include "outside/lepage/bravais_lattice.h"

#include "common/lattice_parameters.h"

#include <spglib.h>

#include <algorithm>
#include <cmath>
#include <optional>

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

struct Candidate {
  BravaisType type = BravaisType::aP;
  la::Mat3 T{};
  std::vector<la::Mat3> rotations;
};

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

// One spglib search of the lattice of A (rows) at the given tolerances.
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

// The length of the shortest row of the lattice of A (rows): the shortest vector of its
// Niggli-reduced basis. Nothing when the reduction fails.
std::optional<double> ShortestRow(const la::Mat3& A, double length) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = A[j][i];
  if (!spg_niggli_reduce(lattice, 1e-5 * length)) return std::nullopt;
  double shortest = 0;
  for (int j = 0; j < 3; ++j) {
    const double norm =
        std::sqrt(lattice[0][j] * lattice[0][j] + lattice[1][j] * lattice[1][j] + lattice[2][j] * lattice[2][j]);
    shortest = j == 0 ? norm : std::min(shortest, norm);
  }
  return shortest;
}

// The Niggli-reduced cell (triclinic), right-handed; the input itself when the reduction fails.
la::Mat3 NiggliTransform(const la::Mat3& A, double length) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = A[j][i];
  if (!spg_niggli_reduce(lattice, 1e-5 * length)) return la::Identity<3>();
  la::Mat3 N;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) N[i][j] = lattice[j][i];
  const auto T = Integral(la::MatMul(N, la::MatInverse3(A)));
  if (!T || std::fabs(std::fabs(la::Det3(*T)) - 1) > 1e-9) return la::Identity<3>();
  la::Mat3 R = *T;
  if (la::Det3(R) < 0)
    for (auto& row : R)
      for (double& x : row) x = -x;
  return R;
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
    const double c = std::fabs(la::Dot(t, n)) / (la::Norm(t) * la::Norm(n));
    largest = std::max(largest, std::acos(std::min(1.0, c)) / kDegree);
  }
  return largest;
}

std::string CellRefusal(const Cell& Input) {
  for (int i = 0; i < 3; ++i)
    if (!(Input[i] >= kShortestCellEdge && Input[i] <= kLongestCellEdge))
      return "The cell edges a, b and c must lie between 0.1 and 1000 angstrom.";
  for (int i = 3; i < 6; ++i)
    if (!(Input[i] > 0 && Input[i] < 180)) return "The cell angles must lie strictly between 0 and 180 degrees.";
  la::Mat3 A;
  if (ParamToAbas(Input, A) != CellStatus::Ok) return "The cell angles alpha, beta and gamma close no cell.";
  // A nearly flat cell (angles of 120, 120 and 119.998 degrees, say) is a lattice with very
  // short rows, and one whose edges differ by four orders of magnitude does not reduce; spglib's
  // search crashed or ran without end on both.
  const std::optional<double> shortest = ShortestRow(A, std::max({Input[0], Input[1], Input[2]}));
  if (!shortest) return "The cell cannot be reduced: it is nearly flat, or its edges differ too much.";
  if (*shortest < kShortestCellEdge * (1 - 1e-9))
    return "The lattice of the cell has a row shorter than 0.1 angstrom: the cell is nearly flat.";
  return {};
}

std::string MetrRefusal(double Metr) {
  return Metr > 0 && Metr <= kLargestMetr ? std::string() : "METR needs a tolerance above 0 and at most 90 degrees.";
}

BravaisResult FindBravaisLattice(const Cell& Input, double Metr) {
  if (const std::string why = MetrRefusal(Metr); !why.empty()) throw LatticeError(why);
  if (const std::string why = CellRefusal(Input); !why.empty()) throw LatticeError(why);
  la::Mat3 A;
  (void)ParamToAbas(Input, A);  // a cell that CellRefusal takes has its basis
  const double length = std::max({Input[0], Input[1], Input[2]});
  // spglib takes points within its distance tolerance for one; a tolerance beyond the shortest
  // row (METR 45 on a cell of 4.1, 5.2 and 60.3 angstrom gives 140 angstrom) made its search
  // run without end. Up to half the row the tolerance spheres of neighbouring lattice points do
  // not overlap; the twofold test below still decides by METR.
  const double largestDistance = 0.5 * ShortestRow(A, length).value_or(kShortestCellEdge);

  BravaisResult result;
  std::vector<la::Mat3> rotations;  // of the accepted group, on the input basis
  bool found = false;
  // From three times the tolerance down: the first group whose twofolds all pass is kept.
  for (double factor = 3.0; factor > 1e-4 && !found; factor *= 0.8) {
    const auto c = Search(A, std::min(factor * length * Metr * kDegree, largestDistance), factor * Metr);
    if (!c) continue;
    if (c->type == BravaisType::aP) break;
    const double misfit = LargestTwofoldMisfit(A, c->rotations);
    if (misfit > Metr || std::fabs(la::Det3(c->T)) != CentringMultiplicity(c->type)) continue;
    result.Type = c->type;
    result.T = c->T;
    result.LargestMisfit = misfit;
    rotations = c->rotations;
    found = true;
  }
  if (!found) {
    result.Type = BravaisType::aP;
    result.T = NiggliTransform(A, length);
    result.LargestMisfit = 0;
  }
  la::Mat3& T = result.T;
  if (la::Det3(T) < 0)  // the inversion is a symmetry of every lattice: keep right-handed
    for (auto& row : T)
      for (double& x : row) x = -x;
  if (result.Type == BravaisType::mP || result.Type == BravaisType::mC) {
    // Unique axis b with an obtuse beta: (a, b, c) -> (-a, b, -c) keeps b, the C centring and
    // the handedness.
    if (CellOf(la::MatMul(T, A))[4] < 90)
      for (int j = 0; j < 3; ++j) {
        T[0][j] = -T[0][j];
        T[2][j] = -T[2][j];
      }
  }
  result.Conventional = IdealCell(T, A, rotations);
  return result;
}

}  // namespace mirvo::lepage
