/*
 * Formats the unpadded record items; a blank count of zero or less gives no blanks.
 */
#include "indexer/records.h"

namespace tessal::rec {

std::string X(int n) { return std::string(n > 0 ? std::size_t(n) : 0, ' '); }
std::string L1(bool v) { return fio::FormatL(v); }
std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Real(double v) { return fio::FreeReal(v); }

}  // namespace tessal::rec
