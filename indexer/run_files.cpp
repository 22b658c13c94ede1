/*
 * Builds the output file names of a run by trimming the input name, cutting its last four
 * characters and appending a suffix; the LePage name is fixed.
 */
#include "indexer/run_files.h"

#include "common/exchange_files.h"

namespace tessal {

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// For example "dir/ab.idx" gives "dir/ab"; a trimmed name of four characters or fewer gives an
// empty stem.
std::string Stem(const std::string& name) {
  const std::string s = Trimmed(name);
  return s.size() > 4 ? s.substr(0, s.size() - 4) : std::string();
}

std::string ResultsFileName(const std::string& name) { return Stem(name) + "_idx.res"; }
std::string LogFileName(const std::string& name) { return Stem(name) + "_idx.log"; }
std::string PeriodogramFileName(const std::string& name) { return Stem(name) + "_periodogram.res"; }
std::string LePageFileName() { return mirvo::kLePageInp; }

}  // namespace tessal
