#include "indexer/records.h"

#include "common/fortran_format.h"

namespace tessal::rec {

using namespace mirvo::fio;

std::string X(int n) { return std::string(n > 0 ? std::size_t(n) : 0, ' '); }
std::string I(int w, std::int64_t v) { return FormatI(v, w); }
std::string F(int w, int d, double v) { return FormatF(v, w, d); }
std::string ES(int w, int d, double v) { return FormatES(v, w, d); }
std::string EN(int w, int d, double v) { return FormatEN(v, w, d); }
std::string L1(bool v) { return FormatL(v); }
std::string A(int w, const std::string& text) { return FormatA(text, w); }
std::string Int(std::int64_t v) { return std::to_string(v); }
std::string Real(double v) { return FreeReal(v); }

}  // namespace tessal::rec
