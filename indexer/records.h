// Record fields of the indexing program's console, log and result files (Fortran-style edit
// descriptors nX, Iw, Fw.d, ESw.d, ENw.d, Aw, L1), taken from the shared record I/O in common/.
//
// A free record is one blank followed by its items; Free() builds it from texts already formatted.
#pragma once

#include <cstdint>
#include <string>

namespace tessal::rec {

std::string X(int n);
std::string I(int w, std::int64_t v);
std::string F(int w, int d, double v);
std::string ES(int w, int d, double v);
std::string EN(int w, int d, double v);
std::string L1(bool v);
std::string A(int w, const std::string& text);
// Free-format (list-directed) items: integers without padding, reals in shortest round-trip form.
std::string Int(std::int64_t v);
std::string Real(double v);

inline std::string Free(const std::string& text) { return " " + text; }

}  // namespace tessal::rec
