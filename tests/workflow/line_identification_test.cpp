// Line identification against the forward model: points marked along the simulated cone of a
// listed reflection, fitted back, must be identified as that reflection.
#include "workflow/line_identification.h"

#include "core/reflection_list.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"
#include "workspace/cone_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using mirvo::core::Hkl;
using mirvo::core::Mat3;
using mirvo::core::Vec3;
using mirvo::test::TempFolderTest;
using mirvo::workflow::IdentifyLineReflection;

// Marking and fitting must share this value: the fitted vector is later compared with the exact
// one to 1e-6.
constexpr double kWavelength = 1.54061;

// Builds the list as three header lines, the second opening with the entry count, then one "h k l
// intensity" row per entry, with CRLF ends. For {{-1, 1, -1}, {2, 4, 0}} the count is 2 and the
// first row reads " -1 1 -1 100".
std::string ListText(const std::vector<Hkl>& entries) {
  std::string text = "Reflection list of the identification tests\r\n  " + std::to_string(entries.size()) +
                     " reflections\r\n  h k l and intensity\r\n";
  for (const Hkl& e : entries) {
    text += " " + std::to_string(e[0]) + " " + std::to_string(e[1]) + " " + std::to_string(e[2]) + " 100\r\n";
  }
  return text;
}

// The inverse of Cubic(a) is Cubic(1/a), so Cubic(1.0) can be passed as both the lattice and its
// reciprocal.
Mat3 Cubic(double a) { return Mat3{{{a, 0, 0}, {0, a, 0}, {0, 0, a}}}; }

class LineIdentificationTest : public TempFolderTest {};

TEST_F(LineIdentificationTest, SimulatedLinesAreIdentifiedAsTheirOwnReflections) {
  const std::vector<Hkl> listed{{1, 1, 1}, {-1, 1, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
                                {2, 2, 0}, {2, 0, -2}, {3, 1, 1}, {1, -3, 1}};
  mirvo::test::WriteFile("List.HKL", ListText(listed));
  const Mat3 lattice = Cubic(3.62);
  const Mat3 reciprocal = mirvo::core::MatInverse3(lattice);
  const Vec3 euler{12.0, 27.0, 41.0};
  // EulerToMatrix takes radians, while IdentifyLineReflection is handed the same angles in
  // degrees.
  constexpr double kDegree = mirvo::core::Pi / 180.0;
  const Mat3 M = mirvo::core::EulerToMatrix(euler[0] * kDegree, euler[1] * kDegree, euler[2] * kDegree);
  mirvo::DetectorGeometry geometry;
  geometry.PixelSize = 0.1;
  geometry.CameraLength = 20.0;
  geometry.PatternCenter = {1.5, -2.0};
  geometry.PatternSize = {512, 512};

  int identified = 0;
  for (const Hkl& hkl : listed) {
    Vec3 g;
    mirvo::core::MillerToReciprocal(reciprocal, hkl, g);
    mirvo::core::RotateVector(g, M);  // simulation frame
    // Both g and −g are tried. With sign = 1 the expected indices are −hkl, which the list does
    // not hold, so the lookup has to accept the opposite of a listed entry; with sign = −1 they
    // are the entry itself.
    for (double sign : {1.0, -1.0}) {
      const Vec3 simulated{sign * g[0], sign * g[1], sign * g[2]};
      const auto points = mirvo::MarkPointsAlongCone(simulated, kWavelength, 0, geometry);
      // A cone that leaves no points on this detector is skipped, which is why the total is
      // checked after the loop.
      if (points.empty()) continue;
      const auto cone = mirvo::FitLineCone(points, 0, kWavelength, geometry);
      ASSERT_TRUE(cone.has_value());
      Vec3 G{7, 7, 7};
      bool found = false;
      Hkl indices{};
      IdentifyLineReflection(*cone, G, found, indices, euler, lattice, reciprocal, Folder());
      ASSERT_TRUE(found) << hkl[0] << hkl[1] << hkl[2];
      // The fitting frame is the simulation frame reversed, so the indices come back negated.
      EXPECT_EQ(indices, (Hkl{static_cast<int>(-sign) * hkl[0], static_cast<int>(-sign) * hkl[1],
                              static_cast<int>(-sign) * hkl[2]}));
      // G is the exact vector of those indices, which the fitted cone approximates.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(G[k], (*cone)[k], 1e-6);
      ++identified;
    }
  }
  // Without this floor the test would pass even if all 18 attempts (9 reflections, two signs) were
  // skipped.
  EXPECT_GE(identified, 4) << "too few simulated lines reached the detector to test anything";
}

// When found is false, expected still matters: it holds the rounded indices if they are merely
// unlisted, and zeros if a component could not be used.
struct RoundingCase {
  Vec3 cone;
  Hkl expected;
  bool found;
};

class LineIdentificationRounding : public TempFolderTest, public ::testing::WithParamInterface<RoundingCase> {};

// Unit cubic cell at the identity orientation: the crystal-frame vector is the cone itself.
TEST_P(LineIdentificationRounding, RoundsHalvesToEvenAndMatchesEitherSign) {
  // Rounding halves away from zero would turn (2.5, 3.5, -0.4) into (3, 4, 0), which is not
  // listed; only rounding to even reaches (2, 4, 0).
  mirvo::test::WriteFile("List.HKL", ListText({{-1, 1, -1}, {2, 4, 0}}));
  const RoundingCase& c = GetParam();
  // The starting values differ from each expected result, so an untouched G is recognisable and a
  // failed lookup has to clear found itself.
  Vec3 G{7, 8, 9};
  bool found = true;
  Hkl indices{};
  IdentifyLineReflection(c.cone, G, found, indices, {0, 0, 0}, Cubic(1.0), Cubic(1.0), Folder());
  EXPECT_EQ(found, c.found);
  EXPECT_EQ(indices, c.expected);
  if (c.found) {
    EXPECT_EQ(G, (Vec3{double(c.expected[0]), double(c.expected[1]), double(c.expected[2])}));
  } else {
    EXPECT_EQ(G, (Vec3{7, 8, 9})) << "G must be left as it was";
  }
}

// 2147483647 survives because its negation fits an int; that of −2147483648 does not. One unusable
// component zeroes all three indices: in (2, 4, 99999999999) the first two agree with the listed
// (2, 4, 0), yet nothing may match.
INSTANTIATE_TEST_SUITE_P(Cases, LineIdentificationRounding,
                         ::testing::Values(RoundingCase{{1.1, -0.9, 1.2}, {1, -1, 1}, true},  // −Hkl listed
                                           RoundingCase{{2.5, 3.5, -0.4}, {2, 4, 0}, true},   // halves to even
                                           RoundingCase{{3.0, 0.2, 0.1}, {3, 0, 0}, false},   // not listed
                                           // Indices no list holds: an int whose negation is one
                                           // too, or nothing.
                                           RoundingCase{{2147483647, 0, 0}, {2147483647, 0, 0}, false},
                                           RoundingCase{{1, -2147483648.0, 1}, {0, 0, 0}, false},
                                           RoundingCase{{2, 4, 99999999999}, {0, 0, 0}, false},
                                           RoundingCase{{1e308, 4, 0}, {0, 0, 0}, false},
                                           RoundingCase{{2, std::nan(""), 0}, {0, 0, 0}, false}),
                         [](const auto& info) { return mirvo::test::CaseName(info.param.cone); });

TEST_F(LineIdentificationTest, MissingListIsReportedToTheCaller) {
  Vec3 G{};
  // Starts true so the last check proves that found is cleared even when the call ends in an
  // exception.
  bool found = true;
  Hkl indices{};
  EXPECT_THROW(IdentifyLineReflection({1, 1, 1}, G, found, indices, {0, 0, 0}, Cubic(1.0), Cubic(1.0), Folder()),
               mirvo::core::ReflectionListError);
  EXPECT_FALSE(found);
}

}  // namespace
