// The exchange files of line indexing through the orientation-search chain: the main program's
// writers of "BASIS.FVK", "symmetry.dat" and "Falvon2.fv2", and its readers of "symmetry.prp",
// "reflects.fvk" and "Falvon2_fv2.res".
//
// Writers put one statement per line, each ended by CR LF. Reals go through DblToSciText
// ("BASIS.FVK") or SngToSciText of their single-precision value ("Falvon2.fv2"); an integer is
// written as a blank (or "-"), its digits and one blank (" 12 "); several numbers on one line are
// separated by blanks. Readers walk the files with the main program's item rule (ReadTextItem):
// a text item runs to a comma or the line end, and every empty line is one item, so the item
// counts below are exact.
//
// Matrices are row-major (row i, column j); a lattice basis has a, b, c as rows (Å); symmetry
// operations are rotations of the crystal frame (the Cartesian frame of the basis). Cone axes are
// unit vectors in the fitting frame of the marked lines (workspace/cone_fit.h).
#pragma once

#include "common/exchange_files.h"
#include "core/crystal_math.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::workflow {

// The code line of "symmetry.dat" for a Laue group of the Settings list (1 … 11; any other value
// is −1, "   1  1").
std::string LaueGroupCodeLine(int LaueGroup);

// "BASIS.FVK": "#Lattice (basis) vectors:", " ", "First vector:", row 1, "Second vector:", row 2,
// "Third vector: ", row 3, "Precision:", (a11 + a22 + a33)/1000.
void WriteBasisFile(const std::filesystem::path& Path, const core::Mat3& LatticeBasis);
// "symmetry.dat": "   1" and the code line of the Laue group.
void WriteSymmetryDat(const std::filesystem::path& Path, int LaueGroup);

// What "Falvon2.fv2" is written from.
struct OrientationJobData {
  core::Mat3 LatticeBasis{};
  std::vector<core::Hkl> Families;       // as read from "reflects.fvk"
  std::vector<core::Mat3> Operations;    // as read from "symmetry.prp"
  int IndexingStrategy = 0;              // 0 … 3 ("A" … "D"); written plus one
  float IndexingP1 = 3, IndexingP2 = 3;  // degrees; written within the Settings dialog's range
  std::vector<core::Vec3> Axes;          // unit cone axes, one per line that made one
};
// The job; each operation is written as the axis and the angle (degrees) of MatrixToAxisAngle.
// The line count written is the number of axes.
void WriteOrientationJob(const std::filesystem::path& Path, const OrientationJobData& Job);

// "reflects.fvk": two items skipped, the count N, one item skipped, N triples h k l.
std::vector<core::Hkl> ReadReflectsFile(const std::filesystem::path& Path);
// "symmetry.prp": two items skipped, three integers (the third the count n), then per operation
// one item skipped and nine reals (rows 1, 2, 3).
std::vector<core::Mat3> ReadSymmetryPrp(const std::filesystem::path& Path);

struct OrientationSearchResult {
  bool Found = false;        // false: the three angles are all −1 (within 0.0001)
  int Indexed = 0;           // the integer before the angles
  core::Vec3 EulerAngles{};  // Bunge φ1, Φ, φ2 in degrees, as read
};
// "Falvon2_fv2.res": eight items skipped, one integer and three reals. Refused as damaged
// (ChainFileError naming the line): a word or a number beyond a double where a number stands, a
// count that is no integer, an angle beyond one turn (|angle| > 360 degrees), an orientation
// found with fewer than one indexed line.
OrientationSearchResult ReadOrientationResult(const std::filesystem::path& Path);

// The largest magnitude of an Euler angle read, in degrees: one turn.
inline constexpr double kMaxEulerAngleDegrees = 360;

// Where the counts of "reflects.fvk" and "symmetry.prp" are refused (they size the job).
inline constexpr int kMaxReflectionFamilies = 999;
inline constexpr int kMaxSymmetryOperations = 24;

}  // namespace mirvo::workflow
