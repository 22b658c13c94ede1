// What the stand-ins of the orientation-search chain (Pendrax1, Brisolt_2, Falvon2, Selmorak)
// share: the layout of "symmetry.prp", the crystal basis of "BASIS.FVK", the converter's
// orientation utilities they build on, and writing a result file so that no reader ever sees half
// of it.
//
// Matrices here are mirvo::la::Mat3 (row-major, [i][j] = row i+1, column j+1). A lattice basis
// has the vectors a, b, c as rows (Å). A symmetry operation S is a proper rotation given in the
// Cartesian frame of that basis (the crystal frame): it turns the crystal-frame vector v into S·v,
// and S·G is an orientation equivalent to G (G takes microscope components to crystal ones).
//
// "symmetry.prp" (CR LF, no comma and no double quote anywhere, so that the main program's item
// rule and Fortran free-format reading see the same items):
//   line 1   a title
//   line 2   a description
//   line 3   three integers: the crystal-system code, the class code (those of "symmetry.dat")
//            and the operation count n (1 … 24)
//   then per operation one label line and three lines of three reals, rows 1, 2, 3 of S
// The converter's READ_SYMMETRY reads this layout, and so does the main program.
#pragma once

#include "common/exchange_files.h"
#include "common/linalg.h"

#include <filesystem>
#include <string>
#include <vector>

namespace mirvo::outside {

using la::Mat3;
using la::Vec3;

inline constexpr int kMaxSymmetryOperations = 24;

// Writes "symmetry.prp" (see above) at Path. Title and Description must hold no comma, no
// double quote and no line end (std::invalid_argument otherwise).
void WriteSymmetryFile(const std::filesystem::path& Path, const std::string& Title, const std::string& Description,
                       int SystemCode, int ClassCode, const std::vector<Mat3>& Operations);

// Reads the operations of "symmetry.prp" through the converter's READ_SYMMETRY. Throws
// ChainFileError (with the reader's console text) when the file is missing or damaged, or holds
// no operation.
std::vector<Mat3> ReadSymmetryFile(const std::filesystem::path& Path);

// The lattice basis of "BASIS.FVK" read through the converter's READ_BASIS_FILE, and the value
// after "Precision:" (the record after the third vector's numbers). Throws ChainFileError when the
// file is missing, damaged or cut (its last line without a line end), or the basis is coplanar.
struct BasisFile {
  Mat3 Basis{};          // rows a, b, c (Å)
  double Precision = 0;  // Å, as written; callers decide what a value of 0 or less means
};
BasisFile ReadBasisFile(const std::filesystem::path& Path);

// Writes Records, each followed by CR LF, to a temporary file beside Path and renames it to Path.
// Throws ChainFileError when that fails; Path is then left as it was.
void WriteRecordsAtomically(const std::filesystem::path& Path, const std::vector<std::string>& Records);

// The rotation nearest to M in the least-squares sense (Horn's quaternion eigen-problem, the
// solver's NEAREST_ROTATION in double precision throughout: the converter's variant accumulates
// its Householder reduction in single precision, which leaves rotations orthogonal to only about
// 1e-7). With M = Σ v·uᵀ it is the rotation R that best turns every u onto
// its v. Throws ChainFileError when the eigen solver fails.
Mat3 NearestRotation(const Mat3& M);

// The converter's MISORIENTATION: among the operations S, the one that brings S·B closest to A
// (the largest trace of S·B·Aᵀ, the first on ties); Out = S·B, Angle in radians. Without
// operations Out = B and Angle = the angle of A·Bᵀ.
void Misorientation(const Mat3& A, const Mat3& B, const std::vector<Mat3>& Operations, Mat3& Out, double& Angle);

}  // namespace mirvo::outside
