// The exchange files of ab-initio indexing: the converter's inputs "BAS-DAT.FVK" and
// "Kossel.lns", what is read of the indexing program's "LePage.inp" and "RLV_idx.res" and of the
// lattice-symmetry program's "LePage.lis", the LePage job, and the arithmetic that turns the
// chosen solution into a lattice basis and an orientation.
//
// Every reader walks its file with the main program's item rule (common/text_item_reader.h):
// items end at a comma or a line end, leading blanks are skipped, an empty line is one item.
// Columns inside an item are counted from the item's first character (1-based in the comments,
// as the layouts are given). Numbers taken from columns go through ValDot.
//
// Frames: the indexing program's direct basis D (rows) is in the frame of the converter's
// vectors, the cone fit's frame; a cell (a, b, c, alpha, beta, gamma; angstrom and degrees)
// becomes a basis by ParamToAbas. Euler angles are Bunge, degrees, of G = EulerToMatrix, which
// takes microscope components to crystal components.
#pragma once

#include "common/text_item_reader.h"
#include "core/crystal_math.h"
#include "core/lattice_calculator.h"
#include "workspace/cone_fit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo::workflow {

// "BAS-DAT.FVK": DblToSciText(CL) + "     0.0"; DblToSciText(lambda);
// DblToSciText(sqrt(W^2 + H^2) PixelSize / 2) + "    0. 0. 0. 0. "; "    3.0" (CR LF).
std::string BasDatFvkText(double CameraLength, double Wavelength, double PixelSize,
                          const std::array<std::int32_t, 2>& PatternSize);

// "Kossel.lns": "  " and the line count as " n "; per line "     " and its point count; per point
// nine blanks, x, one blank, y (DblToSciText), measured from the pattern centre:
// x = (Xc - W/2) PixelSize - PC1, y = (Yc - H/2) PixelSize - PC2.
std::string KosselLnsText(std::span<const std::vector<CanvasPoint>> Lines, double PixelSize,
                          const std::array<std::int32_t, 2>& PatternSize, const std::array<double, 2>& PatternCenter);

// The candidate window's captions from "LePage.inp": up to ten blocks counted as long as the
// next item is "NOSCREEN" (then four more items belong to the block); each caption is the
// block's third item (its cell line) + eight blanks + its fifth, both trimmed to their text (a
// line followed by a megabyte of blanks would make a window millions of pixels wide). A file
// ending early ends the count.
std::vector<std::string> CandidateCaptions(const TextItemReader& Job);

// The cell line of block ChosenBasis (1-based) of "LePage.inp": three items per block and two
// more for each block before it, the last item read, trimmed to its text. Nothing when the file
// ends first.
std::optional<std::string> ChosenCellLine(TextItemReader Job, int ChosenBasis);

// The six numbers of a cell line item ("CELL" ...) in the columns where the indexing program
// writes them: 7-18, 19-30, 31-42 and 46-55, 56-65, 66-75.
core::LatticeParameters CellOfCellLine(const std::string& Item);

// The LePage job for one cell line: "  NOSCREEN", "  METR      0.3", "  " + line, "  CALC",
// "  QUIT" (CR LF).
std::string LePageJobText(const std::string& CellLine);

inline constexpr char kDirectBasisKey[] = "Direct basis vectors (in rows) = inverse of UB matrix;";
inline constexpr char kTransformationKey[] = "=== TRANSFORMATION MATRIX: INPUT (A";
inline constexpr char kCellTableKey[] = "LAT0 LATT   A       B       C       ALFA    BET     GAM       VOL";

// What "LePage.lis" gives: the two cell items after the cell table's heading (the input cell
// and the conventional cell), the conventional cell from the 7-character fields at columns 21,
// 29, 37, 45, 53 and 61 of the second, and the transformation T (rows: the conventional vectors
// in the input vectors) from the three row items five items after the matrix heading, each
// number the trimmed 5-character field at columns 9, 14 and 19.
struct LePageListing {
  std::string InputCellItem;
  std::string ConventionalCellItem;
  core::LatticeParameters Conventional{};
  core::Mat3 T{};
};

// The two cell items as the "Cells" box reads them: after the first cell-table heading (at most
// 10000 items), the third and fourth items. Nothing when the heading or the items are missing.
std::optional<std::array<std::string, 2>> ReadCellItems(TextItemReader Listing);
// The conventional cell of a cell item (columns as above).
core::LatticeParameters CellOfConventionalItem(const std::string& Item);

// The whole listing as the solution reads it: T after the matrix heading, then, reading on, the
// cell items after the next cell-table heading. Nothing when a heading or an item is missing.
std::optional<LePageListing> ReadLePageListing(TextItemReader Listing);

// A result file of the indexing program that holds something other than its layout; what() is a
// sentence for the user that names the file and the line.
class IndexingFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rows 1 to 3 of the N-th direct basis (1-based) of "RLV_idx.res": the N-th item equal, when
// trimmed, to kDirectBasisKey (at most 100000 items), one item skipped, nine numbers, three on
// each row's line. Nothing when the file ends first. Throws IndexingFileError for a word (or a
// field of asterisks) where a number stands, a number beyond a double, or a row whose line does
// not hold its three numbers.
std::optional<core::Mat3> ReadDirectBasis(TextItemReader Results, int N);

struct IndexingSolution {
  core::Mat3 Lattice{};                 // ParamToAbas of the cell, rows a, b, c
  std::array<double, 3> EulerAngles{};  // degrees
};

// The solution of a direct basis D and the cell of the same lattice vectors: A = ParamToAbas
// (Cell) with its rounding noise (components below 1e-12 of their row) set to 0, R = D^-1 A, s = sign det R, G = s R^T, the Euler angles of G. A left-handed D gives the
// orientation of the right-handed -D. Refused, with the reason: a cell that is no lattice, a
// zero or singular D, or an R that is no rotation (D and the cell describe different lattices;
// the elements of R R^T must lie within 0.02 of the identity).
struct SolutionOrError {
  std::optional<IndexingSolution> Solution;
  std::string Error;
};
SolutionOrError SolutionFromBasis(const core::Mat3& D, const core::LatticeParameters& Cell);

// With LePage's transformation: D becomes T D (the conventional vectors in the frame of D) and
// the cell is the conventional one. T must be integral with a positive determinant.
SolutionOrError SolutionFromConventional(const core::Mat3& D, const core::Mat3& T,
                                         const core::LatticeParameters& Conventional);

}  // namespace mirvo::workflow
