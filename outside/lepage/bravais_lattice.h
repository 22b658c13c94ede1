// Bravais lattice of a primitive cell within a metric tolerance, and its conventional cell
// (the lattice-symmetry search of our LePage stand-in).
//
// The tolerance METR is Le Page's: the largest angle, in degrees, between a twofold axis as a
// direct-lattice row [uvw] and as a reciprocal-lattice row (hkl), the two being parallel for an
// exact twofold. The result is the group of highest symmetry whose every twofold lies within
// METR, of two as high the one with the smaller misfit. The type is a property of the lattice,
// not of the rows that give it, so the search never looks at the given rows: the cell is reduced
// first (cell_reduction.h), its twofolds within METR are listed from the reduced cell as Le Page
// does (rows and planes of indices up to 2, which hold every twofold of a reduced cell; Le Page,
// J. Appl. Cryst. 15 (1982) 255), the groups they generate are formed, and spglib names the
// Bravais type and the conventional cell of the exact lattice of the highest group (the metric
// averaged over it; Grosse-Kunstleve, Sauter & Adams, Acta Cryst. A60 (2004) 1 search the same
// way). Only the transformation is taken back to the given rows at the end: T = T_reduced N, N the
// reduction. The twofolds of a reduced cell are bounded in number (1065 pairs of indices up to 2
// when every pair lies within METR, at METR 90), and so are their groups, so the search ends within
// a fraction of a second whatever the cell and METR.
//
// Conventions: cells are (a, b, c in angstrom, alpha, beta, gamma in degrees); a basis has the
// vectors as rows, built from a cell by ParamToAbas (a along x, b in the xy plane). T is an
// integer matrix whose rows are the conventional vectors in terms of the input vectors
// (conventional basis = T · input basis); det T is the number of lattice points of the
// conventional cell (1 P, 2 A/B/C/I, 3 R in hexagonal axes, 4 F), and T keeps the basis
// right-handed. Settings follow the International Tables: the unique axis c (tetragonal,
// hexagonal, rhombohedral in hexagonal axes, obverse), the unique axis b with beta >= 90 and C
// centring (monoclinic), C centring (orthorhombic base-centred), a Niggli-reduced cell
// (triclinic). The conventional cell is idealised: the metric of the input cell averaged over the
// group found, taken to the conventional basis (so a cubic cell has a = b = c and right angles).
#pragma once

#include "common/linalg_functions.h"

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo::lepage {

using Cell = std::array<double, 6>;

enum class BravaisType { aP, mP, mC, oP, oC, oF, oI, tP, tI, hR, hP, cP, cF, cI };

// "aP", "mC", ... and the centring's lattice points per conventional cell.
std::string BravaisSymbol(BravaisType Type);
int CentringMultiplicity(BravaisType Type);

struct BravaisResult {
  BravaisType Type = BravaisType::aP;
  la::Mat3 T{};              // integer-valued
  Cell Conventional{};       // of T · input basis, idealised
  double LargestMisfit = 0;  // degrees: the worst twofold of the group (0 for aP)
};

class LatticeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The cells and tolerances taken. No crystal has a lattice row shorter than its shortest bond
// (0.74 Å) or, virus crystals aside, a cell edge beyond a few hundred Å; the limits leave a wide
// margin around both, and keep the squares of the lengths, the volume and every field of the
// listing within their range (1e308 gives infinities and 1e-320 a zero volume). An angle of a cell
// lies strictly between 0° and 180°; −1° has the cosine of 1° and would make a cell of another
// lattice. The limit on the edges holds for every row of the lattice: a nearly flat cell has
// rows far shorter than its edges. METR is the angle between two lines, at most 90°. The job's
// cell line gives its angles to 0.0001°, and their rounding alone turns the twofolds of an exact
// cell by up to about that much: at METR 0.0001 an exact cubic cell would come out triclinic
// after seconds of spglib's retries, below 1e-12° its tolerances would reach the rounding of its
// arithmetic, and a METR of 5e-324 would keep the search from ending.
inline constexpr double kShortestCellEdge = 0.1;  // Å
inline constexpr double kLongestCellEdge = 1000;  // Å
inline constexpr double kSmallestMetr = 0.001;    // degrees
inline constexpr double kLargestMetr = 90;        // degrees
// The listing gives each element of T in five characters, which the main program reads as they
// stand: an element beyond ±9999 would be written as asterisks and read as nothing. A cell given in
// a setting that far from its reduced one (rows of 0.1 Å beside rows of 1000 Å at 0.006° to them)
// is refused.
inline constexpr double kLargestTransformElement = 9999;
// spglib names the exact lattice of the groups from the highest down and passes over a group whose
// exact lattice has more symmetry than the group itself (a metric within a millionth of a higher
// symmetry whose other twofolds lie beyond METR). None of thousands of random and near-special
// cells at METR 0.001 to 90 met one, but a spglib call takes up to 20 ms (on a cubic lattice), and
// the 5420 groups of METR 90 would take seconds. Past this many
// the job is refused, so that the search stays within half a second.
inline constexpr int kMostNamedGroups = 16;
// Two groups of twofolds of one order whose largest misfits differ by less than this are a tie
// (degrees). The job gives a cell's angles to 0.0001 degree; in an oblique setting (rows some ten
// times longer than the reduced ones) that rounding turns the reduced cell's twofolds by up to a
// few thousandths of a degree (0.0017 on a cubic-looking cell at METR 45), so closer misfits tell
// nothing of the lattice. Of a tie the search takes the type that comes first in BravaisType, and
// of that type the group whose exact lattice's volume lies nearest to the cell's own. Two groups
// of one order and of two types so close to each other lie far from either type: only METR of
// tens of degrees reaches them.
inline constexpr double kMisfitTie = 0.01;

// Why the cell or the tolerance cannot be taken, one sentence; empty when it can.
std::string CellRefusal(const Cell& Input);
std::string MetrRefusal(double Metr);

// The largest twofold misfit (degrees) of the lattice of Basis (rows) under the symmetry
// operations Rotations, given as integer matrices acting on the basis's fractional coordinates
// (x' = W x); operations other than proper twofolds are passed over.
double LargestTwofoldMisfit(const la::Mat3& Basis, const std::vector<la::Mat3>& Rotations);

// The Bravais lattice of the cell within Metr degrees. Throws LatticeError (with the sentence of
// CellRefusal or MetrRefusal) for a cell or a tolerance outside the limits above.
BravaisResult FindBravaisLattice(const Cell& Input, double Metr);

}  // namespace mirvo::lepage
