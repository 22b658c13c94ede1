/*
 * Turns the marked lines of one pattern into reciprocal-lattice vectors. A run removes the old
 * output, reads the geometry, then takes the lines in turn: their points become rays of length
 * 1/lambda, a least-squares cone fit gives the vector, and the accepted vectors are written
 * together at the end. The file and text readers share one parser for each input. Input and output
 * errors are rethrown with a code for operation and file, which the run turns into console records
 * and exit status 1.
 */
#include "converter/line_conversion.h"

#include "common/cone_geometry.h"
#include "common/exchange_files.h"
#include "common/fortran_format.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/record_file.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace mirvo::converter {
namespace {

using fio::FortranIoError;
using fio::FreeFormatReader;

// Message texts of 18 characters, by code / 10.
constexpr std::array<const char*, 4> kMessages = {"      Cannot open ", "      Cannot read ", "  Cannot WRITE on ",
                                                  "     Cannot close "};
// File texts of 13 characters, by code % 10 (1-based). Only 4 to 6 are used by a conversion run;
// the others name the files of the orientation utilities and the orientation-search chain.
constexpr std::array<const char*, 8> kFileTexts = {"falvon2.fv2. ", "reflects.fvk.", "symmetry.prp.", "bas-dat.fvk. ",
                                                   "kossel.lns.  ", "rlv.idx.     ", "basis.fvk.   ", "pattern.bmp. "};

constexpr int kBasDatFile = 4;
constexpr int kLinesFile = 5;
constexpr int kOutputFile = 6;

// file must be a single digit, or it spills into the message part: message 1 with file 5 gives 15,
// which ErrorText splits again with / and %.
int Code(int message, int file) { return 10 * message + file; }

// A code outside the tables still gives a record of the same width, because the fallback texts are
// also 18 and 13 characters long. Code 26 takes kMessages[2] and kFileTexts[5].
std::string ErrorText(int code) {
  const int message = code / 10;
  const int file = code % 10;
  std::string text = " ";
  text += (message >= 0 && message < static_cast<int>(kMessages.size())) ? kMessages[message] : "      File error  ";
  text += (file >= 1 && file <= static_cast<int>(kFileTexts.size())) ? kFileTexts[file - 1] : "             ";
  return text;
}

// A number as the console shows it: the shortest text that reads back to it.
std::string Shortest(double v) {
  // The shortest text of a double has at most 24 characters, so it fits. to_chars adds no
  // terminating zero, hence the string is built from two pointers.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;
  return std::string(text, end);
}

}  // namespace

// Uses the same width and decimals as WRITE_RLV_IDX, so the test sees the rounded text:
// 999.99999999 becomes 1000.0000000, fills all 12 columns and is refused, while -99.5 becomes
// -99.5000000 with one blank in front. Change both formats together.
bool FITS_RLV_RECORD(const solver::Vec3& g) {
  for (double c : g)
    if (!std::isfinite(c) || fio::FormatF(c, 12, 7).front() != ' ') return false;
  return true;
}

VectorTooLong::VectorTooLong(int line, const solver::Vec3& g)
    : std::runtime_error("line " + std::to_string(line) + " gives a vector too long for " + kRlvIdx),
      line_(line),
      g_(g) {}

ConverterError::ConverterError(int code, std::string detail)
    : std::runtime_error(ErrorText(code)), code_(code), detail_(std::move(detail)) {}

std::string FILE_ERROR_TEXT(int code) { return ErrorText(code); }

namespace {

// `unused` takes the numbers the conversion does not need, so that the ones after them, such as
// the x offset, are read from the right place.
Geometry ReadBasDat(FreeFormatReader& reader) {
  Geometry geometry;
  try {
    double unused = 0;
    reader.Read(geometry.camera_length, unused);
    reader.Read(geometry.wavelength);
    reader.Read(unused, geometry.x_offset, geometry.y_offset, unused, unused);
  } catch (const FortranIoError& e) {
    throw ConverterError(Code(1, kBasDatFile), e.what());
  }
  // Zero would put the rays into the detector plane; a negative length is accepted. NaN needs the
  // isfinite test because it compares unequal to 0.
  if (!std::isfinite(geometry.camera_length) || geometry.camera_length == 0)
    throw ConverterError(Code(1, kBasDatFile), "The camera length must be a non-zero number.");
  if (!std::isfinite(geometry.wavelength) || geometry.wavelength <= 0)
    throw ConverterError(Code(1, kBasDatFile), "The wavelength must be a positive number.");
  if (!std::isfinite(geometry.x_offset) || !std::isfinite(geometry.y_offset))
    throw ConverterError(Code(1, kBasDatFile), "The offsets must be finite numbers.");
  return geometry;
}

}  // namespace

Geometry READ_BAS_DAT(const std::filesystem::path& file) {
  // The lambda keeps two failures apart: an error in opening the file gets code 4, one in reading
  // its records gets 14 in ReadBasDat.
  FreeFormatReader reader = [&] {
    try {
      return FreeFormatReader::FromFile(file, kBasDatFileMaxBytes);
    } catch (const FortranIoError& e) {
      throw ConverterError(Code(0, kBasDatFile), e.what());
    }
  }();
  return ReadBasDat(reader);
}

Geometry READ_BAS_DAT_TEXT(std::string_view text) {
  FreeFormatReader reader = FreeFormatReader::FromText(text, kBasDatFvk);
  return ReadBasDat(reader);
}

// Dividing the cone equation V.g = |g|^2 / 2 by |g|^2 makes it linear in x = g / |g|^2, so a
// least-squares fit on summed moments is enough and the rays need not be kept. g is assigned only
// on success.
bool FIT_LINE(const std::vector<Point>& points, const Geometry& geometry, solver::Vec3& g) {
  if (static_cast<int>(points.size()) < kMinPoints) return false;
  RayMoments moments;
  for (const Point& p : points) {
    // The points are measured from the pattern centre; the offsets shift them.
    solver::Vec3 V = RayFromPictureCentre(p.x, p.y, -geometry.x_offset, -geometry.y_offset, geometry.camera_length);
    const double length = std::sqrt(la::Dot(V, V));
    // Written as !(length > 0) so that NaN fails as well. One unusable point rejects the whole
    // line; it is not just left out of the fit.
    if (!(length > 0) || !std::isfinite(length)) return false;
    // For the ray (3, 4, 12) and wavelength 0.5 the length is 13, the divisor 6.5 and the scaled
    // length 2, which is 1/lambda.
    for (double& c : V) c /= geometry.wavelength * length;
    moments.Add(V);
  }
  // g = x / |x|^2 with x solving V.x = 1/2 in the least-squares sense.
  const std::optional<ConeVector> fitted = LeastSquaresConeAxis(moments, kConverterConeFit);
  if (!fitted) return false;
  g = *fitted;
  return true;
}

namespace {

// A line that is read ends either as a vector or in lines_dropped, so the two together give the
// number of lines read; RUN_CONVERSION relies on this for its message.
Conversion LinesToRlv(FreeFormatReader& reader, const Geometry& geometry) {
  Conversion conversion;
  try {
    reader.Read(conversion.lines_in_file);
    if (conversion.lines_in_file < 0)
      throw ConverterError(Code(1, kLinesFile), "The number of lines on its first record is negative.");
    // With 20 lines in the file, 16 are fitted and 4 are reported as left out.
    const int lines = std::min(conversion.lines_in_file, kMaxLines);
    conversion.lines_left_out = conversion.lines_in_file - lines;
    std::vector<Point> points;
    for (int line = 1; line <= lines; ++line) {
      int count = 0;
      reader.Read(count);
      // Checked before the count becomes a size, since a negative one would turn into a huge
      // std::size_t. Zero is allowed and makes the line a dropped one.
      if (count < 0 || count > kMaxPoints)
        throw ConverterError(Code(1, kLinesFile), "Line " + std::to_string(line) + " has " + std::to_string(count) +
                                                      " points; a line holds 0 to " + std::to_string(kMaxPoints) +
                                                      " points.");
      points.assign(static_cast<std::size_t>(count), Point{});
      for (Point& p : points) reader.Read(p.x, p.y);
      solver::Vec3 g{};
      if (FIT_LINE(points, geometry, g)) {
        // An oversized vector ends the run instead of counting as a dropped line. The exception is
        // not a FortranIoError, so it passes the catch below unchanged.
        if (!FITS_RLV_RECORD(g)) throw VectorTooLong(line, g);
        conversion.vectors.push_back(g);
      } else {
        ++conversion.lines_dropped;
      }
    }
  } catch (const FortranIoError& e) {
    throw ConverterError(Code(1, kLinesFile), e.what());
  }
  return conversion;
}

}  // namespace

Conversion LINES_TO_RLV(const std::filesystem::path& file, const Geometry& geometry) {
  FreeFormatReader reader = [&] {
    try {
      return FreeFormatReader::FromFile(file, kKosselFileMaxBytes);
    } catch (const FortranIoError& e) {
      throw ConverterError(Code(0, kLinesFile), e.what());
    }
  }();
  return LinesToRlv(reader, geometry);
}

Conversion LINES_TO_RLV_TEXT(std::string_view text, const Geometry& geometry) {
  FreeFormatReader reader = FreeFormatReader::FromText(text, kKosselLns);
  return LinesToRlv(reader, geometry);
}

// The three 12-column fields follow each other without a separator, 38 columns with the two
// leading blanks. Only the blank that FITS_RLV_RECORD demands keeps the numbers apart, so vectors
// must have passed that test before they come here.
void WRITE_RLV_IDX(const std::filesystem::path& file, const std::vector<solver::Vec3>& vectors) {
  using fio::FreeRecord;
  using fio::Record;
  try {
    fio::RecordFile out(file, fio::Replace::WhenComplete);
    out.Write(FreeRecord().Text("_NumberOfReflections"));
    out.Write(Record().X(2).I(static_cast<long long>(vectors.size()), 7));
    out.Write(FreeRecord().Text("_Reflections"));
    for (const solver::Vec3& g : vectors) out.Write(Record().X(2).F(g[0], 12, 7).F(g[1], 12, 7).F(g[2], 12, 7));
    // The fixed search settings handed to the indexing program.
    const std::array<std::pair<const char*, const char*>, 6> settings = {{
        {"_MinMaxVolumeOfPrimitiveCell", "     5.0 1000.0"},
        {"_ExtentOfTheSearch", "     1"},
        {"_MaxAllowedMillerIndex", "     20"},
        {"_TheMainCriterion", "     0.16"},
        {"_MaxNumberOfSavedBases", "    15"},
        {"_SaveLePage", "    10"},
    }};
    for (const auto& [key, value] : settings) {
      out.Write(FreeRecord().Text(key));
      out.Write(FreeRecord().Text(value));
    }
    // Closed inside the try so that an error reported on closing also gives code 26 and removes
    // the file.
    out.Close();
  } catch (const FortranIoError& e) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);  // no half-written input for the indexing program
    throw ConverterError(Code(2, kOutputFile), e.what());
  }
}

// The geometry comes first because each fit needs it, and the output last, once enough vectors are
// known to exist. Exceptions of other types pass on to the caller.
int RUN_CONVERSION(std::ostream& console) {
  fio::RecordWriter out(console, fio::LineEnd::Lf, "the console");
  std::error_code ignored;
  std::filesystem::remove(kRlvIdx, ignored);
  try {
    const Geometry geometry = READ_BAS_DAT(kBasDatFvk);
    const Conversion conversion = LINES_TO_RLV(kKosselLns, geometry);
    if (conversion.lines_left_out > 0) {
      out.Write(fio::FreeRecord()
                    .Text("Warning: ")
                    .Text(kKosselLns)
                    .Text(" holds ")
                    .Text(std::to_string(conversion.lines_in_file))
                    .Text(" lines; only the first ")
                    .Text(std::to_string(kMaxLines))
                    .Text(" are converted and ")
                    .Text(std::to_string(conversion.lines_left_out))
                    .Text(" lines are left out."));
    }
    const int accepted = static_cast<int>(conversion.vectors.size());
    if (accepted < kMinVectors) {
      out.Write(fio::FreeRecord()
                    .Text("Error: only ")
                    .Text(std::to_string(accepted))
                    .Text(" of the ")
                    .Text(std::to_string(accepted + conversion.lines_dropped))
                    .Text(" lines read gave a reciprocal-lattice vector (a line needs at least ")
                    .Text(std::to_string(kMinPoints))
                    .Text(" well-spread points)."));
      out.Write(fio::FreeRecord()
                    .Text("Indexing needs at least ")
                    .Text(std::to_string(kMinVectors))
                    .Text(" vectors; ")
                    .Text(kRlvIdx)
                    .Text(" is not written. Mark more lines and try again."));
      out.Empty();
      return 1;
    }
    WRITE_RLV_IDX(kRlvIdx, conversion.vectors);
    return 0;
  } catch (const VectorTooLong& e) {
    // The geometry, not the line, is at fault: every cone then comes out far too wide or narrow.
    std::string components;
    // Shortest is used because the F12.7 form is the very one that these numbers do not fit.
    for (double c : e.vector()) components += " " + Shortest(c);
    out.Write(fio::FreeRecord()
                  .Text("Error: a reciprocal-lattice vector is too long for the 12 columns of ")
                  .Text(kRlvIdx)
                  .Text("."));
    out.Write(fio::FreeRecord()
                  .Text("Line ")
                  .Text(std::to_string(e.line()))
                  .Text(" gives")
                  .Text(components)
                  .Text(" (1/angstrom): the camera length or the wavelength in ")
                  .Text(kBasDatFvk)
                  .Text(" is probably wrong."));
    out.Write(fio::FreeRecord().Text(kRlvIdx).Text(" is not written."));
    out.Empty();
    return 1;
  } catch (const ConverterError& e) {
    out.Write(std::string(e.what()));
    if (!e.detail().empty()) out.Write(" " + e.detail());
    out.Empty();
    return 1;
  }
}

}  // namespace mirvo::converter
