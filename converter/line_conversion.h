// The converter's run: marked lines of one pattern ("Kossel.lns") and its geometry
// ("BAS-DAT.FVK") in, one reciprocal-lattice vector per line out, written as the indexing
// program's input "RLV.idx" with fixed search settings.
//
// Frames and units: a point (x, y) of a line is in the detector length unit, measured from the
// pattern centre; its ray is V = (x + x offset, y + y offset, L) with L the camera length, scaled
// to the length 1/lambda. The rays of one line lie on the Kossel cone V.g = |g|^2 / 2 about the
// reciprocal-lattice vector g, which comes out in the inverse unit of the wavelength (1/angstrom).
// Vectors are Cartesian components in that same detector frame. Counts are plain numbers; lines
// and points are in file order.
//
// Failures throw ConverterError, which carries the program's console message.
#pragma once

#include "solver/orientation_math.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirvo::converter {

inline constexpr int kMaxLines = 16;   // lines fitted per run
inline constexpr int kMaxPoints = 64;  // points per line
inline constexpr int kMinPoints = 3;   // fewer points leave the cone axis undetermined
inline constexpr int kMinVectors = 4;  // the indexing program refuses fewer reflections

// The converter's console message of one failure: a code of 10 x message number + file number
// (message 0 "Cannot open", 1 "Cannot read", 2 "Cannot WRITE on", 3 "Cannot close"; file 4 the
// geometry file, 5 the line file, 6 the output). detail() explains what was wrong, or is empty.
class ConverterError : public std::runtime_error {
 public:
  ConverterError(int code, std::string detail);
  int code() const { return code_; }
  const std::string& detail() const { return detail_; }

 private:
  int code_;
  std::string detail_;
};

// The record printed for a failure code: one blank, the 18-character message and the
// 13-character file text (" " + "      Cannot open " + "bas-dat.fvk. " for code 4).
std::string FILE_ERROR_TEXT(int code);

struct Geometry {
  double camera_length = 0;  // L, detector length unit
  double wavelength = 0;     // lambda, angstrom
  double x_offset = 0;       // added to every point's x
  double y_offset = 0;       // added to every point's y
};

struct Point {
  double x = 0;
  double y = 0;
};

struct Conversion {
  std::vector<solver::Vec3> vectors;  // the accepted lines' vectors g, in file order
  int lines_in_file = 0;              // the count on the first record
  int lines_left_out = 0;             // lines after the sixteenth, not read
  int lines_dropped = 0;              // lines read that gave no vector
};

// Reads records 1 to 3 of the geometry file (codes 4 and 14). The wavelength must be positive
// and finite, the other values finite.
Geometry READ_BAS_DAT(const std::filesystem::path& file);

// The cone axis of one line (common/cone_geometry.h, rule kConverterConeFit): false when the
// line gives no vector: fewer than kMinPoints points, rays that determine no cone (points on one
// straight line of the detector: rays in one plane through the source point, at any
// wavelength), or a ray matrix whose determinant is below 2^-23 (its unit is the wavelength's to
// the power -6). A vector too long for its record is still returned; LINES_TO_RLV refuses it.
bool FIT_LINE(const std::vector<Point>& points, const Geometry& geometry, solver::Vec3& g);

// True when every component of g is finite and its F12.7 text keeps a blank in front, so that
// the indexing program can tell it from its neighbour (-100 < component < 1000 once rounded).
bool FITS_RLV_RECORD(const solver::Vec3& g);

// A fitted vector that cannot be written: the camera length or the wavelength of the geometry
// file is then wrong by orders of magnitude (a wavelength in nanometres, say).
class VectorTooLong : public std::runtime_error {
 public:
  VectorTooLong(int line, const solver::Vec3& g);
  int line() const { return line_; }
  const solver::Vec3& vector() const { return g_; }

 private:
  int line_;
  solver::Vec3 g_;
};

// Reads the line file and fits the first kMaxLines lines (codes 5 and 15; a line of more than
// kMaxPoints points is refused; a vector that FITS_RLV_RECORD refuses throws VectorTooLong).
Conversion LINES_TO_RLV(const std::filesystem::path& file, const Geometry& geometry);

// The two readers on the text of their file already in memory; used by the fuzz target.
Geometry READ_BAS_DAT_TEXT(std::string_view text);
Conversion LINES_TO_RLV_TEXT(std::string_view text, const Geometry& geometry);

// Writes the indexing program's input with the vectors and the fixed search settings (code 26).
void WRITE_RLV_IDX(const std::filesystem::path& file, const std::vector<solver::Vec3>& vectors);

// The whole run in the current folder: an old "RLV.idx" is removed first, so that after a
// failed run the indexing program finds no stale input. Warnings and error messages go to
// console. Returns the exit status: 0 when "RLV.idx" was written, 1 otherwise.
int RUN_CONVERSION(std::ostream& console);

}  // namespace mirvo::converter
