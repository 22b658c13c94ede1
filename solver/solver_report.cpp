#include "solver/solver_report.h"

#include "common/exchange_files.h"
#include "common/fortran_format.h"
#include "common/record_file.h"

#include <array>

namespace mirvo::solver {

namespace {

constexpr std::array<const char*, 6> kTensorNames = {"epsilon11", "epsilon22", "epsilon33",
                                                     "epsilon23", "epsilon13", "epsilon12"};

}  // namespace

std::string StrategyLabel(int strategy) {
  std::string label = strategy == 0 ? "1" : strategy == 1 ? "2" : "";
  label.resize(40, ' ');
  return label;
}

void WRITE_REPORT_HEADER(const SolverWork& w, fio::RecordWriter& out) {
  const std::string stars(77, '*');
  out.Empty();
  out.Write(fio::FreeRecord().Text(stars));
  out.Write(
      fio::Record().X(1).Text("*").X(13).Text("Report of StrainSolver - a part of Quelmaris system").X(11).Text("*"));
  out.Write(fio::FreeRecord().Text(stars));
  out.Empty();
  out.Write(fio::Record().X(29).Text("Report level :").I(w.REPORT_LEVEL, 3));
  out.Empty();
  out.Empty();
  out.Write(fio::Record().X(1).Text("StrainSolver called :"));
  const char* mode = w.MODE == 0   ? "    Determining strain in Microscope Coordinate System"
                     : w.MODE == 1 ? "    Determining strain in Crystal Coordinate System"
                                   : "    Determining strain in Crystal Coordinate System, "
                                     "Plane strain case";
  out.Write(fio::FreeRecord().Text(mode));
  out.Empty();
  out.Write(fio::Record().X(5).Text("Strategy :").I(w.STRATEGY, 3).Text(" - ").A(StrategyLabel(w.STRATEGY), 40));
  out.Write(fio::Record().X(5).Text("Number of fixed parameters :").I(w.NFIX, 3));
  out.Write(fio::Record().X(5).Text("Fixed parameters :"));
  for (int i = 1; i <= w.NFIX; ++i) {
    const int p = w.FIX_LIST[i - 1];
    fio::Record r;
    r.X(10).Text("Fixed ").I(i, 2).Text(" : ").I(p, 3).X(3);
    if (p <= 6) {
      // Numbers below 1 name no parameter; they get a blank name instead of a table entry.
      r.A(p >= 1 ? kTensorNames[p - 1] : "", 9);
    } else if (p % 3 == 0) {
      r.Text("camera length").I((p - 6) / 3, 3);
    } else if (p % 3 == 1) {
      r.Text("pattern center x").I((p - 4) / 3, 3);
    } else {
      r.Text("pattern center y").I((p - 5) / 3, 3);
    }
    out.Write(r);
  }
  out.Empty();
  out.Empty();
}

void WriteLimitsSection(const SolverWork& w, fio::RecordWriter& out) {
  out.Empty();
  out.Empty();
  out.Write(fio::Record().X(5).Text("Limits of optimization parameters :"));
  for (int i = 1; i <= 3 * w.NPAT + 6; ++i)
    out.Write(fio::Record().X(10).Text("Parameter").I(i, 3).Text(" : ").I(w.BOUNDS_RAW[i - 1], 5));
  out.Empty();
  out.Empty();
  out.Empty();
}

void WriteMinimiserHeading(fio::RecordWriter& out) {
  out.Empty();
  out.Empty();
  out.Empty();
  out.Write(fio::Record().X(1).Text("MINUIT :"));
  out.Empty();
}

void WriteResultsSection(const SolverWork& w, fio::RecordWriter& out) {
  for (int k = 0; k < 5; ++k) out.Empty();
  out.Write(fio::Record().X(5).Text("Results x 10000:"));
  for (int i = 1; i <= 3 * w.NPAT + 6; ++i)
    out.Write(fio::Record()
                  .X(10)
                  .Text("Parameter")
                  .I(i, 3)
                  .Text(",  value :")
                  .F(w.PARVAL[i - 1] * 10000, 7, 1)
                  .Text(",  error :")
                  .F(w.PARERR[i - 1] * 10000, 7, 1));
}

void WriteLinesLeftOut(const SolverWork& w, fio::RecordWriter& out) {
  for (int p = 1; p <= w.NPAT; ++p) {
    const int n = w.pat[p - 1].LINES_LEFT_OUT;
    if (n == 0) continue;
    out.Write(fio::FreeRecord().Text("Pattern " + std::to_string(p) + " : " + std::to_string(n) +
                                     " indexed line(s) left out: fewer than three points, or points that "
                                     "give no cone axis."));
  }
}

void WriteNote(fio::RecordWriter& out, const std::string& text) { out.Write(fio::FreeRecord().Text(text)); }

void WRITE_SENSITIVITY(const SolverWork& w, const std::function<double(const double*)>& fcn, int npar,
                       const std::string* names) {
  int nf = 0;
  for (int i = 1; i <= npar; ++i)
    if (!w.IsFixed(i)) ++nf;
  fio::RecordFile file(kSensitivityFile);
  file.Write(fio::FreeRecord().Int(nf));
  for (int i = 1; i <= npar; ++i)
    if (!w.IsFixed(i)) file.Write(fio::FreeRecord().Text(names[i - 1]));
  file.Empty();
  double X[kMaxParameters];
  for (int i = 1; i <= npar; ++i) {
    if (w.IsFixed(i)) continue;
    file.Write(fio::FreeRecord().Text(names[i - 1]));
    file.Write(fio::FreeRecord().Real(w.BOUND[i - 1]));
    for (int j = -25; j <= 25; ++j) {
      for (int k = 0; k < kMaxParameters; ++k) X[k] = w.PARVAL[k];
      X[i - 1] = j * w.BOUND[i - 1] / 25 + w.PARVAL[i - 1];
      file.Write(fio::FreeRecord().Real(fcn(X)));
    }
  }
  file.Close();
}

CrLfStreambuf::int_type CrLfStreambuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  if (c == '\n' && last_ != '\r' && traits_type::eq_int_type(target_->sputc('\r'), traits_type::eof()))
    return traits_type::eof();
  last_ = c;
  return target_->sputc(c);
}

std::streamsize CrLfStreambuf::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i)
    if (traits_type::eq_int_type(overflow(traits_type::to_int_type(s[i])), traits_type::eof())) return i;
  return n;
}

}  // namespace mirvo::solver
