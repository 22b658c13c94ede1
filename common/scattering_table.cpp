/*
 * Turns the bytes of one file into scattering records, or into a table without records that says
 * what is wrong. The whole file is read first, then scanned for control characters, and only then
 * walked item by item with a TextItemReader whose position carries over from header to records.
 * Failures of the file read and of the item reader arrive as exceptions and are turned into
 * results here. Each failure leaves through Problem(), which drops the records gathered so far.
 */
#include "common/scattering_table.h"

#include "common/text_item_reader.h"
#include "common/whole_file.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

namespace mirvo {

namespace fs = std::filesystem;

namespace {

constexpr int kNotFound = 53;
constexpr int kPastEnd = 62;

// Builds a fresh table, so Records is empty whatever was read before. What must be a predicate:
// "is missing" becomes the description "The table is missing."
ScatteringTable Problem(std::string What, int Number = 0) {
  ScatteringTable table;
  table.Problem = std::move(What);
  table.ErrorNumber = Number;
  table.Description = "The table " + table.Problem + ".";
  return table;
}

// The numbers of a coefficient item, separated by blanks or tabs, each with an optional "+";
// nothing when a word stands among them or a value is not finite (Why says which).
std::optional<std::vector<double>> Numbers(std::string_view Text, std::string& Why) {
  std::vector<double> values;
  const char* p = Text.data();
  const char* end = p + Text.size();
  while (p < end) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    // Trailing blanks end the list here; otherwise from_chars would see empty text and the item
    // would be refused.
    if (p == end) break;
    const char* start = p;
    if (*p == '+') ++p;
    double v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    // Runs to the end of the word, so "1.5x" is refused and quoted whole instead of being taken as
    // 1.5.
    const char* stop = next;
    while (stop < end && *stop != ' ' && *stop != '\t') ++stop;
    // from_chars also accepts "inf" and "nan", hence the test for finite values.
    if (ec != std::errc() || next != stop || !std::isfinite(v)) {
      Why = "'" + std::string(start, stop) + "' where a coefficient belongs";
      return std::nullopt;
    }
    values.push_back(v);
    p = next;
  }
  return values;
}

}  // namespace

ScatteringTable ReadScatteringTable(const fs::path& Path) {
  std::string bytes;
  try {
    bytes = ReadWholeFile(Path, kScatteringTableMaxBytes);
  } catch (const WholeFileError& e) {
    if (e.Why() == WholeFileError::Reason::Missing) return Problem("is missing", kNotFound);
    // The overload with an error code does not throw; a failed query simply counts as "not a
    // folder".
    std::error_code ignored;
    if (fs::is_directory(Path, ignored))
      return Problem("cannot be read (" + std::string(std::strerror(EISDIR)) + ")", kNotFound);
    return Problem(e.Problem(), kNotFound);
  }
  // Tested before the walk, which would otherwise report an end within the header with number 62.
  if (bytes.empty()) {
    ScatteringTable empty = Problem("is empty");
    empty.Description.clear();
    return empty;
  }
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F) return Problem("is not a text file");
  }

  ScatteringTable table;
  TextItemReader reader = TextItemReader::FromText(std::move(bytes), Path.filename().string());
  // Stays 0 while the header is skipped, which is how the handler below tells an end in the header
  // from an end in a record.
  int record = 0;
  try {
    reader.SkipItems(kScatteringTableHeaderItems);
    for (record = 1; record <= kScatteringTableEntries; ++record) {
      ScatteringRecord r;
      const std::string first = reader.ReadText();
      // The length test matters because substr throws when the start lies beyond the end of the
      // string.
      r.Name = first.size() > 3 ? first.substr(3) : std::string();
      reader.SkipItems(kScatteringRecordItems - 2);
      const std::string coefficients = reader.ReadText();
      const std::string where =
          "record " + std::to_string(record) + " (line " + std::to_string(reader.ItemLine()) + ")";
      std::string why;
      const std::optional<std::vector<double>> v = Numbers(coefficients, why);
      if (!v) return Problem("is short or damaged: " + where + " holds " + why);
      if (v->size() != kScatteringCoefficients)
        return Problem("is short or damaged: " + where + " holds " + std::to_string(v->size()) + " numbers, not the " +
                       std::to_string(kScatteringCoefficients) + " coefficients");
      // File order is a1 to a5 at 0 to 4, c at 5, b1 to b5 at 6 to 10.
      for (int i = 0; i < 5; ++i) {
        r.A[i] = (*v)[i];
        r.B[i] = (*v)[6 + i];
      }
      r.C = (*v)[5];
      table.Records.push_back(std::move(r));
    }
  } catch (const TextReadError& e) {
    if (e.IsEndOfFile()) {
      if (record == 0) return Problem("is short or damaged: it ends within its header", kPastEnd);
      return Problem("is short or damaged: it ends in record " + std::to_string(record) + " of its " +
                         std::to_string(kScatteringTableEntries),
                     kPastEnd);
    }
    return Problem(std::string("is short or damaged: ") + e.what(), e.Number());
  }
  // Whatever follows the last record is left unread.
  return table;
}

}  // namespace mirvo
