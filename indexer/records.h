// Record pieces of the indexing program's console, log and result files that have no field
// width: blanks, L1, the free-format items and the free record. Fixed-width fields (Iw, Fw.d,
// ESw.d, ENw.d, Aw) are the shared ones of common/fortran_format.h, value first as everywhere:
// fio::FormatI(value, w), fio::FormatF(value, w, d).
//
// A free record is one blank followed by its items; Free() builds it from texts already formatted.
#pragma once

#include <cstdint>
#include <string>

#include "common/fortran_format.h"

namespace tessal {

namespace fio = mirvo::fio;

namespace rec {

std::string X(int n);
std::string L1(bool v);
// Free-format (list-directed) items: integers without padding, reals in shortest round-trip form.
std::string Int(std::int64_t v);
std::string Real(double v);

inline std::string Free(const std::string& text) { return " " + text; }

}  // namespace rec

}  // namespace tessal
