// The job file and the listing of our LePage stand-in: "LePage.inp" in, "LePage.lis" out.
//
// A job file holds one keyword record per line (case-insensitive, surrounding blanks ignored,
// empty lines skipped): "NOSCREEN" (no effect), "METR" and the tolerance in degrees (0.3 until
// one is given), "CELL" and a, b, c (angstrom), alpha, beta, gamma (degrees) with an optional
// centring letter that must be "P", "CALC" (finds the Bravais lattice of the cell read last) and
// "QUIT" (ends the file; what follows is not read). Each CALC gives one section of the listing.
//
// What the main program reads of a section (its item rule: items end at a comma or a line end,
// leading blanks skipped, an empty line is one item):
// - the item "=== TRANSFORMATION MATRIX: INPUT (A" (the start of the heading line, which goes on
//   after a comma), four more items of that line, one line of text, then three rows
//   "ROW i : " with T(i, 1..3) in 5 columns each at characters 9, 14 and 19;
// - further on, the item "LAT0 LATT   A       B       C       ALFA    BET     GAM       VOL",
//   two lines of text, the input cell and the conventional cell: a 20-character label, then
//   a, b, c, alpha, beta, gamma in 7-character fields from characters 21, 29, 37, 45, 53 and 61
//   (each with as many decimals as fit), and the volume.
// No other line holds a comma. Records end with CR LF.
#pragma once

#include "outside/lepage/bravais_lattice.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo::lepage {

inline constexpr double kDefaultMetr = 0.3;

struct LePageJob {
  double Metr = kDefaultMetr;
  Cell Input{};
};

class JobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The jobs of a job file's text, in the order of their CALC records. Throws JobError, naming
// the line, for an unknown keyword, a CELL or METR record without its numbers or with numbers
// outside the limits of bravais_lattice.h, a centring other than P, or a CALC before any CELL.
std::vector<LePageJob> ReadJobs(const std::string& Text);

struct LePageSection {
  LePageJob Job;
  BravaisResult Result;
};

// The listing of the sections, in order.
std::string ListingText(const std::vector<LePageSection>& Sections);

}  // namespace mirvo::lepage
