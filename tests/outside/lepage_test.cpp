// The lattice-symmetry stand-in: each of the fourteen Bravais types, given as a random primitive
// cell in a random reduced setting with 0.1 degree of metric noise, comes back as its type with
// its conventional cell, and so does each given in oblique settings, exact or strained within
// METR; the reduction of oblique, needle and plate cells; a cell just outside the tolerance falls
// to the lower symmetry; the job reader and the listing.
#include "outside/lepage/bravais_lattice.h"
#include "outside/lepage/cell_reduction.h"
#include "outside/lepage/lepage_job.h"

#include "core/lattice_calculator.h"
#include "tests/support/test_folder.h"

#include <spglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace {

using mirvo::core::Mat3;
using mirvo::core::Vec3;
using mirvo::lepage::BravaisType;
using mirvo::lepage::Cell;

using mirvo::la::kDegree;

Mat3 Basis(const Cell& c) {
  Mat3 A;
  EXPECT_EQ(mirvo::core::ParamToAbas(c, A), mirvo::core::CellStatus::Ok);
  return A;
}

Cell CellOf(const Mat3& A) {
  mirvo::core::LatticeParameters p{};
  EXPECT_TRUE(mirvo::core::AbasToParam(A, p));
  return p;
}

// Primitive vectors in terms of the conventional ones, one row per vector (International Tables).
Mat3 PrimitiveOfCentring(BravaisType type) {
  const double h = 0.5, t = 1.0 / 3;
  switch (type) {
    case BravaisType::mC:
    case BravaisType::oC:
      return {{{h, -h, 0}, {h, h, 0}, {0, 0, 1}}};
    case BravaisType::oI:
    case BravaisType::tI:
    case BravaisType::cI:
      return {{{-h, h, h}, {h, -h, h}, {h, h, -h}}};
    case BravaisType::oF:
    case BravaisType::cF:
      return {{{0, h, h}, {h, 0, h}, {h, h, 0}}};
    case BravaisType::hR:  // obverse: lattice points at (2/3, 1/3, 1/3) and (1/3, 2/3, 2/3)
      return {{{2 * t, t, t}, {-t, t, t}, {-t, -2 * t, t}}};
    default:
      return mirvo::core::Identity<3>();
  }
}

struct TypeCase {
  BravaisType type;
  Cell conventional;  // in the setting the stand-in gives
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << mirvo::lepage::BravaisSymbol(c.type); }

// A random product of elementary unimodular moves (add or subtract one vector to another, swap
// with a sign): a random primitive basis of the same lattice.
Mat3 RandomUnimodular(std::mt19937_64& random) {
  Mat3 U = mirvo::core::Identity<3>();
  std::uniform_int_distribution<int> pick(0, 2), sign(0, 1);
  for (int k = 0; k < 6; ++k) {
    const int i = pick(random);
    int j = pick(random);
    if (j == i) j = (i + 1) % 3;
    const double s = sign(random) ? 1.0 : -1.0;
    for (int c = 0; c < 3; ++c) U[i][c] += s * U[j][c];
  }
  return U;
}

// The Niggli-reduced basis, in a random one of its settings: the axes permuted and two of them
// reversed at random, right-handed.
Mat3 RandomReducedSetting(const Mat3& A, std::mt19937_64& random) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = A[j][i];
  EXPECT_TRUE(spg_niggli_reduce(lattice, 1e-5));
  Mat3 N;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) N[i][j] = lattice[j][i];
  std::array<int, 3> order{0, 1, 2};
  std::shuffle(order.begin(), order.end(), random);
  Mat3 R;
  std::bernoulli_distribution flip(0.5);
  for (int i = 0; i < 3; ++i) R[i] = N[order[i]];
  for (int i = 0; i < 2; ++i)
    if (flip(random))
      for (double& x : R[i]) x = -x;
  if (mirvo::core::Det3(R) < 0)
    for (double& x : R[2]) x = -x;
  return R;
}

class LePageBravaisTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(LePageBravaisTypes, FindsTheTypeAndTheConventionalCellOfRandomPrimitiveCells) {
  const TypeCase& c = GetParam();
  std::mt19937_64 random(1000 + static_cast<int>(c.type));
  std::uniform_real_distribution<double> noise(-1, 1);
  const Mat3 conventional = Basis(c.conventional);
  const Mat3 primitive = mirvo::core::MatMul(PrimitiveOfCentring(c.type), conventional);
  for (int trial = 0; trial < 5; ++trial) {
    const Mat3 start = RandomReducedSetting(mirvo::core::MatMul(RandomUnimodular(random), primitive), random);
    // 0.1 degree of metric noise: a random strain whose components are at most 0.05 degree in
    // radians, so that the angle between two axes turns by up to 0.1 degree and lengths change
    // by up to 0.09 %.
    Mat3 strain{};
    for (int i = 0; i < 3; ++i)
      for (int j = i; j < 3; ++j) strain[i][j] = strain[j][i] = 0.05 * kDegree * noise(random);
    Mat3 strained = start;
    for (int i = 0; i < 3; ++i) {
      const Vec3 d = mirvo::core::MatVec(strain, start[i]);
      for (int k = 0; k < 3; ++k) strained[i][k] += d[k];
    }
    const Cell input = CellOf(strained);

    const mirvo::lepage::BravaisResult r = mirvo::lepage::FindBravaisLattice(input, 0.3);
    ASSERT_EQ(mirvo::lepage::BravaisSymbol(r.Type), mirvo::lepage::BravaisSymbol(c.type)) << "trial " << trial;
    EXPECT_EQ(mirvo::core::Det3(r.T), mirvo::lepage::CentringMultiplicity(c.type));
    for (const auto& row : r.T)
      for (double x : row) EXPECT_EQ(x, std::nearbyint(x));
    EXPECT_LE(r.LargestMisfit, 0.3);
    // The conventional cell is that of T times the input basis, idealised: within the noise.
    const Cell fromT = CellOf(mirvo::core::MatMul(r.T, Basis(input)));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.Conventional[i], fromT[i], 0.01 * fromT[i]);
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(r.Conventional[i], fromT[i], 0.5);
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(r.Conventional[i], c.conventional[i], 0.002 * c.conventional[i])
          << "parameter " << i << " of trial " << trial;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, LePageBravaisTypes,
                         ::testing::Values(TypeCase{BravaisType::cP, {4.1, 4.1, 4.1, 90, 90, 90}},
                                           TypeCase{BravaisType::cF, {3.615, 3.615, 3.615, 90, 90, 90}},
                                           TypeCase{BravaisType::cI, {2.87, 2.87, 2.87, 90, 90, 90}},
                                           TypeCase{BravaisType::tP, {3.9, 3.9, 5.2, 90, 90, 90}},
                                           TypeCase{BravaisType::tI, {3.3, 3.3, 5.1, 90, 90, 90}},
                                           TypeCase{BravaisType::hP, {2.95, 2.95, 4.68, 90, 90, 120}},
                                           TypeCase{BravaisType::hR, {4.9, 4.9, 13.6, 90, 90, 120}},
                                           TypeCase{BravaisType::oP, {4.2, 5.3, 6.7, 90, 90, 90}},
                                           TypeCase{BravaisType::oC, {3.1, 5.7, 4.9, 90, 90, 90}},
                                           TypeCase{BravaisType::oF, {4.0, 5.2, 6.4, 90, 90, 90}},
                                           TypeCase{BravaisType::oI, {3.6, 4.4, 5.8, 90, 90, 90}},
                                           TypeCase{BravaisType::mP, {4.6, 5.5, 6.3, 90, 104, 90}},
                                           TypeCase{BravaisType::mC, {5.9, 3.6, 5.1, 90, 110, 90}},
                                           TypeCase{BravaisType::aP, {4.1, 5.2, 6.3, 78, 84, 71}}),
                         [](const auto& info) { return mirvo::lepage::BravaisSymbol(info.param.type); });

// The spglib number of the holohedry of each Bravais type: the oracle's names, independent of the
// search's own.
BravaisType TypeOfHolohedry(int number) {
  const std::pair<int, BravaisType> types[] = {{2, BravaisType::aP},   {10, BravaisType::mP},  {12, BravaisType::mC},
                                               {47, BravaisType::oP},  {65, BravaisType::oC},  {69, BravaisType::oF},
                                               {71, BravaisType::oI},  {123, BravaisType::tP}, {139, BravaisType::tI},
                                               {166, BravaisType::hR}, {191, BravaisType::hP}, {221, BravaisType::cP},
                                               {225, BravaisType::cF}, {229, BravaisType::cI}};
  for (const auto& [n, type] : types)
    if (n == number) return type;
  ADD_FAILURE() << "spglib gave the space group " << number << " to a lattice";
  return BravaisType::aP;
}

// The Bravais type spglib finds in the exact lattice of A (rows) at a tolerance far below any
// difference of the table's lattices.
BravaisType SpglibType(const Mat3& A) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = A[j][i];
  double position[1][3] = {{0, 0, 0}};
  int types[1] = {1};
  SpglibDataset* data = spgat_get_dataset(lattice, position, types, 1, 1e-5, -1);
  EXPECT_NE(data, nullptr);
  if (!data) return BravaisType::aP;
  const BravaisType type = TypeOfHolohedry(data->spacegroup_number);
  spg_free_dataset(data);
  return type;
}

// spglib's Niggli cell of A (rows): the oracle of the reduction.
Mat3 SpglibNiggli(const Mat3& A) {
  double lattice[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lattice[i][j] = A[j][i];
  EXPECT_TRUE(spg_niggli_reduce(lattice, 1e-5));
  Mat3 N;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) N[i][j] = lattice[j][i];
  return N;
}

Mat3 Metric(const Mat3& A) { return mirvo::core::MatMul(A, mirvo::la::Transposed(A)); }

// The rows a1, N a1 + a2, N^2 a1 + N a2 + a3 of a basis (rows): a skew far from the reduced rows,
// under which an exact cubic lattice given as (4, 0, 0), (24, 4, 0), (144, 24, 4) must still come
// out cubic.
Mat3 Skew(int N) { return {{{1, 0, 0}, {double(N), 1, 0}, {double(N * N), double(N), 1}}}; }

// A strain of the lattice whose components are at most Degrees / 2 in radians: the angle between
// two rows turns by up to Degrees, lengths change by up to about Degrees * 0.9 %.
Mat3 Strained(const Mat3& A, double Degrees, std::mt19937_64& random) {
  std::uniform_real_distribution<double> noise(-1, 1);
  Mat3 strain{};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) strain[i][j] = strain[j][i] = Degrees / 2 * kDegree * noise(random);
  Mat3 strained = A;
  for (int i = 0; i < 3; ++i) {
    const Vec3 d = mirvo::core::MatVec(strain, A[i]);
    for (int k = 0; k < 3; ++k) strained[i][k] += d[k];
  }
  return strained;
}

// The lattices of the table lie more than 6 degrees from every higher symmetry (their types stay
// at METR 6), so a strain of up to 0.6 degree keeps the type at METR 2.
class LePageSettings : public ::testing::TestWithParam<TypeCase> {};

TEST_P(LePageSettings, EverySettingOfALatticeGivesItsTypeAndOneConventionalCell) {
  const TypeCase& c = GetParam();
  const Mat3 primitive = mirvo::core::MatMul(PrimitiveOfCentring(c.type), Basis(c.conventional));
  ASSERT_EQ(mirvo::lepage::BravaisSymbol(SpglibType(primitive)), mirvo::lepage::BravaisSymbol(c.type));
  std::mt19937_64 random(2000 + static_cast<int>(c.type));
  const struct {
    double strain;  // degrees
    double metr;
  } tiers[] = {{0, 0.3}, {0.1, 0.3}, {0.6, 2}};
  for (const auto& [strain, metr] : tiers) {
    const Mat3 reduced = Strained(SpglibNiggli(primitive), strain, random);
    std::vector<Mat3> settings;
    for (int n = 0; n <= 10; ++n) settings.push_back(mirvo::core::MatMul(Skew(n), reduced));
    for (int k = 0; k < 3; ++k) settings.push_back(mirvo::core::MatMul(RandomUnimodular(random), reduced));
    Cell first{};
    for (std::size_t s = 0; s < settings.size(); ++s) {
      const Cell input = CellOf(settings[s]);
      const std::string where = "strain " + std::to_string(strain) + ", setting " + std::to_string(s);
      const mirvo::lepage::BravaisResult r = mirvo::lepage::FindBravaisLattice(input, metr);
      ASSERT_EQ(mirvo::lepage::BravaisSymbol(r.Type), mirvo::lepage::BravaisSymbol(c.type)) << where;
      EXPECT_LE(r.LargestMisfit, strain == 0 ? 1e-6 : metr) << where;
      EXPECT_EQ(mirvo::core::Det3(r.T), mirvo::lepage::CentringMultiplicity(c.type)) << where;
      for (const auto& row : r.T)
        for (double x : row) EXPECT_EQ(x, std::nearbyint(x)) << where;
      // T takes the rows as given to the conventional cell; it differs from the idealised one by
      // the strain only.
      const Cell fromT = CellOf(mirvo::core::MatMul(r.T, Basis(input)));
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(fromT[i], r.Conventional[i], (strain * kDegree + 1e-9) * r.Conventional[i]) << where;
      for (int i = 3; i < 6; ++i) EXPECT_NEAR(fromT[i], r.Conventional[i], 2 * strain + 1e-7) << where;
      // One lattice, one conventional cell, whatever the rows: the same to the rounding of the
      // skew, and the table's own cell to the strain.
      if (s == 0) first = r.Conventional;
      for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(r.Conventional[i], first[i], 1e-7 * first[i]) << where << ", parameter " << i;
        EXPECT_NEAR(r.Conventional[i], c.conventional[i], (strain * kDegree + 1e-9) * c.conventional[i])
            << where << ", parameter " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Types, LePageSettings,
                         ::testing::Values(TypeCase{BravaisType::cP, {4.1, 4.1, 4.1, 90, 90, 90}},
                                           TypeCase{BravaisType::cF, {3.615, 3.615, 3.615, 90, 90, 90}},
                                           TypeCase{BravaisType::cI, {2.87, 2.87, 2.87, 90, 90, 90}},
                                           TypeCase{BravaisType::tP, {3.9, 3.9, 5.2, 90, 90, 90}},
                                           TypeCase{BravaisType::tI, {3.3, 3.3, 5.5, 90, 90, 90}},
                                           TypeCase{BravaisType::hP, {2.95, 2.95, 4.68, 90, 90, 120}},
                                           TypeCase{BravaisType::hR, {4.9, 4.9, 13.6, 90, 90, 120}},
                                           TypeCase{BravaisType::oP, {4.2, 5.3, 6.7, 90, 90, 90}},
                                           TypeCase{BravaisType::oC, {3.1, 6.3, 4.9, 90, 90, 90}},
                                           TypeCase{BravaisType::oF, {4.0, 5.2, 6.4, 90, 90, 90}},
                                           TypeCase{BravaisType::oI, {3.6, 4.4, 5.8, 90, 90, 90}},
                                           TypeCase{BravaisType::mP, {4.6, 5.5, 6.3, 90, 104, 90}},
                                           TypeCase{BravaisType::mC, {5.9, 3.6, 5.1, 90, 103, 90}},
                                           TypeCase{BravaisType::aP, {4.1, 5.2, 6.3, 78, 84, 71}}),
                         [](const auto& info) { return mirvo::lepage::BravaisSymbol(info.param.type); });

// At tolerances of tens of degrees groups of one order and of two types may lie within METR with
// the same largest misfit, face-centred and body-centred cubic ones in the exact hexagonal
// lattices below: which of them is found first follows the rows given. The type must be the
// lattice's.
struct WideToleranceCase {
  const char* name;
  Cell cell;  // a reduced cell of the lattice
  double metr;
};

void PrintTo(const WideToleranceCase& c, std::ostream* os) { *os << c.name; }

class LePageWideTolerance : public ::testing::TestWithParam<WideToleranceCase> {};

TEST_P(LePageWideTolerance, GivesOneTypeAndOneConventionalCellWhateverTheRows) {
  const WideToleranceCase& c = GetParam();
  const Mat3 reduced = Basis(c.cell);
  std::mt19937_64 random(77);
  std::vector<Mat3> settings{reduced};
  const Mat3 reversed{{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}}, cycled{{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};
  for (int n = 1; n <= 5; ++n)
    for (const Mat3& order : {mirvo::core::Identity<3>(), reversed, cycled})
      settings.push_back(mirvo::core::MatMul(mirvo::core::MatMul(order, Skew(n)), reduced));
  for (int k = 0; k < 4; ++k) settings.push_back(mirvo::core::MatMul(RandomUnimodular(random), reduced));
  const mirvo::lepage::BravaisResult first = mirvo::lepage::FindBravaisLattice(c.cell, c.metr);
  for (std::size_t s = 1; s < settings.size(); ++s) {
    const Cell input = CellOf(settings[s]);
    if (std::max({input[0], input[1], input[2]}) > mirvo::lepage::kLongestCellEdge) continue;
    const mirvo::lepage::BravaisResult r = mirvo::lepage::FindBravaisLattice(input, c.metr);
    EXPECT_EQ(mirvo::lepage::BravaisSymbol(r.Type), mirvo::lepage::BravaisSymbol(first.Type)) << "setting " << s;
    EXPECT_NEAR(r.LargestMisfit, first.LargestMisfit, 1e-6) << "setting " << s;
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(r.Conventional[i], first.Conventional[i], 1e-7 * first.Conventional[i])
          << "setting " << s << ", parameter " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LePageWideTolerance,
    ::testing::Values(
        WideToleranceCase{
            "HexagonalAtMetr77", {26.445136427244712, 26.445136427244712, 23.93891059893236, 90, 90, 120}, 77},
        WideToleranceCase{
            "HexagonalAtMetr90", {26.445136427244712, 26.445136427244712, 23.93891059893236, 90, 90, 120}, 90},
        // Primitive and body-centred tetragonal groups whose exact lattices have one volume.
        WideToleranceCase{"FlatCentredRectangleAtMetr30",
                          {10.494523114942517, 10.494523114942517, 16.015220990255422, 90, 90, 12.25957457286454},
                          30}),
    [](const auto& info) { return std::string(info.param.name); });

// The reduction of oblique, needle and plate cells: the same lattice (N integral, of determinant
// +1, the same volume), its rows ascending, each the shortest row independent of the shorter ones
// (Minkowski's conditions, which in three dimensions need only combinations of indices up to 2),
// and the same cell as spglib's Niggli reduction of the lattice's own reduced rows where spglib can
// reduce those.
struct ReductionCase {
  const char* name;
  Cell reduced;  // a cell of short rows of the lattice
  Mat3 skew;     // the rows given: skew times those of the cell
  bool spglibReducesIt;
};

void PrintTo(const ReductionCase& c, std::ostream* os) { *os << c.name; }

class LePageReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(LePageReduction, GivesTheShortestRowsOfTheSameLattice) {
  const ReductionCase& c = GetParam();
  const Mat3 given = mirvo::core::MatMul(c.skew, Basis(c.reduced));
  const mirvo::lepage::CellReduction r = mirvo::lepage::ReduceCell(given, 0.1);
  ASSERT_EQ(r.Status, mirvo::lepage::ReductionStatus::Reduced);
  for (const auto& row : r.N)
    for (double x : row) EXPECT_EQ(x, std::nearbyint(x));
  EXPECT_EQ(mirvo::core::Det3(r.N), 1);
  const double volume = std::fabs(mirvo::core::Det3(given));
  EXPECT_NEAR(mirvo::core::Det3(r.R), volume, 1e-9 * volume);
  const Mat3 NA = mirvo::core::MatMul(r.N, given);
  double longest = 0;
  for (const auto& row : given) longest = std::max(longest, mirvo::la::Norm(row));
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.R[i][j], NA[i][j], 1e-12 * longest);
  const double lengths[3] = {mirvo::la::Norm(r.R[0]), mirvo::la::Norm(r.R[1]), mirvo::la::Norm(r.R[2])};
  EXPECT_LE(lengths[0], lengths[1] * (1 + 1e-12));
  EXPECT_LE(lengths[1], lengths[2] * (1 + 1e-12));
  for (int x0 = -2; x0 <= 2; ++x0)
    for (int x1 = -2; x1 <= 2; ++x1)
      for (int x2 = -2; x2 <= 2; ++x2) {
        const int x[3] = {x0, x1, x2};
        Vec3 v{};
        for (int i = 0; i < 3; ++i)
          for (int k = 0; k < 3; ++k) v[k] += x[i] * r.R[i][k];
        // v is independent of rows 0 .. k-1 when one of its indices from k on is not zero.
        for (int k = 0; k < 3; ++k) {
          const bool independent = x[k] != 0 || (k < 2 && x[2] != 0) || (k == 0 && x[1] != 0);
          if (independent) {
            EXPECT_GE(mirvo::la::Norm(v) * (1 + 1e-12), lengths[k]) << x0 << " " << x1 << " " << x2 << " row " << k;
          }
        }
      }
  if (c.spglibReducesIt) {
    const Mat3 expected = Metric(SpglibNiggli(Basis(c.reduced))), found = Metric(r.R);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(found[i][j], expected[i][j], 1e-9 * expected[2][2]) << i << j;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LePageReduction,
    ::testing::Values(
        ReductionCase{"CubicGivenByTheRowsOfN6", {4, 4, 4, 90, 90, 90}, Skew(6), true},
        ReductionCase{"CubicGivenByTheRowsOfN10", {4, 4, 4, 90, 90, 90}, Skew(10), true},
        ReductionCase{"FaceCentredGivenByTheRowsOfN8", {2.556, 2.556, 2.556, 60, 60, 60}, Skew(8), true},
        ReductionCase{"TriclinicGivenByTheRowsOfN9", {4.1, 5.2, 6.3, 78, 84, 71}, Skew(9), true},
        ReductionCase{
            "HexagonalInAnotherOrder", {2.95, 2.95, 4.68, 90, 90, 120}, {{{1, 3, 7}, {0, 1, 2}, {0, 0, 1}}}, true},
        // spglib's reduction of unit steps stops after a hundred of them on this needle.
        ReductionCase{
            "NeedleThatSpglibCannotReduce", {3.11, 5.09, 697.8, 90, 100.8, 35.0}, mirvo::core::Identity<3>(), false},
        ReductionCase{"NeedleSkewed", {3.1, 5.1, 600, 90, 90, 90}, {{{1, 1, 0}, {0, 1, 0}, {-190, -117, 1}}}, false},
        ReductionCase{"PlateOfATenth", {0.1, 1000, 1000, 89.99, 90.01, 90}, mirvo::core::Identity<3>(), false},
        ReductionCase{
            "PlateOfATenthSkewed", {0.1, 400, 500, 90, 90, 90}, {{{1, 0, 0}, {2000, 1, 0}, {0, 1, 1}}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LePageReduction, StopsAtTheFirstRowBelowTheShortestTaken) {
  // Edges of 2.5 angstrom at angles whose sum is 360 degrees: a plane, and 0.002 degree away from
  // it, a cell whose lattice has a row of 0.02 angstrom.
  for (const Cell& cell :
       {Cell{2.545, 2.550, 2.560, 120, 120, 120}, Cell{2.545257, 2.550218, 2.560283, 120, 120, 119.998}}) {
    Mat3 A;
    if (mirvo::core::ParamToAbas(cell, A) != mirvo::core::CellStatus::Ok) continue;
    EXPECT_EQ(mirvo::lepage::ReduceCell(A, 0.1).Status, mirvo::lepage::ReductionStatus::ShortRow);
  }
  // The same row just above and just below the limit.
  const Mat3 plate = Basis({0.1, 300, 300, 90, 90, 90});
  EXPECT_EQ(mirvo::lepage::ReduceCell(plate, 0.1 * (1 - 1e-9)).Status, mirvo::lepage::ReductionStatus::Reduced);
  EXPECT_EQ(mirvo::lepage::ReduceCell(plate, 0.1 * (1 + 1e-9)).Status, mirvo::lepage::ReductionStatus::ShortRow);
}

// Needle and plate cells, whose reduced rows differ in length by more than 25 times: spglib's own
// search with tolerances crashes or runs for minutes on such cells. Their rows lie so close in
// direction that a shear of the cell passes for a twofold at most tolerances; here they still
// differ by more than METR, so the lattice's own symmetry is the highest within it. (A monoclinic or triclinic needle is not: some row along it
// is within a fraction of a degree of perpendicular to its short edges.)
INSTANTIATE_TEST_SUITE_P(NeedlesAndPlates, LePageBravaisTypes,
                         ::testing::Values(TypeCase{BravaisType::tP, {3.9, 3.9, 300, 90, 90, 90}},
                                           TypeCase{BravaisType::tI, {250, 250, 3.3, 90, 90, 90}},
                                           TypeCase{BravaisType::hP, {250, 250, 2.95, 90, 90, 120}},
                                           TypeCase{BravaisType::hR, {4.9, 4.9, 400, 90, 90, 120}},
                                           TypeCase{BravaisType::oP, {4.2, 250, 300, 90, 90, 90}},
                                           TypeCase{BravaisType::oC, {3.1, 5.7, 250, 90, 90, 90}},
                                           TypeCase{BravaisType::oF, {4.0, 5.2, 320, 90, 90, 90}},
                                           TypeCase{BravaisType::oI, {3.6, 4.4, 300, 90, 90, 90}}),
                         [](const auto& info) { return mirvo::lepage::BravaisSymbol(info.param.type); });

// Cells whose twofold misfit for the higher symmetry is known: a cube stretched along c by the
// factor 1 + e turns the twofold [101] away from the normal (101) by e radians, and a square
// prism whose b is 1 + e times a turns [110] from (110) by e.
struct ToleranceCase {
  const char* name;
  Cell cell;
  double metr;
  BravaisType expected;
};

Cell Stretched(double a, double b, double c, double misfitDegrees, int axis) {
  Cell cell{a, b, c, 90, 90, 90};
  cell[axis] *= 1 + misfitDegrees * kDegree;
  return cell;
}

class LePageTolerance : public ::testing::TestWithParam<ToleranceCase> {};

TEST_P(LePageTolerance, KeepsTheHigherSymmetryOnlyWithinMetr) {
  const ToleranceCase& c = GetParam();
  const auto r = mirvo::lepage::FindBravaisLattice(c.cell, c.metr);
  EXPECT_EQ(mirvo::lepage::BravaisSymbol(r.Type), mirvo::lepage::BravaisSymbol(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LePageTolerance,
    ::testing::Values(ToleranceCase{"CubeJustInside", Stretched(4, 4, 4, 0.27, 2), 0.3, BravaisType::cP},
                      ToleranceCase{"CubeJustOutside", Stretched(4, 4, 4, 0.33, 2), 0.3, BravaisType::tP},
                      ToleranceCase{"CubeOutsideAWiderTolerance", Stretched(4, 4, 4, 0.33, 2), 0.4, BravaisType::cP},
                      ToleranceCase{"PrismJustInside", Stretched(4, 4, 6, 0.27, 1), 0.3, BravaisType::tP},
                      ToleranceCase{"PrismJustOutside", Stretched(4, 4, 6, 0.33, 1), 0.3, BravaisType::oP}),
    [](const auto& info) { return std::string(info.param.name); });

// Cells with one edge ten or twenty times another under wide tolerances, up to METR 90, where
// every pair of indices up to 2 passes: the symmetry search ends, with a group whose twofolds lie
// within METR; a wider METR admits every group a narrower one does, so its group is at least as
// high as the monoclinic or higher one found within 3 degrees.
int HolohedryOrder(BravaisType type) {
  switch (type) {
    case BravaisType::aP:
      return 2;
    case BravaisType::mP:
    case BravaisType::mC:
      return 4;
    case BravaisType::oP:
    case BravaisType::oC:
    case BravaisType::oF:
    case BravaisType::oI:
      return 8;
    case BravaisType::hR:
      return 12;
    case BravaisType::tP:
    case BravaisType::tI:
      return 16;
    case BravaisType::hP:
      return 24;
    default:
      return 48;
  }
}

TEST(LePageTolerance, AWideOneOnALongCellEndsWithinIt) {
  const Cell cells[] = {{4.1, 5.2, 60.3, 78, 84, 71}, {67.973055, 6.216236, 2.905176, 78.7598, 81.6389, 57.1667}};
  for (const Cell& cell : cells) {
    int order = 4;  // monoclinic at least within 3 degrees
    for (double metr : {3.0, 45.0, 90.0}) {
      const auto r = mirvo::lepage::FindBravaisLattice(cell, metr);
      EXPECT_GE(HolohedryOrder(r.Type), order) << metr;
      EXPECT_LE(r.LargestMisfit, metr);
      order = HolohedryOrder(r.Type);
    }
  }
}

TEST(LePageMisfit, OfAnExactTwofoldIsZeroAndOfATiltedOneItsTilt) {
  // The twofold about c of a monoclinic cell: exact when alpha = beta = 90, off by the tilt
  // of c from the ab normal otherwise (here beta = 90 + 0.5 degree: c leans by 0.5 degree).
  const Mat3 W{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  EXPECT_NEAR(mirvo::lepage::LargestTwofoldMisfit(Basis({4, 5, 6, 90, 90, 100}), {W}), 0.0, 1e-9);
  EXPECT_NEAR(mirvo::lepage::LargestTwofoldMisfit(Basis({4, 5, 6, 90, 90.5, 90}), {W}), 0.5, 1e-6);
  // A fourfold is not a twofold and is passed over.
  const Mat3 four{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  EXPECT_EQ(mirvo::lepage::LargestTwofoldMisfit(Basis({4, 4.2, 6, 90, 90, 90}), {four}), 0.0);
}

TEST(LePageInput, CellsThatAreNoLatticeAreRefused) {
  EXPECT_THROW(mirvo::lepage::FindBravaisLattice({4, 4, 4, 150, 150, 150}, 0.3), mirvo::lepage::LatticeError);
  EXPECT_THROW(mirvo::lepage::FindBravaisLattice({4, 4, 4, 90, 90, 90}, 0), mirvo::lepage::LatticeError);
}

TEST(LePageJobs, ReadsEveryCalcWithTheTolerancesGivenBeforeIt) {
  const std::string text =
      "  NOSCREEN\r\n  METR      0.3\r\n  CELL      2.556191    2.556191    2.556191      60.0000   60.0000   60.0000  P\r\n"
      "  CALC\r\n\r\n  metr 0.5\r\n  cell 4 5 6 90 90 90\r\n  calc\r\n  QUIT\r\n  CELL 1 1 1 90 90 90\r\n  CALC\r\n";
  const auto jobs = mirvo::lepage::ReadJobs(text);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].Metr, 0.3);
  EXPECT_EQ(jobs[0].Input, (Cell{2.556191, 2.556191, 2.556191, 60, 60, 60}));
  EXPECT_EQ(jobs[1].Metr, 0.5);
  EXPECT_EQ(jobs[1].Input, (Cell{4, 5, 6, 90, 90, 90}));
}

struct BadJob {
  const char* name;
  const char* text;
  const char* message;
};

class LePageBadJob : public ::testing::TestWithParam<BadJob> {};

TEST_P(LePageBadJob, IsRefusedNamingTheLine) {
  try {
    mirvo::lepage::ReadJobs(GetParam().text);
    FAIL() << "no error";
  } catch (const mirvo::lepage::JobError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LePageBadJob,
    ::testing::Values(BadJob{"UnknownKeyword", "  CELL 4 4 4 90 90 90\n  PRINT\n", "line 2: unknown keyword 'PRINT'"},
                      BadJob{"CellTooShort", "  CELL 4 4 4 90 90\n", "line 1: CELL needs"},
                      BadJob{"CellNotANumber", "  CELL 4 4 4 90 90 9O\n", "'9O' is not a number"},
                      BadJob{"CentredCell", "  CELL 4 4 4 90 90 90 F\n", "only primitive"},
                      BadJob{"CalcWithoutCell", "  METR 0.3\n  CALC\n", "line 2: CALC comes before any CELL"},
                      BadJob{"NegativeMetr", "  METR -1\n", "line 1: METR needs"},
                      BadJob{"MetrBeyondARightAngle", "  METR 90.001\n", "line 1: METR needs a tolerance above 0"},
                      // Finer than the rounding of the cell's angles: an exact cubic cell would
                      // come out triclinic after seconds, and the smallest double would keep the
                      // search going.
                      BadJob{"MetrBelowAThousandthOfADegree", "  METR 0.00099\n",
                             "line 1: METR needs a tolerance of at least 0.001 degrees"},
                      BadJob{"MetrOfTheSmallestDouble", "  METR 4.9e-324\n",
                             "line 1: METR needs a tolerance of at least 0.001 degrees"},
                      BadJob{"AlphaMinusOne", "  CELL 4 4 4 -1 90 90\n", "line 1: The cell angles must lie strictly"},
                      BadJob{"GammaOf180", "  CELL 4 4 4 90 90 180\n", "line 1: The cell angles must lie strictly"},
                      BadJob{"EdgeJustBelowTheShortest", "  CELL 4 0.0999 4 90 90 90\n", "line 1: The cell edges"},
                      BadJob{"EdgeJustBeyondTheLongest", "  CELL 4 4 1000.001 90 90 90\n", "line 1: The cell edges"},
                      BadJob{"AnglesThatCloseNoCell", "  CELL 4 4 4 150 150 150\n", "line 1: The cell angles alpha"},
                      // A cell of zero volume, and a nearly flat one whose lattice has rows of
                      // 0.02 angstrom: the first would be listed with a volume of 0.00, the second
                      // would keep the symmetry search running without end.
                      BadJob{"AnglesOfAPlane", "  CELL 2.545 2.550 2.560 120 120 120\n",
                             "line 1: The lattice of the cell has a row shorter than 0.1 angstrom"},
                      BadJob{"NearlyFlatCell", "  CELL 6.408528 17.079615 6.878967 136.5666 69.3910 67.1756\n",
                             "line 1: The lattice of the cell has a row shorter than 0.1 angstrom"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cells at the limits taken, and the tolerance's limit: every field of the listing holds its
// value, the volume of the conventional cell among them.
TEST(LePageLimits, TheLargestAndSmallestCellsFitTheirFields) {
  const struct {
    Cell cell;
    double metr;
  } cases[] = {{{1000, 1000, 1000, 60, 60, 60}, 0.3},
               {{0.1, 0.1, 0.1, 60, 60, 60}, 0.3},
               {{0.1, 0.1, 0.1, 60, 60, 60}, 90},
               {{1000, 1000, 1000, 90, 90, 90}, 90},
               {{1000, 999, 998, 120, 100, 120}, 0.3},
               {{0.1, 1000, 1000, 90, 90, 90}, 0.3},
               {{1000, 1000, 1000, 109.47, 109.47, 109.47}, 0.3}};
  for (const auto& [c, metr] : cases) {
    mirvo::lepage::LePageSection s;
    s.Job.Input = c;
    s.Job.Metr = metr;
    s.Result = mirvo::lepage::FindBravaisLattice(c, metr);
    const std::string text = mirvo::lepage::ListingText({s});
    EXPECT_EQ(text.find('*'), std::string::npos) << text;
    // After their labels the two cell lines hold numbers only (no "Infinity", no "nan").
    std::string line;
    for (const char* label : {"\r\nINPUT P", "\r\nCONVENTIONAL "}) {
      const std::size_t at = text.find(label);
      ASSERT_NE(at, std::string::npos) << text;
      line = text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
      EXPECT_EQ(line.find_first_not_of("0123456789. -", 20), std::string::npos) << line;
    }
    const double volume = std::stod(line.substr(line.find_last_of(' ') + 1));
    EXPECT_NEAR(volume, std::fabs(mirvo::la::Det3(Basis(s.Result.Conventional))), 0.06) << line;
    // The conventional cell holds its centring's lattice points (its metric is idealised).
    const double primitive = std::fabs(mirvo::la::Det3(Basis(c)));
    EXPECT_NEAR(volume, mirvo::lepage::CentringMultiplicity(s.Result.Type) * primitive, 1e-5 * volume + 0.006) << line;
  }
}

// The listing's fixed columns as the main program reads them.
TEST(LePageListing, PutsTheMatrixAndTheCellsInTheirColumns) {
  mirvo::lepage::LePageSection s;
  s.Job.Input = {2.556, 2.556, 2.556, 60, 60, 60};
  s.Result = mirvo::lepage::FindBravaisLattice(s.Job.Input, 0.3);
  const std::string text = mirvo::lepage::ListingText({s});
  const auto lineAfter = [&text](const std::string& start, int skip) {
    std::size_t at = text.find(start);
    EXPECT_NE(at, std::string::npos) << start;
    for (int k = 0; k < skip; ++k) at = text.find("\r\n", at) + 2;
    return text.substr(at, text.find("\r\n", at) - at);
  };
  for (int i = 0; i < 3; ++i) {
    const std::string row = lineAfter("=== TRANSFORMATION MATRIX: INPUT (A,B,C)", 2 + i);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(std::stoi(row.substr(8 + 5 * j, 5)), s.Result.T[i][j]) << row;
  }
  const std::string cell = lineAfter("LAT0 LATT   A       B       C       ALFA    BET     GAM       VOL\r\n", 4);
  EXPECT_EQ(cell.substr(0, 15), "CONVENTIONAL cF");
  // Every field as precise as its seven characters allow: 3.61480 and 90.0000.
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(std::stod(cell.substr(20 + 8 * i, 7)), s.Result.Conventional[i], 5e-6 * s.Result.Conventional[i])
        << cell;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(cell[27 + 8 * i], ' ') << cell;
  // The only commas are the four of the heading line, where the reader's first item must end.
  EXPECT_EQ(std::count(text.begin(), text.end(), ','), 4);
  const std::string heading = lineAfter("===", 0);
  EXPECT_EQ(std::count(heading.begin(), heading.end(), ','), 4);
}

}  // namespace
