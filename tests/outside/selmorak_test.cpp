// The orientation consistency under specimen tilts (Selmorak) against the specimen frame of the
// conversion library (Vandrel): a crystal fixed in the specimen, seen at two x-tilts, gives a
// misfit of zero and the orientation the tilt predicts, whichever symmetry-equivalent description
// the search returned.
#include "outside/selmorak/selmorak.h"

#include "outside/chain/chain_files.h"
#include "outside/pendrax1/laue_rotations.h"
#include "core/vandrel.h"
#include "tests/outside/chain_fixtures.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace mirvo::outside {
namespace {

// Bunge angles in degrees of G.
Vec3 Angles(const Mat3& G) {
  double phi1 = 0, Phi = 0, phi2 = 0;
  core::MatrixToEuler(G, phi1, Phi, phi2);
  return {phi1 / la::kDegree, Phi / la::kDegree, phi2 / la::kDegree};
}

Mat3 FromAngles(const Vec3& a) {
  return core::EulerToMatrix(a[0] * la::kDegree, a[1] * la::kDegree, a[2] * la::kDegree);
}

// G of the crystal seen at (rotation, tilt X, tilt Y = 0) when its specimen-frame orientation is Gs
// (radians), through the conversion library.
Mat3 SeenAt(const Mat3& Gs, double rotation, double tiltX) {
  double packed[9], result[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) packed[i + 3 * j] = Gs[i][j];
  const double tiltY = 0;
  subtractMagneticRotAndTilts(&rotation, &tiltX, &tiltY, packed, result);
  Mat3 G;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) G[i][j] = result[i + 3 * j];
  return G;
}

struct TiltCase {
  const char* name;
  double savedTilt, currentTilt, rotation;  // degrees
  unsigned seed;
};

std::string PrintCase(const testing::TestParamInfo<TiltCase>& info) { return info.param.name; }

const TiltCase kTiltCases[] = {
    {"tilt_0_to_20", 0, 20, 0, 1},
    {"tilt_minus_15_to_10_rotated", -15, 10, 37, 2},
    {"tilt_30_to_5_rotated", 30, 5, -120, 3},
    {"same_tilt", 12, 12, 45, 4},
};

class XTiltPrediction : public test::TempFolderTest, public testing::WithParamInterface<TiltCase> {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    operations = ProperRotations(LaueGroupAt(1), test::CellBasis(4, 4, 4, 90, 90, 90), 0.012).Operations;
    WriteSymmetryFile("symmetry.prp", "Proper rotations of the Laue group m3m", "Cubic", 7, 1, operations);
  }
  std::vector<Mat3> operations;
};

TEST_P(XTiltPrediction, AgreesWithTheSpecimenFrameOfTheConversionLibrary) {
  const TiltCase& c = GetParam();
  std::mt19937 random(c.seed);
  const Mat3 Gs = test::RandomRotation(random);  // the crystal in the specimen frame
  const double d = la::kDegree;
  const Mat3 saved = SeenAt(Gs, c.rotation * d, c.savedTilt * d);
  const Mat3 current = SeenAt(Gs, c.rotation * d, c.currentTilt * d);
  // The search may return any symmetry-equivalent description of the current orientation.
  const Mat3 described = la::MatMul(operations[c.seed * 5 % operations.size()], current);

  Vec3 s = Angles(saved), n = Angles(described);
  double savedTilt = c.savedTilt, currentTilt = c.currentTilt, misfit = -1;
  get_xtilt_based_orient(&s[0], &s[1], &s[2], &savedTilt, &n[0], &n[1], &n[2], &currentTilt, &misfit);
  EXPECT_LT(misfit, 1e-5);
  EXPECT_STREQ(Selmorak_LastError(), "");
  // The angles returned are the description of the current orientation that the tilt predicts.
  EXPECT_LT(test::MisorientationDegrees(FromAngles(n), current, {la::Identity<3>()}), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(TiltPairs, XTiltPrediction, testing::ValuesIn(kTiltCases), PrintCase);

class XTiltMisfit : public test::TempFolderTest {};

// An orientation found 7° off the prediction gives that misfit; without "symmetry.prp" the
// descriptions are compared as they are, and the library says so.
TEST_F(XTiltMisfit, IsTheMisorientationFromThePrediction) {
  WriteSymmetryFile("symmetry.prp", "Proper rotations of the Laue group m3m", "Cubic", 7, 1,
                    ProperRotations(LaueGroupAt(1), test::CellBasis(4, 4, 4, 90, 90, 90), 0.012).Operations);
  std::mt19937 random(9);
  const Mat3 Gs = test::RandomRotation(random);
  const Mat3 saved = SeenAt(Gs, 0, 0);
  const Mat3 current = SeenAt(Gs, 0, 15 * la::kDegree);
  const Mat3 off = la::MatMul(current, test::AxisRotation({0.6, 0, 0.8}, 7 * la::kDegree));
  Vec3 s = Angles(saved), n = Angles(off);
  double savedTilt = 0, currentTilt = 15, misfit = -1;
  get_xtilt_based_orient(&s[0], &s[1], &s[2], &savedTilt, &n[0], &n[1], &n[2], &currentTilt, &misfit);
  EXPECT_NEAR(misfit, 7, 1e-6);

  std::filesystem::remove("symmetry.prp");
  n = Angles(current);
  get_xtilt_based_orient(&s[0], &s[1], &s[2], &savedTilt, &n[0], &n[1], &n[2], &currentTilt, &misfit);
  EXPECT_LT(misfit, 1e-5);
  EXPECT_NE(std::string(Selmorak_LastError()), "");

  double broken = std::nan("");
  get_xtilt_based_orient(&s[0], &s[1], &s[2], &broken, &n[0], &n[1], &n[2], &currentTilt, &misfit);
  EXPECT_EQ(misfit, 180);
}

}  // namespace
}  // namespace mirvo::outside
