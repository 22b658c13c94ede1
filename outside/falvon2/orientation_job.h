// The job and result files of our stand-in of the outside program Falvon2: reading "Falvon2.fv2"
// as the main program writes it, and writing "Falvon2_fv2.res".
//
// The job is read by its keys (each key a line of its own, compared without its blanks), and the
// values after a key in Fortran free format over as many lines as they need:
//   _LatticeBasis                          9 reals, rows a, b, c (Å)
//   _NumberOfFamiliesOfReflectingPlanes    N
//   _FamiliesOfReflectingPlanes            N triples h k l
//   _NumberOfSymmetryOperations            n
//   _SymmetryOperations                    n × (axis x, y, z, angle in degrees)
//   _IndexingStrategy                      1 … 4
//   _ParametersOfStrategy                  p1, p2 (degrees)
//   _NumberOfPatterns                      must be 1
//   _PatternData                           a label line, the line count L, L × (x, y, z)
// _PrintComputationTime is read when present (0 or 1) and otherwise 0. The last line must end
// with a line end, as every line the main program writes does; a job without one was cut.
// A symmetry operation (axis n, angle w) stands for the frame rotation R(n, w)ᵀ (the form in which
// the main program's MatrixToAxisAngle gives them; as a set the group is the same either way).
// Cone axes are unit vectors in the detector frame of the pattern (a sign is not significant),
// taken within kAxisLengthTolerance of length 1 and normalised. Refused, besides values that
// cannot be read: a file larger than kMaxJobBytes, tolerances outside kSmallestTolerance …
// kLargestTolerance, more than kMaxFamilies families or kMaxLines axes, lattice vectors whose volume is zero or beyond the range of doubles, a family whose
// reciprocal-lattice vector is not finite, and axes that are no unit vectors.
//
// "Falvon2_fv2.res" (CR LF, no comma): eight text lines, then one line with the number of indexed
// lines and the Bunge angles φ1, Φ, φ2 in degrees; "0 -1 -1 -1" when no orientation was found.
// The main program skips eight items and reads the integer and the three reals.
#pragma once

#include "common/linalg.h"
#include "core/crystal_math.h"

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo::outside {

// A job that cannot be read; what() says which key or value.
class OrientationJobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tolerances p1 and p2 (degrees) the search can honour. The cone axes of a job carry single-
// precision digits (a direction to about 1e-7 rad, 6e-6°), and the search compares cosines of
// angles, which in double precision no longer differ from 1 below about 1e-6°; a smaller tolerance
// asks for more than the axes hold, and its direction grid would need more cells than an int
// counts. The main program writes 0.1 … 10.
inline constexpr double kSmallestTolerance = 1e-4;
inline constexpr double kLargestTolerance = 90;

// The most cone axes of a job: every orientation the search tries turns the axes one by one until
// it falls behind the best, so that 1000 random axes against the 40 families of a cubic crystal
// already take most of the search's bound of work (kSearchWork, orientation_search.h); with more,
// even the first line pairs need more than that. The main program writes at most 32.
inline constexpr int kMaxLines = 1000;

// The most families of a job, as many as the main program writes (Brisolt_2 writes at most 40).
// Each family brings up to 48 reflection directions (24 rotations, each with its Friedel mate),
// and every line pair compares every direction with every family: 999 families of a cubic
// crystal take a fortieth of the search's bound of work for one line pair, before a single
// orientation is tried.
inline constexpr int kMaxFamilies = 999;

// The largest job file, 1 MB: a job of kMaxFamilies families and kMaxLines axes written with 17
// digits a number takes a tenth of it (the main program's, of at most 32 lines, about 20 KB). Its
// lines are held in memory as they are read, which a file of millions of empty lines would make
// larger than the search.
inline constexpr std::size_t kMaxJobBytes = 1 << 20;

// How far the length of a cone axis may be from 1. The main program writes unit vectors with eight
// significant digits (lengths within 1e-7 of 1); an axis further off is no direction it wrote (a
// damaged or hand-made line, such as "1e308 1e308 1e308", whose sum of squares overflows: divided
// by the root of that sum, it would become the zero vector).
inline constexpr double kAxisLengthTolerance = 1e-3;

struct OrientationJob {
  la::Mat3 LatticeBasis{};           // rows a, b, c (Å)
  std::vector<core::Hkl> Families;   // one representative per family
  std::vector<la::Mat3> Operations;  // proper rotations, crystal frame
  int Strategy = 1;                  // 1 … 4
  double P1 = 3;                     // degrees: tolerance of the angle between two axes
  double P2 = 3;                     // degrees: tolerance of the deviation of one axis
  bool PrintComputationTime = false;
  std::vector<la::Vec3> Axes;  // unit cone axes, detector frame
};

OrientationJob ParseOrientationJob(std::string_view Text, const std::string& Name = "Falvon2.fv2");
OrientationJob ReadOrientationJob(const std::filesystem::path& Path);

struct OrientationResult {
  bool Found = false;
  la::Mat3 G = la::Identity<3>();     // microscope (detector) frame → crystal frame, when Found
  la::Vec3 EulerDegrees{-1, -1, -1};  // Bunge φ1, Φ, φ2 of G in degrees; −1 −1 −1 when not Found
  int LineCount = 0;                  // lines of the job
  int Indexed = 0;                    // lines whose axis lies within p2 of a reflection direction
  double MeanDeviation = 0;           // degrees, over the indexed lines
  double Seconds = 0;                 // computation time
  double Work = 0;                    // the work the search did, in the units of kSearchWork
};

// Writes "Falvon2_fv2.res" (see the header) at Path, replacing it as a whole.
void WriteOrientationResult(const std::filesystem::path& Path, const OrientationResult& Result,
                            const std::string& JobName);

}  // namespace mirvo::outside
