/*
 * Looks up saved data by pattern number: line data by direct index, records by linear search.
 */
#include "model/saved_patterns.h"

#include <stdexcept>

namespace mirvo {

std::vector<SavedLine>& SavedLineTable::Lines(int p) {
  if (p < 1 || p > kMaxSavedPatterns)
    throw std::out_of_range("Pattern number " + std::to_string(p) + " is outside 1 to 10.");
  return lines_[p - 1];
}

// The cast lets both overloads share one range check; the called one changes nothing itself.
const std::vector<SavedLine>& SavedLineTable::Lines(int p) const { return const_cast<SavedLineTable*>(this)->Lines(p); }

int FindSavedPatternByNumber(const std::vector<CurrentPattern>& SavedPatterns, int p) {
  for (size_t i = 0; i < SavedPatterns.size(); ++i)
    if (SavedPatterns[i].CpPatternNumber == p) return static_cast<int>(i);
  return -1;
}

}  // namespace mirvo
