/*
 * Reads and writes the small text files that the programs of the chain exchange, and wraps the
 * converter and solver routines they share. The readers hand the parsing to the converter, catch
 * its console text in a string and turn a failure into a ChainFileError that names the file. They
 * also refuse values that are not finite, so callers receive finite matrices. The writers build
 * all records in memory first and pass them to WriteRecordsAtomically, so an argument error leaves
 * the target untouched.
 */
#include "outside/chain/chain_files.h"

#include "common/atomic_file.h"
#include "common/fortran_format.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "converter/line_conversion.h"
#include "converter/orientation_utilities.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace mirvo::outside {

namespace {

// A comma or a quote would change how many items a list-directed read finds in the line, and a
// line end would add a record; either would shift everything after it.
void CheckPlainText(const std::string& text) {
  if (text.find_first_of(",\"\r\n") != std::string::npos)
    throw std::invalid_argument("a line of symmetry.prp must hold no comma, double quote or line end");
}

// The console text of a converter routine, on one line.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    // Line ends become "; ", but only after text that does not already end in a blank, so empty
    // lines add no second separator: "a\r\n\r\nb\r\n" becomes "a; b". The separator left by the
    // last line end is stripped after the loop.
    if (c == '\n') {
      if (!line.empty() && line.back() != ' ') line += "; ";
      continue;
    }
    line += c;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line;
}

}  // namespace

void WriteSymmetryFile(const std::filesystem::path& Path, const std::string& Title, const std::string& Description,
                       int SystemCode, int ClassCode, const std::vector<Mat3>& Operations) {
  CheckPlainText(Title);
  CheckPlainText(Description);
  // An empty set is refused here because ReadSymmetryFile would reject the file that resulted.
  if (Operations.empty() || Operations.size() > static_cast<std::size_t>(kMaxSymmetryOperations))
    throw std::invalid_argument("symmetry.prp holds 1 to 24 operations");
  std::vector<std::string> records{Title, Description};
  records.push_back(
      fio::Record().I(SystemCode, 4).I(ClassCode, 4).I(static_cast<long long>(Operations.size()), 4).str());
  for (std::size_t k = 0; k < Operations.size(); ++k) {
    // Operations are numbered from 1 in their label lines.
    records.push_back(fio::Record().Text(" Operation").I(static_cast<long long>(k + 1), 3).str());
    for (const auto& row : Operations[k]) {
      // The entries of a rotation lie within +-1: one below 1e-99 is rounding noise (a lattice
      // row of subnormal components leaves such), and the record form of a three-digit
      // exponent has no exponent letter, which the readers of the file refuse. It is written 0.
      fio::Record r;
      for (double v : row) r.ES(std::fabs(v) < 1e-99 ? 0.0 : v, 25, 16);
      records.push_back(r.str());
    }
  }
  WriteRecordsAtomically(Path, records);
}

std::vector<Mat3> ReadSymmetryFile(const std::filesystem::path& Path) {
  converter::SymmetryOperations ops;
  std::ostringstream console;
  // The routine reports failure through its return value and explains it on the stream, so the
  // stream is captured and its text becomes part of the exception message.
  if (!converter::READ_SYMMETRY(Path, ops, console))
    throw ChainFileError("\"" + Path.filename().string() + "\" cannot be read (" + OneLine(console.str()) + ").");
  if (ops.count < 1) throw ChainFileError("\"" + Path.filename().string() + "\" holds no symmetry operation.");
  std::vector<Mat3> result;
  for (int k = 0; k < ops.count; ++k) {
    // The check covers finiteness only; whether S is a proper rotation is not tested here.
    const Mat3 S = ops.op[k];
    for (const auto& row : S)
      for (double v : row)
        if (!std::isfinite(v))
          throw ChainFileError("\"" + Path.filename().string() + "\" holds an operation that is not finite.");
    result.push_back(S);
  }
  return result;
}

BasisFile ReadBasisFile(const std::filesystem::path& Path) {
  const std::string name = "\"" + Path.filename().string() + "\"";
  // Binv is filled because the routine demands it, and is then dropped; callers that need the
  // inverse compute it from Basis.
  solver::Mat3 B{}, Binv{};
  std::ostringstream console;
  try {
    if (!converter::READ_BASIS_FILE(Path, B, Binv, console))
      throw ChainFileError(name + " cannot be read (" + OneLine(console.str()) + ").");
  } catch (const converter::ConverterError&) {
    throw ChainFileError("The lattice vectors in " + name + " are coplanar.");
  }
  BasisFile file;
  file.Basis = B;
  // READ_BASIS_FILE stops after the third vector; the precision follows its label record.
  try {
    // The file is opened a second time and walked from the start, because the first pass gives
    // back no position from which to continue.
    fio::FreeFormatReader reader = fio::FreeFormatReader::FromFile(Path, kBasisFileMaxBytes);
    // The precision is the last number and the main program ends its line: one cut inside it
    // ("3.6E-03" to "3.6E-0") would be taken as a tolerance a thousand times as wide.
    if (reader.EndsInsideRecord()) throw ChainFileError(name + " ends inside a record: it may be truncated.");
    // The skips must mirror the file layout: two leading items, then a label and three numbers for
    // each vector, then the label before the precision. The vector numbers are read only to move
    // past them, as B already holds them.
    reader.Skip(2);
    for (int i = 0; i < 3; ++i) {
      reader.Skip(1);
      double x = 0, y = 0, z = 0;
      reader.Read(x, y, z);
    }
    reader.Skip(1);
    reader.Read(file.Precision);
  } catch (const fio::FortranIoError& e) {
    throw ChainFileError(name + " has no precision after the third vector (" + std::string(e.what()) + ").");
  }
  // This check stands after both passes, so a file with a missing precision is reported as such
  // even when a vector is not finite either.
  for (const auto& row : file.Basis)
    for (double v : row)
      if (!std::isfinite(v)) throw ChainFileError(name + " holds a lattice vector that is not finite.");
  return file;
}

void WriteRecordsAtomically(const std::filesystem::path& Path, const std::vector<std::string>& Records) {
  std::string text;
  // The last record gets its CR LF too, which matters because the readers in this program treat a
  // file without a final line end as cut.
  for (const std::string& r : Records) text += r + "\r\n";
  try {
    WriteFileAtomically(Path, text);
  } catch (const std::system_error& e) {
    // The system error is translated so that callers have one exception type for every file
    // problem, with the system's own reason in the text.
    throw ChainFileError("\"" + Path.filename().string() + "\" cannot be written (" + e.code().message() + ").");
  }
}

Mat3 NearestRotation(const Mat3& M) {
  // The solver routine works in place, so it gets a copy and M stays unchanged.
  solver::Mat3 S = M;
  int status = 0;
  solver::NEAREST_ROTATION(S, status);
  if (status != 0) throw ChainFileError("The nearest rotation cannot be computed.");
  return S;
}

void Misorientation(const Mat3& A, const Mat3& B, const std::vector<Mat3>& Operations, Mat3& Out, double& Angle) {
  converter::SymmetryOperations ops;
  // The identity as the only operation makes an empty list mean "no symmetry": the sole candidate
  // is B itself.
  if (Operations.empty()) {
    ops.count = 1;
    ops.op[0] = la::Identity<3>();
  } else {
    // ops.op has a fixed capacity, so the size is checked before the copy loop writes into it.
    if (Operations.size() > static_cast<std::size_t>(converter::kMaxSymmetryOperations))
      throw std::invalid_argument("at most 24 symmetry operations");
    ops.count = static_cast<int>(Operations.size());
    for (int k = 0; k < ops.count; ++k) ops.op[k] = Operations[k];
  }
  solver::Mat3 out{};
  converter::MISORIENTATION(A, B, ops, out, Angle);
  Out = out;
}

}  // namespace mirvo::outside
