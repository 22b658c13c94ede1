// The scattering-factor table "f0_WaasKirf.dat" of the program folder: its layout and the one
// reader that the start-up check, the element/ion list of the Settings dialog and the
// reflection-list library all read it with.
//
// Layout, as read item by item with ReadTextItem (common/text_item_reader.h): 89 header items,
// then 211 records of four items. A record's first item names the element or ion ("#S  29  Cu";
// the element/ion list shows it from its fourth character on), the next two are passed over, and
// the fourth holds the eleven Waasmaier–Kirfel coefficients a1 … a5, c, b1 … b5, separated by
// blanks, of f0(s) = c + Σ a_i·exp(−b_i·s²) with s = sin θ/λ in 1/Å (D. Waasmaier and A. Kirfel,
// Acta Cryst. A51 (1995) 416–431). Records are numbered 1 … 211 in file order; the unit cell's
// ElementNumbers are these numbers.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mirvo {

inline constexpr int kScatteringTableHeaderItems = 89;
inline constexpr int kScatteringTableEntries = 211;
inline constexpr int kScatteringRecordItems = 4;
inline constexpr int kScatteringCoefficients = 11;
// The longest table read: its 89 + 211 x 4 = 933 items are lines, and the longest of them, a
// coefficient line of eleven numbers, takes about 200 bytes; 933 lines of 1 KiB each give
// 955,392 bytes, about 25 times the table the build writes (39,596 bytes).
inline constexpr std::uint64_t kScatteringTableMaxBytes = 1 << 20;

struct ScatteringRecord {
  std::string Name;  // the first item from its fourth character on (empty when it is shorter)
  std::array<double, 5> A{};
  double C = 0;
  std::array<double, 5> B{};
};

// What reading the table gave: every record, or what is wrong with the file.
struct ScatteringTable {
  std::vector<ScatteringRecord> Records;  // all kScatteringTableEntries of them, or none
  // Empty when the file reads as the table; otherwise a phrase that follows the table's name:
  // "is missing", "cannot be read (…)", "is a named pipe (FIFO), not a regular file" (and the
  // other refusals of common/whole_file.h), "is empty", "is not a text file", or "is short or
  // damaged: " and what is wrong where ("record 12 (line 137) holds 10 numbers, not the 11
  // coefficients").
  std::string Problem;
  // The problem as the element list's message gives it ("Error " + number + " reading file
  // ..." and a description): the run-time error number, 53 for a file that is missing or cannot
  // be read, 62 for one that ends early, 0 otherwise; and the description, a sentence, empty for
  // an empty file (no system error lies behind it).
  int ErrorNumber = 0;
  std::string Description;
  bool Read() const { return Problem.empty(); }
};

// Reads the table at Path. Never throws for what the file holds.
ScatteringTable ReadScatteringTable(const std::filesystem::path& Path);

}  // namespace mirvo
