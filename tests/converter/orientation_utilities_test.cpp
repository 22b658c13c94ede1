// The converter's orientation utilities against independent oracles: Rodrigues' rotation
// formula, the polar factor of a matrix, known misorientations of the cubic group, and the
// bitmap and text formats read back.
#include "common/linalg.h"
#include "converter/orientation_utilities.h"

#include "converter/line_conversion.h"
#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

namespace mirvo::converter {
namespace {

using la::kPi;

// Active rotation by theta about the unit axis n (Rodrigues).
Mat3 Rotation(Vec3 n, double theta) {
  const double length = std::sqrt(la::Dot(n, n));
  // The axis comes by value and is scaled to unit length here, so callers may pass a vector of any
  // length but zero; a zero vector would divide by zero.
  for (double& c : n) c /= length;
  const double c = std::cos(theta), s = std::sin(theta);
  Mat3 R{};
  const double cross[3][3] = {{0, -n[2], n[1]}, {n[2], 0, -n[0]}, {-n[1], n[0], 0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      R[i - 1][j - 1] = (i == j ? c : 0) + (1 - c) * n[i - 1] * n[j - 1] + s * cross[i - 1][j - 1];
  return R;
}

// Compares two matrices by their worst element, so a bound on the result holds for the nine
// entries together.
double MaxDifference(const Mat3& A, const Mat3& B) {
  double d = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

// Three independent normal draws give a direction without preference on the sphere, which uniform
// draws from a cube would not. The vector is not of unit length; Rotation takes care of that.
Vec3 RandomAxis(std::mt19937_64& random) {
  std::normal_distribution<double> normal;
  return {normal(random), normal(random), normal(random)};
}

// The 24 rotations of the cube: signed permutation matrices with determinant +1.
SymmetryOperations CubicGroup() {
  SymmetryOperations ops;
  // p[row] is the column that holds the nonzero entry of that row. The 6 permutations times 8 sign
  // patterns make 48 matrices, of which half have determinant +1.
  const int permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : permutations)
    for (int signs = 0; signs < 8; ++signs) {
      Mat3 S{};
      // Bit number row of signs decides the sign of that row. With the identity permutation, signs
      // = 3 negates rows 0 and 1 and the determinant stays +1, so the matrix is kept; signs = 1
      // negates one row and is dropped as a reflection.
      for (int row = 0; row < 3; ++row) S[row][p[row]] = (signs >> row & 1) ? -1.0 : 1.0;
      if (solver::DET3(S) > 0) ops.op[ops.count++] = S;
    }
  return ops;
}

// The expected vectors hold the magnitudes in ascending order. With sw = 0 the smallest component
// keeps the sign of the product: {2, -1, 3} has a negative product and gives {-1, 2, 3}, while
// {-3, 1, -2} has a positive one and gives {1, 2, 3}. With sw = 1 the signs are dropped.
struct SectorCase {
  Vec3 v;
  int sw;
  Vec3 expected;
};

class SectorTable : public ::testing::TestWithParam<SectorCase> {};

TEST_P(SectorTable, OrdersByMagnitudeAndFixesSigns) {
  Vec3 w{};
  REDUCE_TO_SECTOR(GetParam().v, GetParam().sw, w);
  EXPECT_EQ(w, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorTable,
                         ::testing::Values(SectorCase{{2, -1, 3}, 0, {-1, 2, 3}}, SectorCase{{2, -1, 3}, 1, {1, 2, 3}},
                                           SectorCase{{-3, 1, -2}, 0, {1, 2, 3}}, SectorCase{{-3, 1, -2}, 1, {1, 2, 3}},
                                           SectorCase{{0, -5, 0}, 0, {0, 0, 5}}),
                         [](const auto& info) {
                           // The switch goes into the name because the same vector is used with
                           // both switch values, and the names within a suite must differ.
                           return mirvo::test::CaseName(info.param.v) + "_Sw" + std::to_string(info.param.sw);
                         });

TEST(Quaternions, KnownRotations) {
  Quaternion q{};
  MATRIX_TO_QUATERNION(la::Identity<3>(), q);
  EXPECT_EQ(q, (Quaternion{1, 0, 0, 0}));
  MATRIX_TO_QUATERNION(Rotation({1, 0, 0}, kPi), q);
  // The components that vanish at a half turn get a tolerance of 1e-8, because the square root of
  // a rounding error near 1e-16 is about 1e-8. The component along the axis has no such loss.
  EXPECT_NEAR(q[0], 0, 1e-8);
  EXPECT_NEAR(q[1], 1, 1e-15);
  EXPECT_NEAR(q[2], 0, 1e-8);
  EXPECT_NEAR(q[3], 0, 1e-8);
}

TEST(Quaternions, RoundTripGivesTheMatrixBackAlsoNearHalfATurn) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> angle(0, kPi);
  // Even i step through fixed distances from the half turn: i % 7 = 0 gives exactly pi, i % 7 = 6
  // gives pi - 8.6e-8. Odd i draw from the whole range.
  for (int i = 0; i < 400; ++i) {
    const Vec3 axis = RandomAxis(random);
    // Half of the cases within 1e-7 of a half turn, where the vector part comes from the diagonal.
    const double theta = i % 2 ? angle(random) : kPi - 1e-7 * (i % 7) / 7;
    const Mat3 R = Rotation(axis, theta);
    Quaternion q{};
    MATRIX_TO_QUATERNION(R, q);
    Mat3 back{};
    QUATERNION_TO_MATRIX(q, back);
    EXPECT_LT(MaxDifference(back, R), 1e-6) << "theta " << theta;
    double angle_out = 0;
    Vec3 axis_out{};
    // The return value 0 means that the matrix has a definite axis; the identity returns 1, as
    // ConverterVariantDoesNotNormalise checks. Without an axis the comparisons below would mean
    // nothing.
    ASSERT_EQ(MATRIX_TO_AXIS_ANGLE(R, angle_out, axis_out), 0);
    EXPECT_NEAR(angle_out, theta, 1e-6);
    // The axis is the frame rotation's: minus the active rotation's axis, up to the sign of
    // the whole quaternion at a half turn.
    EXPECT_LT(MaxDifference(Rotation(axis_out, -angle_out), R), 1e-5);
  }
}

TEST(Quaternions, ConverterVariantDoesNotNormalise) {
  Mat3 M{};
  // The entry is the square of the scalar part, 2 * 2 = 4. Normalising first would give 1, so
  // callers have to pass a unit quaternion to get a rotation.
  QUATERNION_TO_MATRIX({2, 0, 0, 0}, M);
  EXPECT_EQ(M[0][0], 4.0);
  // Starts at 1 so that the zero expected below must have been written by the call.
  double angle = 1;
  Vec3 axis{};
  EXPECT_EQ(MATRIX_TO_AXIS_ANGLE(la::Identity<3>(), angle, axis), 1);
  EXPECT_EQ(angle, 0.0);
  EXPECT_EQ(axis, (Vec3{0, 0, 1}));
}

// The orthogonal polar factor of M by Newton's iteration X <- (X + X^-T) / 2, an oracle
// independent of the quaternion eigenproblem.
Mat3 PolarFactor(Mat3 X) {
  // Each step maps a singular value s to (s + 1/s) / 2 and leaves the singular directions alone: 2
  // becomes 1.25, then 1.025, then 1.0003. Convergence is quadratic, so 60 steps are far more than
  // the nearly orthogonal matrices of this test need. A singular matrix has no inverse and must
  // not be passed.
  for (int k = 0; k < 60; ++k) {
    Mat3 inverse{};
    int status = 0;
    solver::INVMAT(X, inverse, 1e-300, status);
    const Mat3 inverse_t = la::Transposed(inverse);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) X[i][j] = (X[i][j] + inverse_t[i][j]) / 2;
  }
  return X;
}

// The converter's TRED2 accumulates its scale and sums in single precision, which limits the
// rotation to about 1e-7; a wrong eigenvector or sign is off by order 1.
TEST(NearestRotation, EqualsThePolarFactor) {
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> noise(-0.2, 0.2);
  std::uniform_real_distribution<double> angle(0, kPi);
  for (int i = 0; i < 100; ++i) {
    const Mat3 R = Rotation(RandomAxis(random), angle(random));
    // A rotation times a positive-definite symmetric stretch: its polar factor is R exactly.
    Mat3 stretch = la::Identity<3>();
    for (int a = 1; a <= 3; ++a)
      for (int b = a; b <= 3; ++b) {
        // e lies within ±0.1, so the diagonal stays above 0.9 and the two other entries of a row
        // add up to at most 0.2. The eigenvalues are therefore at least 0.7, which keeps the
        // stretch positive definite. Adding e on both sides of the diagonal keeps it symmetric.
        const double e = noise(random) / 2;
        stretch[a - 1][b - 1] += e;
        if (a != b) stretch[b - 1][a - 1] += e;
      }
    Mat3 M = la::MatMul(R, stretch);
    Mat3 general = M;
    // The shift of at most 0.05 is small against the smallest singular value of 0.7, so the
    // determinant stays positive and the polar factor is still a proper rotation, though no longer
    // R.
    general[0][1] += noise(random) / 4;  // and a general matrix against Newton's polar factor
    int status = -1;
    NEAREST_ROTATION(M, status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(MaxDifference(M, R), 1e-6);
    // Must be computed before the next call, because NEAREST_ROTATION replaces its argument with
    // the result.
    const Mat3 polar = PolarFactor(general);
    NEAREST_ROTATION(general, status);
    ASSERT_EQ(status, 0);
    EXPECT_LT(MaxDifference(general, polar), 1e-6);
  }
}

TEST(Misorientation, CubicSymmetryReducesTheAngle) {
  const SymmetryOperations cubic = CubicGroup();
  ASSERT_EQ(cubic.count, 24);
  std::mt19937_64 random(3);
  Mat3 A{};
  RANDOM_ORIENTATION(random, A);
  struct Case {
    double turn_degrees;
    double expected_degrees;
  };
  // The fourfold axis makes turns that differ by 90 degrees equivalent: 50 becomes 50 - 90 = -40,
  // reported as 40, and 90 becomes 0. The turn of -30 shows that the angle comes back without a
  // sign.
  for (const Case c : {Case{0, 0}, Case{90, 0}, Case{10, 10}, Case{50, 40}, Case{-30, 30}}) {
    // B: A turned about the crystal's z axis (a symmetry axis of the cube).
    const Mat3 B = la::MatMul(Rotation({0, 0, 1}, c.turn_degrees * kPi / 180), A);
    Mat3 out{};
    double angle = 0;
    // The check on out further down adds the three row products to get the trace of out * A^T and
    // takes the angle from acos((trace - 1) / 2). Capping at 1 matters for turns of 0 and 90,
    // where rounding could push the cosine above 1 and make acos return NaN.
    MISORIENTATION(A, B, cubic, out, angle);
    EXPECT_NEAR(angle * 180 / kPi, c.expected_degrees, 1e-6) << c.turn_degrees;
    // out is the equivalent of B nearest to A: their misorientation is the angle found.
    EXPECT_NEAR(
        std::acos(std::min(1.0, (la::Dot(out[0], A[0]) + la::Dot(out[1], A[1]) + la::Dot(out[2], A[2]) - 1) / 2)),
        angle, 1e-6);
    int flag = 0;
    double angle2 = 0;
    DISORIENTATION(A, B, 1, cubic, out, angle2, flag);
    EXPECT_NEAR(angle2, angle, 1e-9);
    EXPECT_EQ(flag, 1);  // for a group the exchanged pair only ties
  }
  Mat3 out{};
  double angle = 0;
  // With equal orientations the identity operation gives angle zero, so out must be A itself and
  // not one of its 23 other equivalents.
  MISORIENTATION(A, A, cubic, out, angle);
  EXPECT_LT(MaxDifference(out, A), 1e-12);
}

TEST(RandomOrientation, GivesRotationsAndPrintsTheAngles) {
  std::mt19937_64 random(1);
  std::ostringstream print;
  Mat3 G{};
  RANDOM_ORIENTATION(random, G, &print);
  // Both checks are needed: a reflection also satisfies G * G^T = I, and a unit determinant alone
  // does not make the rows orthogonal.
  EXPECT_NEAR(solver::DET3(G), 1, 1e-12);
  EXPECT_LT(MaxDifference(la::MatMul(G, la::Transposed(G)), la::Identity<3>()), 1e-12);
  // rfind with position 0 can match at the very start alone, so this asks whether the text begins
  // with the label.
  EXPECT_EQ(print.str().rfind(" Euler Angles : ", 0), 0u) << print.str();
}

TEST(MatrixOutput, PrintsRowsAndDeterminantInFixedColumns) {
  std::ostringstream console;
  Mat3 M = la::Identity<3>();
  M[0][1] = -0.5;
  M[2][2] = 2;
  // The matrix is triangular, so its determinant, the last number printed, is 1 * 1 * 2 = 2 and
  // the -0.5 does not enter.
  PRINT_MATRIX(M, console);
  EXPECT_EQ(console.str(),
            "\n    1.000 -0.500  0.000\n    0.000  1.000  0.000\n    0.000  0.000  2.000\n\n      2.000\n");
  const double A[4] = {3, 0, 0, 4};
  // The matrix is passed as n * n consecutive values. The result is the root of the sum of
  // squares, sqrt(9 + 16) = 5; the largest stretch of this matrix would be 4.
  EXPECT_EQ(MATRIX_NORM(2, A), 5.0);
}

class UtilityFiles : public test::TempFolderTest {};

// Builds a file with CRLF line ends: two title lines, a line whose third number is the count, then
// for each operation a title and three matrix rows. The operations are identical, which is enough
// for tests of counting and layout.
std::string SymmetryFile(int count) {
  std::string text = "Symmetry operations\r\n Laue group m-3m\r\n 1 1 " + std::to_string(count) + "\r\n";
  for (int k = 0; k < count; ++k)
    text += " operation " + std::to_string(k + 1) + "\r\n 1 0 0\r\n 0 -1 0\r\n 0 0 -1\r\n";
  return text;
}

TEST_F(UtilityFiles, ReadsTheSymmetryOperations) {
  test::WriteFile("symmetry.prp", SymmetryFile(2));
  SymmetryOperations ops;
  std::ostringstream console;
  ASSERT_TRUE(READ_SYMMETRY("symmetry.prp", ops, console));
  EXPECT_EQ(ops.count, 2);
  // Looks at the second operation, so a reader that lost its place after the first block would
  // fail here.
  EXPECT_EQ(ops.op[1][1][1], -1.0);
  EXPECT_EQ(console.str(), "");
}

TEST_F(UtilityFiles, RefusesMoreSymmetryOperationsThanItHolds) {
  test::WriteFile("symmetry.prp", SymmetryFile(25));
  SymmetryOperations ops;
  // A count left over from earlier use must not survive a refused file, or a caller would go on
  // with operations that were never read.
  ops.count = 3;
  std::ostringstream console;
  EXPECT_FALSE(READ_SYMMETRY("symmetry.prp", ops, console));
  EXPECT_EQ(ops.count, 0);
  EXPECT_EQ(
      console.str(),
      "Cannot read symmetry.prp\n The file holds 25 operations; at most 24 are allowed.\nCannot close symmetry.prp\n");
  test::WriteFile("symmetry.prp", SymmetryFile(24));
  EXPECT_TRUE(READ_SYMMETRY("symmetry.prp", ops, console));
  EXPECT_EQ(ops.count, 24);
}

TEST_F(UtilityFiles, MissingSymmetryFilePrintsEveryLaterStage) {
  SymmetryOperations ops;
  std::ostringstream console;
  EXPECT_FALSE(READ_SYMMETRY("symmetry.prp", ops, console));
  EXPECT_EQ(console.str(), "Cannot open symmetry.prp\nCannot read symmetry.prp\nCannot close symmetry.prp\n");
}

// Reads a little-endian number from its highest byte down: the bytes 36 04 04 00 (hex) give
// 0x00040436 = 263222. The cast to unsigned char keeps bytes above 127 from being sign-extended
// into the higher bits.
std::uint32_t U32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return v;
}

// The sizes follow from 512 * 512 = 262144 pixels. With 8 bits the pixels start at 54 + 4 * 256 =
// 1078, after the palette, and the file has 1078 + 262144 = 263222 bytes. With 24 bits there is no
// palette: 54 + 3 * 262144 = 786486.
struct BitmapCase {
  int bits;
  std::uint32_t file_size, offset, image_size, resolution, colours;
};

// Takes the parameter through WithParamInterface, since TestWithParam would bring in a second
// ::testing::Test base beside that of the folder fixture.
class Bitmaps : public test::TempFolderTest, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(Bitmaps, HeaderAndScaledPixels) {
  const BitmapCase& c = GetParam();
  std::vector<float> image(kBitmapSize * kBitmapSize);
  // The values rise along a row from -3 to 2.11 and the rows are alike, so the pixel checks do not
  // depend on which row is stored first. The negative minimum shows that the scaling subtracts it.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = -3.0f + static_cast<float>(i % kBitmapSize) * 0.01f;
  WRITE_PATTERN_BMP(image, c.bits, "Pattern.bmp");
  const std::string bytes = test::ReadFile("Pattern.bmp");
  ASSERT_EQ(bytes.size(), c.file_size);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32(bytes, 2), c.file_size);
  EXPECT_EQ(U32(bytes, 10), c.offset);
  EXPECT_EQ(U32(bytes, 14), 40u);
  EXPECT_EQ(U32(bytes, 18), 512u);
  EXPECT_EQ(U32(bytes, 22), 512u);
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(bytes[28])), c.bits);
  EXPECT_EQ(U32(bytes, 34), c.image_size);
  EXPECT_EQ(U32(bytes, 38), c.resolution);
  EXPECT_EQ(U32(bytes, 46), c.colours);
  // Bytes per pixel. Rows of 512 or 1536 bytes are multiples of four, so the format adds no
  // padding and offsets within the first row need no correction.
  const std::size_t step = static_cast<std::size_t>(c.bits / 8);
  // First pixel is the minimum (0), the last of a row the maximum (255), the middle in between.
  EXPECT_EQ(static_cast<unsigned char>(bytes[c.offset]), 0);
  EXPECT_EQ(static_cast<unsigned char>(bytes[c.offset + 511 * step]), 255);
  // 127.75 has to be rounded; cutting off the fraction would store 127.
  EXPECT_EQ(static_cast<unsigned char>(bytes[c.offset + 256 * step]), 128);  // 255 * 256 / 511 = 127.75
  if (c.bits == 8) {
    EXPECT_EQ(static_cast<unsigned char>(bytes[54 + 4 * 200 + 1]), 200);  // grey palette
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, Bitmaps,
                         ::testing::Values(BitmapCase{8, 263222, 1078, 262144, 2808, 256},
                                           BitmapCase{24, 786486, 54, 786432, 0, 0}),
                         [](const auto& info) { return "Bits" + std::to_string(info.param.bits); });

// Minimum and maximum coincide here, so scaling by their difference would divide by zero.
TEST_F(UtilityFiles, AConstantPictureIsWrittenBlack) {
  WRITE_PATTERN_BMP(std::vector<float>(kBitmapSize * kBitmapSize, 7.5f), 8, "Pattern.bmp");
  const std::string bytes = test::ReadFile("Pattern.bmp");
  ASSERT_EQ(bytes.size(), 263222u);
  EXPECT_EQ(bytes.find_first_not_of('\0', 1078), std::string::npos);
}

TEST_F(UtilityFiles, ReadsTheBasisAndItsInverse) {
  test::WriteFile("BASIS.FVK", "Basis\r\n\r\n a\r\n 4.0 0 0\r\n b\r\n 0 5.0 0\r\n c\r\n 1.0 0 2.0\r\n");
  Mat3 B{}, Binv{};
  std::ostringstream console;
  ASSERT_TRUE(READ_BASIS_FILE("BASIS.FVK", B, Binv, console));
  // The last row of the file is the vector c, so this fixes that the basis vectors are the rows of
  // B and not its columns.
  EXPECT_EQ(B[2][0], 1.0);
  EXPECT_LT(MaxDifference(la::MatMul(B, Binv), la::Identity<3>()), 1e-15);
  EXPECT_EQ(console.str(), "");
}

TEST_F(UtilityFiles, BasisFileFailures) {
  Mat3 B{}, Binv{};
  std::ostringstream console;
  EXPECT_FALSE(READ_BASIS_FILE("BASIS.FVK", B, Binv, console));
  EXPECT_EQ(console.str(), "PROBLEM 1000\nPROBLEM 1001\nPROBLEM 1002\nPROBLEM 1003\n");
  // The file now exists but its first vector has two numbers, so the message 1000 of the absent
  // file disappears and the later ones remain.
  test::WriteFile("BASIS.FVK", "Basis\r\n\r\n a\r\n 4.0 0\r\n");
  console.str("");
  EXPECT_FALSE(READ_BASIS_FILE("BASIS.FVK", B, Binv, console));
  EXPECT_EQ(console.str(), "PROBLEM 1001\nPROBLEM 1002\nPROBLEM 1003\n");
  // The third vector is the sum of the first two, so the file reads well but has no inverse. This
  // case throws after printing, where the unreadable files above return false.
  test::WriteFile("BASIS.FVK", "Basis\r\n\r\n a\r\n 1 0 0\r\n b\r\n 0 1 0\r\n c\r\n 1 1 0\r\n");
  console.str("");
  EXPECT_THROW(READ_BASIS_FILE("BASIS.FVK", B, Binv, console), ConverterError);
  EXPECT_EQ(console.str(), "Determinant in SUBROUTINE INVMAT = 0.\nVectors of the crystal basis are coplanar.\n");
}

}  // namespace
}  // namespace mirvo::converter
