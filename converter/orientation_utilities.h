// Orientation utilities of the converter: symmetry and basis files, random orientations,
// quaternions, misorientation under crystal symmetry, the nearest rotation to a matrix, console
// output of a matrix and a bitmap writer. A conversion run uses none of them.
//
// Conventions: matrices are the shared la::Mat3 (element (i, j), 1-based, = M[i - 1][j - 1]);
// angles in radians unless said otherwise. Orientation matrices follow the Bunge convention and
// turn microscope-frame directions into crystal-frame ones, so a symmetry operation S gives the
// equivalent orientation S G. Quaternions are (q0, q1, q2, q3)
// with q0 the scalar part; the rotation of q is the active one, M(1,2) = 2 (q1 q2 - q0 q3).
// Where a routine of the same name exists in the solver's module (solver/orientation_math.h),
// this is the converter's variant and differs as its comment says.
#pragma once

#include "solver/orientation_math.h"

#include <array>
#include <filesystem>
#include <ostream>
#include <random>
#include <vector>

namespace mirvo::converter {

using solver::Mat3;
using solver::Vec3;
using Quaternion = std::array<double, 4>;

inline constexpr int kMaxSymmetryOperations = 24;

// The symmetry operations read from "symmetry.prp" (rotation matrices).
struct SymmetryOperations {
  int count = 0;
  std::array<Mat3, kMaxSymmetryOperations> op{};
};

// v = C (h, k, l).
void MAT_TIMES_IVEC(const Mat3& C, const std::array<int, 3>& hkl, Vec3& v);

// A random orientation, uniform over rotations: phi1 = 2 pi r1, Phi = acos(2 r2 - 1),
// phi2 = 2 pi r3 with r uniform in [0, 1). With print given, first writes the free record
// "Euler Angles : " and the angles in degrees there.
void RANDOM_ORIENTATION(std::mt19937_64& random, Mat3& G, std::ostream* print = nullptr);

// Converter variant: the zero tests near 180 degrees use 1e-6 for q0 and 1e-23 for the
// off-diagonal elements, and the signs of the vector part come from the largest off-diagonal
// element (see the .cpp); for every rotation QUATERNION_TO_MATRIX(q) gives M back.
void MATRIX_TO_QUATERNION(const Mat3& M, Quaternion& q);
// angle = 2 acos(q0) of the quaternion of M, axis = -(q1, q2, q3) normalised (the axis of the
// frame rotation). Returns 1, with axis (0, 0, 1), when the axis cannot be normalised; else 0.
int MATRIX_TO_AXIS_ANGLE(const Mat3& M, double& angle, Vec3& axis);

// Orders the components by magnitude, |w1| <= |w2| <= |w3|, then makes w3 and w2 non-negative
// by changing two signs at a time; with sw 1 also w1 (a reflection).
void REDUCE_TO_SECTOR(const Vec3& v, int sw, Vec3& w);

// sqrt of the sum of the squares of the n x n elements of A.
double MATRIX_NORM(int n, const double* A);

// Console: an empty record, the rows as 2X,3F7.3, an empty record, then 4X,F7.3 of the determinant.
void PRINT_MATRIX(const Mat3& M, std::ostream& console);

// Reads the symmetry file: two records skipped, three integers (the third the count n), then per
// operation one record skipped and three records of three reals (rows 1 to 3). A count outside
// 0..24 is refused. On failure ops.count is 0, the console gets "Cannot open symmetry.prp",
// "Cannot read symmetry.prp", "Cannot close symmetry.prp" from the failed stage on (plus one
// record saying what was wrong: for a file refused unread, not a regular file or longer than
// kSymmetryPrpMaxBytes, which of them), and false is returned.
bool READ_SYMMETRY(const std::filesystem::path& file, SymmetryOperations& ops, std::ostream& console);

// The equivalent S B of B nearest to A: the operation of ops with the largest trace(S (A B^T)^T)
// (capped at 3; the first on ties). out = S B, angle = acos((t - 1) / 2). No operations: t = -1.
void MISORIENTATION(const Mat3& A, const Mat3& B, const SymmetryOperations& ops, Mat3& out, double& angle);
// As MISORIENTATION with operations on both sides: the pair (Si, Sj) with the largest
// trace(Si A B^T Sj^T), out = Si^T Sj B. With sw > 0 the exchanged pair (B, A) is tried as well;
// flag is -1 when it won (out is then built from A), else 1.
void DISORIENTATION(const Mat3& A, const Mat3& B, int sw, const SymmetryOperations& ops, Mat3& out, double& angle,
                    int& flag);

// Converter variant: the matrix of q as it stands, not normalised first.
void QUATERNION_TO_MATRIX(const Quaternion& q, Mat3& M);
// Converter variant: always the eigenvector of the largest eigenvalue, turned into the rotation
// by the converter's QUATERNION_TO_MATRIX. M is the correlation matrix sum v u^T and becomes the
// rotation that turns the u onto the v; status is the eigen solver's (0 success; M unchanged else).
void NEAREST_ROTATION(Mat3& M, int& status);
// Converter variant of EISPACK TRED2 (see solver::TRED2): single-precision scale and sum
// accumulators, and a row whose scale is below 1e-28 counts as already reduced.
void TRED2(int NM, int N, const double* A, double* D, double* E, double* Z);

// Writes the 512 x 512 image (first index fastest, row 1 the bottom row of the picture) as a
// Windows bitmap of 8 bits (grey palette) or 24 bits per pixel, shifted so that its minimum is 0
// and scaled so that its maximum is 255, rounded to the nearest integer. A constant image (or one
// without a finite range) is written black. Throws ConverterError (code 28) when the file
// cannot be written; bits other than 8 and 24 are a programming error (std::invalid_argument).
inline constexpr int kBitmapSize = 512;
void WRITE_PATTERN_BMP(const std::vector<float>& image, int bits, const std::filesystem::path& file);

// Reads the basis file: two records skipped, then per basis vector one record skipped and three
// reals into row i of B; Binv = B^-1 with the tolerance 0.0001. On an I/O failure the console
// gets "PROBLEM 1000" (open), "PROBLEM 1001" (reading), "PROBLEM 1002" (closing) and
// "PROBLEM 1003" (writing the messages) from the failed stage on, and false is returned; a file
// refused unread (not a regular file, or longer than kBasisFileMaxBytes) is named with the
// reason in a record before them. A coplanar basis writes "Determinant in SUBROUTINE INVMAT = 0."
// and "Vectors of the crystal basis are coplanar." to the console and throws ConverterError
// (code 17): the program stops.
bool READ_BASIS_FILE(const std::filesystem::path& file, Mat3& B, Mat3& Binv, std::ostream& console);

}  // namespace mirvo::converter
