// libFuzzer target: the converter's two readers, of the geometry file "BAS-DAT.FVK" and of the
// line file "Kossel.lns", on arbitrary text. The text up to the first NUL byte is the geometry
// file and the rest the line file; text without a NUL byte is read as either file, and the line
// file is then read with the geometry of a real pattern. Every input must end in a normal return,
// a ConverterError or a VectorTooLong, never a crash or a hang, and whatever comes back must be
// writable: at most kMaxLines vectors, each one that FITS_RLV_RECORD accepts, with the counts of
// the lines adding up; a geometry that comes back is one the fit can use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "converter/line_conversion.h"

namespace {

using mirvo::converter::Conversion;
using mirvo::converter::ConverterError;
using mirvo::converter::Geometry;
using mirvo::converter::VectorTooLong;

// The geometry of the seeds' patterns: camera length 20 mm, wavelength 1.54 angstrom, centred.
constexpr Geometry kRealPattern{20.0, 1.54, 0.0, 0.0};

// What the geometry reader promises of a geometry it returns.
void CheckGeometry(const Geometry& geometry) {
  if (!std::isfinite(geometry.camera_length) || geometry.camera_length == 0) std::abort();
  if (!std::isfinite(geometry.wavelength) || geometry.wavelength <= 0) std::abort();
  if (!std::isfinite(geometry.x_offset) || !std::isfinite(geometry.y_offset)) std::abort();
}

void CheckConversion(const Conversion& conversion) {
  const int read = conversion.lines_in_file - conversion.lines_left_out;
  const int vectors = static_cast<int>(conversion.vectors.size());
  if (conversion.lines_in_file < 0 || conversion.lines_left_out < 0 || read < 0 || read > mirvo::converter::kMaxLines)
    std::abort();
  if (vectors + conversion.lines_dropped != read) std::abort();
  for (const auto& g : conversion.vectors)
    if (!mirvo::converter::FITS_RLV_RECORD(g)) std::abort();
}

void ReadLines(std::string_view text, const Geometry& geometry) {
  try {
    CheckConversion(mirvo::converter::LINES_TO_RLV_TEXT(text, geometry));
  } catch (const ConverterError&) {
  } catch (const VectorTooLong& e) {
    if (mirvo::converter::FITS_RLV_RECORD(e.vector())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = text.find('\0');
  const std::string_view geometry_text = nul == std::string_view::npos ? text : text.substr(0, nul);
  const std::string_view lines_text = nul == std::string_view::npos ? text : text.substr(nul + 1);
  Geometry geometry = kRealPattern;
  bool geometry_read = false;
  try {
    geometry = mirvo::converter::READ_BAS_DAT_TEXT(geometry_text);
    geometry_read = true;
    CheckGeometry(geometry);
  } catch (const ConverterError&) {
  }
  if (geometry_read && nul == std::string_view::npos) ReadLines(lines_text, kRealPattern);
  ReadLines(lines_text, geometry);
  return 0;
}
