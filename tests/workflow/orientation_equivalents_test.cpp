// The description kept among the symmetry-equivalent ones: for every pair of operations, a
// result found as Sf·T, with the orientation in use 0.3° from Su·T, comes back as Su·T itself
// (the truth T when Su is the identity). The groups are built here from their axes, in a
// Cartesian frame turned away from the cell axes, so that an operation applied on the wrong
// side of G, or in the wrong frame, cannot pass: cubic 432 and hexagonal 622.
#include "workflow/orientation_equivalents.h"

#include "tests/outside/chain_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace mirvo::workflow {
namespace {

constexpr double d = core::Pi / 180;

core::Vec3 Angles(const core::Mat3& G) {
  double a = 0, b = 0, c = 0;
  core::MatrixToEuler(G, a, b, c);
  return {a / d, b / d, c / d};
}

core::Mat3 Matrix(const core::Vec3& angles) { return core::EulerToMatrix(angles[0] * d, angles[1] * d, angles[2] * d); }

// The operations of a group in the crystal frame of a basis turned as a whole by Q (each
// lattice vector a_i becomes Q·a_i): an operation S about the cell axes becomes Q·S·Qᵀ.
std::vector<core::Mat3> Turned(const std::vector<core::Mat3>& operations, const core::Mat3& Q) {
  std::vector<core::Mat3> turned;
  for (const core::Mat3& S : operations) turned.push_back(core::MatMul(core::MatMul(Q, S), core::Transposed(Q)));
  return turned;
}

// 432 for a cell with a, b, c along x, y, z: the identity, the 4-folds about the cell axes, the
// 3-folds about the body diagonals and the 2-folds about the face diagonals.
std::vector<core::Mat3> CubicRotations() {
  std::vector<core::Mat3> group{core::Identity<3>()};
  const double r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0);
  for (const core::Vec3 axis : {core::Vec3{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})
    for (int quarter = 1; quarter <= 3; ++quarter) group.push_back(test::AxisRotation(axis, quarter * 90 * d));
  for (const core::Vec3 axis : {core::Vec3{r3, r3, r3}, {-r3, r3, r3}, {r3, -r3, r3}, {r3, r3, -r3}})
    for (int third = 1; third <= 2; ++third) group.push_back(test::AxisRotation(axis, third * 120 * d));
  for (const core::Vec3 axis :
       {core::Vec3{r2, r2, 0}, {r2, -r2, 0}, {r2, 0, r2}, {r2, 0, -r2}, {0, r2, r2}, {0, r2, -r2}})
    group.push_back(test::AxisRotation(axis, 180 * d));
  return group;
}

// 622 for a cell with a along x and c along z: the rotations about c by 60° steps and the
// 2-folds about the six in-plane axes 30° apart (along a, along a + b, …).
std::vector<core::Mat3> HexagonalRotations() {
  std::vector<core::Mat3> group;
  for (int k = 0; k < 6; ++k) group.push_back(test::AxisRotation({0, 0, 1}, k * 60 * d));
  for (int j = 0; j < 6; ++j)
    group.push_back(test::AxisRotation({std::cos(j * 30 * d), std::sin(j * 30 * d), 0}, 180 * d));
  return group;
}

struct GroupCase {
  const char* name;
  std::vector<core::Mat3> (*operations)();
  std::size_t order;
};

std::string PrintGroup(const testing::TestParamInfo<GroupCase>& info) { return info.param.name; }

class NearestEquivalent : public testing::TestWithParam<GroupCase> {};

TEST_P(NearestEquivalent, ComesBackAsTheDescriptionNearTheOrientationInUse) {
  const GroupCase& c = GetParam();
  std::mt19937 random(20240611);
  const core::Mat3 Q = test::RandomRotation(random);
  const std::vector<core::Mat3> operations = Turned(c.operations(), Q);
  ASSERT_EQ(operations.size(), c.order);
  const core::Mat3 truth = Matrix({27, 38, 61});
  // 0.3° about a microscope-frame axis of no particular direction.
  const core::Mat3 nudge = test::AxisRotation({0.48, -0.6, 0.64}, 0.3 * d);

  for (std::size_t u = 0; u < operations.size(); ++u) {
    const core::Mat3 expected = core::MatMul(operations[u], truth);
    const core::Vec3 inUse = Angles(core::MatMul(expected, nudge));
    for (std::size_t f = 0; f < operations.size(); ++f) {
      const core::Vec3 found = Angles(core::MatMul(operations[f], truth));
      const core::Vec3 kept = NearestEquivalentOrientation(found, inUse, operations);
      EXPECT_LT(test::MisorientationDegrees(Matrix(kept), expected, {core::Identity<3>()}), 1e-5)
          << "in use near operation " << u << ", found by operation " << f;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, NearestEquivalent,
                         testing::Values(GroupCase{"cubic_432", &CubicRotations, 24},
                                         GroupCase{"hexagonal_622", &HexagonalRotations, 12}),
                         PrintGroup);

// When nothing is nearer, the angles come back as the search wrote them, not rewritten through
// the matrix (which would move φ1 = −20° to 340° and change their last bits).
TEST(NearestEquivalent, KeepsTheAnglesAsFoundWhenNoOperationBringsThemNearer) {
  const core::Vec3 found{-20.123456789, 38.5, 400.25};
  const std::vector<core::Mat3> cubic = CubicRotations();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    core::Vec3 inUse;
    std::vector<core::Mat3> operations;
  };
  const Case cases[] = {
      {"already the nearest", {-19.9, 38.4, 40.3}, cubic},
      {"identity not listed", {-19.9, 38.4, 40.3}, {cubic[1], cubic[5], cubic[20]}},
      {"no operations", Angles(core::MatMul(cubic[1], Matrix(found))), {}},
      {"orientation in use not finite", {nan, 0, 0}, cubic},
  };
  for (const Case& k : cases) EXPECT_EQ(NearestEquivalentOrientation(found, k.inUse, k.operations), found) << k.name;
}

}  // namespace
}  // namespace mirvo::workflow
