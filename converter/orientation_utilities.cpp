/*
 * Converts orientations between Euler angles, matrices, quaternions and axis-angle form, searches
 * symmetry operations for the equivalent orientation with the smallest rotation, and handles the
 * related symmetry, basis and bitmap files. Axis and angle are derived through the quaternion, and
 * a matrix is brought to a rotation by finding a quaternion for it and expanding that again.
 * Symmetry operations must be loaded before the two misorientation searches can use them. Formulas
 * count from 1, with the scalar part of a quaternion at index 0.
 */
#include "converter/orientation_utilities.h"

#include "common/atomic_file.h"
#include "common/exchange_files.h"
#include "common/fortran_format.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "converter/line_conversion.h"
#include "solver/eispack_eigen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mirvo::converter {
namespace {

using la::kDegreesPerRadian;
using la::kTwoPi;

// Element (i, j), 1-based as in the formulas.
double& At(Mat3& M, int i, int j) { return M[i - 1][j - 1]; }
double At(const Mat3& M, int i, int j) { return M[i - 1][j - 1]; }

// Fortran SIGN(a, b): |a| with the sign of b, where b = 0 counts as positive.
double SignOf(double a, double b) { return b >= 0 ? std::fabs(a) : -std::fabs(a); }

double Trace(const Mat3& M) { return At(M, 1, 1) + At(M, 2, 2) + At(M, 3, 3); }

void WriteLine(std::ostream& console, const std::string& text) { console << text << '\n'; }

}  // namespace

void MAT_TIMES_IVEC(const Mat3& C, const std::array<int, 3>& hkl, Vec3& v) {
  v = la::MatVec(C, {static_cast<double>(hkl[0]), static_cast<double>(hkl[1]), static_cast<double>(hkl[2])});
}

void RANDOM_ORIENTATION(std::mt19937_64& random, Mat3& G, std::ostream* print) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  const double r1 = uniform(random);
  const double r2 = uniform(random);
  const double r3 = uniform(random);
  const double phi1 = kTwoPi * r1;
  // cos Phi, not Phi, is drawn uniformly between -1 and 1; a uniform Phi would crowd the
  // orientations near 0 and 180 degrees. r2 = 0.5 gives 90 degrees.
  const double Phi = solver::SAFE_ACOS(2 * r2 - 1);
  const double phi2 = kTwoPi * r3;
  if (print) {
    *print << fio::FreeRecord()
                  .Text("Euler Angles : ")
                  .Real(phi1 * kDegreesPerRadian)
                  .Real(Phi * kDegreesPerRadian)
                  .Real(phi2 * kDegreesPerRadian)
                  .str()
           << '\n';
  }
  solver::EULER_TO_MATRIX(phi1, Phi, phi2, G);
}

// Uses trace = 1 + 2 cos(angle), which makes q[0] = cos(angle / 2). Taking the non-negative root
// picks one of the two quaternions q and -q. max() absorbs a trace that rounding has pushed below
// -1.
void MATRIX_TO_QUATERNION(const Mat3& M, Quaternion& q) {
  q[0] = 0.5 * std::sqrt(std::max(0.0, 1 + Trace(M)));
  // Differences of opposite elements equal 4 q0 qi, so this branch needs q0 clear of zero. A
  // quarter turn with M21 = 1 and M12 = -1 has trace 1, q0 = 0.7071 and q3 = 2 / 2.8284 = 0.7071.
  if (q[0] > 1e-6) {
    q[1] = (At(M, 3, 2) - At(M, 2, 3)) / (4 * q[0]);
    q[2] = (At(M, 1, 3) - At(M, 3, 1)) / (4 * q[0]);
    q[3] = (At(M, 2, 1) - At(M, 1, 2)) / (4 * q[0]);
    return;
  }
  // Near 180 degrees the vector part comes from the diagonal; its signs from the products
  // 2 qi qj that the off-diagonal elements then hold.
  for (int i = 1; i <= 3; ++i) q[i] = std::sqrt(std::max(0.0, (1 + At(M, i, i)) / 2));
  const double m12 = At(M, 1, 2), m23 = At(M, 2, 3), m31 = At(M, 3, 1);
  if (std::fabs(m31) <= 1e-23 && std::fabs(m12) <= 1e-23 && std::fabs(m23) <= 1e-23) {
    for (int i = 1; i <= 3; ++i) q[i] = SignOf(q[i], At(M, i, i));
    return;
  }
  // The largest product involves the two largest components, so its sign is the most reliable. One
  // of them stays positive and sets the signs of the others: M12 = -0.96 with magnitudes 0.6, 0.8,
  // 0 gives q1 = 0.6, q2 = -0.8.
  if (std::fabs(m12) >= std::fabs(m23) && std::fabs(m12) >= std::fabs(m31)) {
    q[2] = SignOf(q[2], m12);
    q[3] = SignOf(q[3], m31);
  } else if (std::fabs(m23) >= std::fabs(m31)) {
    q[3] = SignOf(q[3], m23);
    q[1] = SignOf(q[1], m12);
  } else {
    q[1] = SignOf(q[1], m31);
    q[2] = SignOf(q[2], m23);
  }
}

// The axis is the negated vector part: M21 = 1, M12 = -1 gives 90 degrees and (0, 0, -1). Code
// that uses the pair must follow the same sense.
int MATRIX_TO_AXIS_ANGLE(const Mat3& M, double& angle, Vec3& axis) {
  Quaternion q{};
  MATRIX_TO_QUATERNION(M, q);
  angle = 2 * solver::SAFE_ACOS(q[0]);
  const double minus_vector[3] = {-q[1], -q[2], -q[3]};
  double length = 0;
  int status = 0;
  solver::NORMALIZE(minus_vector, 3, axis.data(), length, status);
  if (status != 0) {
    axis = {0, 0, 1};
    return 1;
  }
  return 0;
}

// Sorts the components by size, smallest first, then changes signs in pairs, so the sign of their
// product survives on w[0] unless sw is 1. (3, 1, -2) sorts to (1, -2, 3), becomes (-1, 2, 3), and
// with sw = 1 (1, 2, 3).
void REDUCE_TO_SECTOR(const Vec3& v, int sw, Vec3& w) {
  w = v;
  const auto order = [&](int a, int b) {
    if (std::fabs(w[a]) > std::fabs(w[b])) std::swap(w[a], w[b]);
  };
  order(0, 1);
  order(1, 2);
  order(0, 1);
  if (w[2] < 0) w[0] = -w[0], w[2] = -w[2];
  if (w[1] < 0) w[0] = -w[0], w[1] = -w[1];
  if (sw == 1 && w[0] < 0) w[0] = -w[0];
}

double MATRIX_NORM(int n, const double* A) {
  double sum = 0;
  for (int i = 0; i < n * n; ++i) sum += A[i] * A[i];
  return std::sqrt(sum);
}

void PRINT_MATRIX(const Mat3& M, std::ostream& console) {
  WriteLine(console, "");
  for (int i = 1; i <= 3; ++i)
    WriteLine(console, fio::Record().X(2).F(At(M, i, 1), 7, 3).F(At(M, i, 2), 7, 3).F(At(M, i, 3), 7, 3).str());
  WriteLine(console, "");
  WriteLine(console, fio::Record().X(4).F(solver::DET3(M), 7, 3).str());
}

bool READ_SYMMETRY(const std::filesystem::path& file, SymmetryOperations& ops, std::ostream& console) {
  ops.count = 0;
  const std::string name = kSymmetryPrp;
  // Reports the failed stage and the ones after it: a read error prints both Cannot read and
  // Cannot close, with the reason between them.
  const auto fail = [&](int stage, const std::string& why) {
    static const char* const kStages[] = {"Cannot open ", "Cannot read ", "Cannot close "};
    for (int s = stage; s < 3; ++s) {
      WriteLine(console, std::string(kStages[s]) + name);
      if (s == stage && !why.empty()) WriteLine(console, " " + why);
    }
    ops.count = 0;
    return false;
  };
  try {
    fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile(file, kSymmetryPrpMaxBytes);
    try {
      reader.Skip(2);
      int first = 0, second = 0, count = 0;
      reader.Read(first, second, count);
      if (count < 0 || count > kMaxSymmetryOperations)
        return fail(1, "The file holds " + std::to_string(count) + " operations; at most " +
                           std::to_string(kMaxSymmetryOperations) + " are allowed.");
      // Filled apart and copied only when complete, so a file that breaks off leaves no partial
      // set in ops.
      SymmetryOperations read;
      for (int k = 0; k < count; ++k) {
        reader.Skip(1);
        for (int i = 1; i <= 3; ++i) reader.Read(At(read.op[k], i, 1), At(read.op[k], i, 2), At(read.op[k], i, 3));
      }
      read.count = count;
      ops = read;
      return true;
    } catch (const fio::FortranIoError& e) {
      return fail(1, e.what());
    }
  } catch (const fio::FortranIoError& e) {
    return fail(0, e.kind() == fio::FortranIoError::Kind::Refused ? e.what() : "");
  }
}

namespace {

// trace(X Y^T) = sum of the products of corresponding elements, summed column after column: the
// order decides near-ties between symmetry operations, and so which equivalent orientation
// MISORIENTATION and DISORIENTATION give.
double TraceTimesTransposed(const Mat3& X, const Mat3& Y) {
  double t = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) t += X[i][j] * Y[i][j];
  return t;
}

}  // namespace

// Replacing B by S B makes the rotation between the two P S^T, so the largest trace marks the
// smallest angle: trace 3 means 0 degrees, trace 1 means 90. Without operations out is B and the
// starting value -1 gives 180 degrees.
void MISORIENTATION(const Mat3& A, const Mat3& B, const SymmetryOperations& ops, Mat3& out, double& angle) {
  const Mat3 P = la::MatMul(A, la::Transposed(B));
  double best = -1;
  int chosen = -1;
  for (int k = 0; k < ops.count; ++k) {
    const double t = std::min(3.0, TraceTimesTransposed(ops.op[k], P));  // trace(S P^T)
    if (t > best) best = t, chosen = k;
  }
  out = chosen >= 0 ? la::MatMul(ops.op[chosen], B) : B;
  angle = solver::SAFE_ACOS((best - 1) / 2);
}

// Tries all pairs of operations: 24 of them cost 576 traces, or 1152 when sw > 0. out is written
// only after the searches, so it may be the same object as A or B.
void DISORIENTATION(const Mat3& A, const Mat3& B, int sw, const SymmetryOperations& ops, Mat3& out, double& angle,
                    int& flag) {
  double best = -1;
  Mat3 best_out = B;
  flag = 1;
  const auto search = [&](const Mat3& first, const Mat3& second, int order) {
    const Mat3 P = la::MatMul(first, la::Transposed(second));
    for (int i = 0; i < ops.count; ++i) {
      const Mat3 SiP = la::MatMul(ops.op[i], P);
      for (int j = 0; j < ops.count; ++j) {
        const double t = std::min(3.0, TraceTimesTransposed(SiP, ops.op[j]));  // trace(Si P Sj^T)
        if (t > best) {
          best = t;
          // trace(Si P Sj^T) equals trace(first (Si^T Sj second)^T), so both operations can be
          // moved onto the second orientation while the first stays as it is.
          best_out = la::MatMul(la::MatMul(la::Transposed(ops.op[i]), ops.op[j]), second);
          flag = order;
        }
      }
    }
  };
  search(A, B, 1);
  // With the roles exchanged, a win makes out an equivalent of A, marked by flag = -1. A tie keeps
  // the earlier result.
  if (sw > 0) search(B, A, -1);
  out = best_out;
  angle = solver::SAFE_ACOS((best - 1) / 2);
}

// Expects a unit quaternion; another length scales the matrix by its square. q and -q give the
// same matrix, since each term is a product of two components.
void QUATERNION_TO_MATRIX(const Quaternion& q, Mat3& M) {
  const double e = q[0] * q[0] - (q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (int i = 1; i <= 3; ++i) At(M, i, i) = e + 2 * q[i] * q[i];
  At(M, 1, 2) = 2 * (q[1] * q[2] - q[0] * q[3]);
  At(M, 2, 1) = 2 * (q[1] * q[2] + q[0] * q[3]);
  At(M, 1, 3) = 2 * (q[1] * q[3] + q[0] * q[2]);
  At(M, 3, 1) = 2 * (q[1] * q[3] - q[0] * q[2]);
  At(M, 2, 3) = 2 * (q[2] * q[3] - q[0] * q[1]);
  At(M, 3, 2) = 2 * (q[2] * q[3] + q[0] * q[1]);
}

// TRED2 must run first: TQL2 works on the tridiagonal form in D and E and the transformation in Z.
// When TQL2 fails, M keeps its old value.
void NEAREST_ROTATION(Mat3& M, int& status) {
  std::array<double, 16> K{}, Z{};
  std::array<double, 4> D{}, E{};
  solver::BUILD_QUATERNION_MATRIX(M, K);
  TRED2(4, 4, K.data(), D.data(), E.data(), Z.data());
  solver::TQL2(4, 4, D.data(), E.data(), Z.data(), status);
  if (status != 0) return;
  // TQL2 orders eigenvalues upwards, so column 4 belongs to the largest. Its arbitrary sign does
  // not matter to QUATERNION_TO_MATRIX.
  const Quaternion q{Z[solver::At4(1, 4)], Z[solver::At4(2, 4)], Z[solver::At4(3, 4)], Z[solver::At4(4, 4)]};
  QUATERNION_TO_MATRIX(q, M);
}

void TRED2(int NM, int N, const double* A, double* D, double* E, double* Z) {
  solver::TRED2_ACCUMULATED<float>(NM, N, A, D, E, Z, 1e-28f);
}

void WRITE_PATTERN_BMP(const std::vector<float>& image, int bits, const std::filesystem::path& file) {
  if (bits != 8 && bits != 24) throw std::invalid_argument("bitmap depth must be 8 or 24 bits");
  if (image.size() != static_cast<std::size_t>(kBitmapSize) * kBitmapSize)
    throw std::invalid_argument("the pattern image must hold 512 x 512 values");
  float low = image.front(), high = image.front();
  for (float v : image) low = std::min(low, v), high = std::max(high, v);
  // Taken in double because the difference of two floats can overflow a float. A constant image
  // has range 0 and is written black, which avoids dividing by zero.
  const double range = static_cast<double>(high) - low;
  const bool black = !(range > 0) || !std::isfinite(range);

  const std::uint32_t pixels = kBitmapSize * kBitmapSize;
  const std::uint32_t image_size = bits == 8 ? pixels : 3 * pixels;
  // The pixels follow 14 + 40 header bytes and, for 8 bits, 256 palette entries of 4 bytes: 54 +
  // 1024 = 1078. Rows of 512 or 1536 bytes are multiples of 4 and need no padding.
  const std::uint32_t offset = bits == 8 ? 1078 : 54;
  std::string bytes;
  const auto u16 = [&](std::uint32_t v) {
    bytes.push_back(static_cast<char>(v & 0xff));
    bytes.push_back(static_cast<char>((v >> 8) & 0xff));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xffff);
    u16(v >> 16);
  };
  bytes += "BM";
  u32(offset + image_size);
  u16(0);
  u16(0);
  u32(offset);
  u32(40);
  u32(kBitmapSize);
  // A positive height means bottom-up rows in a BMP, so the first row of image appears at the
  // bottom.
  u32(kBitmapSize);
  u16(1);
  u16(static_cast<std::uint32_t>(bits));
  u32(0);
  u32(image_size);
  u32(bits == 8 ? 2808 : 0);
  u32(bits == 8 ? 2808 : 0);
  u32(bits == 8 ? 256 : 0);
  u32(bits == 8 ? 256 : 0);
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      for (int c = 0; c < 3; ++c) bytes.push_back(static_cast<char>(i));
      bytes.push_back('\0');
    }
  }
  for (float v : image) {
    double grey = black ? 0.0 : (static_cast<double>(v) - low) * 255.0 / range;
    if (!std::isfinite(grey)) grey = 0;
    // With values from 10 to 20, 15 gives 127.5 and is stored as 128. Clamping first keeps the
    // cast within a byte.
    const char value = static_cast<char>(static_cast<unsigned char>(fio::RoundHalfAway(std::clamp(grey, 0.0, 255.0))));
    for (int c = 0; c < (bits == 8 ? 1 : 3); ++c) bytes.push_back(value);
  }
  try {
    WriteFileAtomically(file, bytes);
  } catch (const std::system_error&) {
    throw ConverterError(28, "Cannot write " + file.string() + ".");
  }
}

bool READ_BASIS_FILE(const std::filesystem::path& file, Mat3& B, Mat3& Binv, std::ostream& console) {
  const auto fail = [&](int stage) {
    for (int s = stage; s < 4; ++s) WriteLine(console, "PROBLEM " + std::to_string(1000 + s));
    return false;
  };
  Mat3 read{};
  try {
    fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile(file, kBasisFileMaxBytes);
    try {
      reader.Skip(2);
      for (int i = 1; i <= 3; ++i) {
        reader.Skip(1);
        reader.Read(At(read, i, 1), At(read, i, 2), At(read, i, 3));
      }
    } catch (const fio::FortranIoError&) {
      return fail(1);
    }
  } catch (const fio::FortranIoError& e) {
    // A file refused unread says why before the stages' problems.
    if (e.kind() == fio::FortranIoError::Kind::Refused) WriteLine(console, std::string(" ") + e.what());
    return fail(0);
  }
  // A read error leaves B untouched, but coplanar vectors are found only after this assignment, so
  // B then already holds the new basis when the exception is thrown.
  B = read;
  int status = 0;
  solver::INVMAT(B, Binv, 0.0001, status);
  if (status != 0) {
    WriteLine(console, "Determinant in SUBROUTINE INVMAT = 0.");
    WriteLine(console, "Vectors of the crystal basis are coplanar.");
    throw ConverterError(17, "Vectors of the crystal basis are coplanar.");
  }
  return true;
}

}  // namespace mirvo::converter
