// The solver report "MirvoCalc.rep" (header, limits, minimiser heading, results and the
// library's own notes), the file it is written to, and the one-dimensional scan file
// "Sensitivity.res".
//
// Records are fixed-column or free-format records of common/fortran_format.h, written with
// CR LF. Parameter numbers are 1-based; values are written times 10000.
#pragma once

#include "solver/working_data.h"

#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace mirvo::fio {
class RecordWriter;
}

namespace mirvo::solver {

// 40-character strategy labels of the header, by strategy 0..5.
std::string StrategyLabel(int strategy);

// Fixed parameters are named by the fit's own numbering, which needs the number of patterns
// w.NPAT: above 6 the centre and camera-length parameters of patterns 1..N, and for the line
// strategies (3..5) the rotation parameters 3N + 7..6N + 6 ("rotation x", "y", "z" of a
// pattern, the axes of the fitting frame). Numbers beyond the fit, or above 6 while no pattern
// is known (NPAT 0), get a blank name.
void WRITE_REPORT_HEADER(const SolverWork& w, fio::RecordWriter& out);
// Bounds of parameters 1 to 3N + 6 as the caller gave them (units of 1e-4).
void WriteLimitsSection(const SolverWork& w, fio::RecordWriter& out);
void WriteMinimiserHeading(fio::RecordWriter& out);
// Values and errors of parameters 1 to 3N + 6, times 10000.
void WriteResultsSection(const SolverWork& w, fio::RecordWriter& out);
// One record per indexed line left out of the fit (PatternData::LEFT_OUT): its pattern, its line
// number within the pattern, its indices and why.
void WriteLinesLeftOut(const SolverWork& w, fio::RecordWriter& out);
// The same in one line for the caller's status, by pattern and reason: "Lines left out of the
// fit: line 4 of pattern 1 (why); lines 2, 7 of pattern 2 (why)." Empty when no line was left out.
std::string LinesLeftOutNote(const SolverWork& w);
// A one-line message of the library in free format (failures, warnings).
void WriteNote(fio::RecordWriter& out, const std::string& text);

// Writes "Sensitivity.res" in the current folder: the objective scanned over 51 points, j =
// -25..25, X(i) = PARVAL(i) + j BOUND(i) / 25, for every parameter 1..npar that is not fixed,
// the other parameters at PARVAL. names are the drivers' 10-character names by number - 1. The
// records go to a temporary file beside it, renamed to "Sensitivity.res" once complete: a scan
// that cannot be written leaves no file of that name (nor the temporary one).
void WRITE_SENSITIVITY(const SolverWork& w, const std::function<double(const double*)>& fcn, int npar,
                       const std::string* names);

// The report's file: what is written reaches the file in whole records (text up to a "\n"),
// buffered. A write the file system refuses (a full disk, a file size limit) cuts the file back
// to the end of its last whole record, and every later write fails. Records() and Printout()
// write to the same file in the order written; Printout() turns "\n" into CR LF.
class ReportFile {
 public:
  // Creates the file (an existing one is emptied); throws SolverFailure when it cannot.
  explicit ReportFile(const char* name);
  ~ReportFile();  // closes the file without writing what is left
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  fio::RecordWriter& Records() { return *records_; }
  std::ostream& Printout() { return *printout_; }
  // False once Close or CloseWith has closed the file.
  bool IsOpen() const;
  // Writes out what is left and closes the file; throws fio::FortranIoError (WriteFailed) when
  // anything written since the creation did not reach the file (the file then stays open for
  // CloseWith), or when it cannot be closed.
  void Close();
  // Ends the file with `record` and closes it, whatever failed before: what is left unwritten
  // is dropped, and where the file system holds no more the last whole records give way to it.
  // When not even that can be written, the file ends with its last whole record. Never throws.
  void CloseWith(std::string_view record) noexcept;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
  std::unique_ptr<fio::RecordWriter> records_;
  std::unique_ptr<std::streambuf> crlf_;
  std::unique_ptr<std::ostream> printout_;
  std::string name_;
};

// A stream buffer that writes "\r\n" for every "\n" not already preceded by "\r", so that text
// written through an ostream (the minimiser's printout) keeps the report's CR LF line ends.
class CrLfStreambuf : public std::streambuf {
 public:
  explicit CrLfStreambuf(std::streambuf* target) : target_(target) {}

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  char last_ = '\0';
};

}  // namespace mirvo::solver
