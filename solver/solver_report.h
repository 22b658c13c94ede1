// The solver report "MirvoCalc.rep" (header, limits, minimiser heading, results and the
// library's own notes) and the one-dimensional scan file "Sensitivity.res".
//
// Records are fixed-column or free-format records of common/fortran_format.h, written with
// CR LF. Parameter numbers are 1-based; values are written times 10000.
#pragma once

#include "solver/working_data.h"

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace mirvo::fio {
class RecordWriter;
}

namespace mirvo::solver {

// 40-character strategy labels of the header, by strategy 0..5.
std::string StrategyLabel(int strategy);

void WRITE_REPORT_HEADER(const SolverWork& w, fio::RecordWriter& out);
// Bounds of parameters 1 to 3N + 6 as the caller gave them (units of 1e-4).
void WriteLimitsSection(const SolverWork& w, fio::RecordWriter& out);
void WriteMinimiserHeading(fio::RecordWriter& out);
// Values and errors of parameters 1 to 3N + 6, times 10000.
void WriteResultsSection(const SolverWork& w, fio::RecordWriter& out);
// One record per pattern that lost indexed lines because their points give no cone axis.
void WriteLinesLeftOut(const SolverWork& w, fio::RecordWriter& out);
// A one-line message of the library in free format (failures, warnings).
void WriteNote(fio::RecordWriter& out, const std::string& text);

// Writes "Sensitivity.res" in the current folder: the objective scanned over 51 points, j =
// -25..25, X(i) = PARVAL(i) + j BOUND(i) / 25, for every parameter 1..npar that is not fixed,
// the other parameters at PARVAL. names are the drivers' 10-character names by number - 1.
void WRITE_SENSITIVITY(const SolverWork& w, const std::function<double(const double*)>& fcn, int npar,
                       const std::string* names);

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
