/*
 * Parses keyword records into lattice jobs and prints solved jobs as a listing in fixed columns.
 * ReadJobs carries one running job from record to record: METR and CELL change it and CALC stores
 * a copy, so the order of the records decides what a job contains. A record it cannot accept ends
 * the whole read with a JobError, so no partial list comes back. ListingText uses fixed-width
 * fields because its numbers are found again by character position.
 */
#include "outside/lepage/lepage_job.h"

#include "common/fortran_format.h"
#include "common/lattice_parameters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace mirvo::lepage {
namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);  // splits at blanks only; numbers are read below, not by the stream
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// from_chars ignores the locale and takes no leading plus, hence the skip. The word must be used
// up to its end, so 3.5x is refused, and so are inf and nan, which from_chars itself accepts. A
// refused word may still have overwritten value; ReadJobs throws then and drops the job.
bool Number(const std::string& word, double& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  const auto r = std::from_chars(begin, end, value);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(value);
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw JobError("LePage.inp, line " + std::to_string(line) + ": " + what);
}

// The value in width characters with as many of the decimals as they hold (3.61480, 12.3456,
// 119.792 in seven).
std::string Fitted(double value, int width, int decimals) {
  // A number too wide for its field comes back as asterisks, so decimals are dropped until none
  // appear: 119.792 in seven characters fails as 119.79200 (nine) and 119.7920 (eight), then fits
  // with three decimals.
  for (; decimals > 0; --decimals) {
    const std::string f = fio::FormatF(value, width, decimals);
    if (f.find('*') == std::string::npos) return f;
  }
  return fio::FormatF(value, width, 0);
}

std::string CellLine(const std::string& label, const Cell& c) {
  la::Mat3 basis;
  double volume = 0;
  // The sign of the determinant only tells the handedness of the basis. The volume stays 0 when
  // the parameters form no cell.
  if (ParamToAbas(c, basis) == CellStatus::Ok) volume = std::fabs(la::Det3(basis));
  std::string line = fio::FormatA(label, 20);
  // Six steps of eight characters after the 20 of the label end at character 68, so the volume
  // fills 69 to 80.
  for (int i = 0; i < 6; ++i) line += Fitted(c[i], 7, 5) + " ";
  // Two decimals up to 9999999 Å³; the largest conventional cell taken (four times 1000³ Å³)
  // still fits without them.
  return line + Fitted(volume, 12, 2);
}

}  // namespace

std::vector<LePageJob> ReadJobs(const std::string& Text) {
  std::vector<LePageJob> jobs;
  LePageJob current;
  bool haveCell = false;
  std::istringstream in(Text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string key = Upper(words[0]);
    if (key == "NOSCREEN") continue;
    if (key == "QUIT") break;
    if (key == "METR") {
      if (words.size() < 2 || !Number(words[1], current.Metr)) Fail(number, "METR needs a tolerance in degrees.");
      if (const std::string why = MetrRefusal(current.Metr); !why.empty()) Fail(number, why);
    } else if (key == "CELL") {
      if (words.size() < 7) Fail(number, "CELL needs a, b, c, alpha, beta and gamma.");
      for (int i = 0; i < 6; ++i)
        if (!Number(words[i + 1], current.Input[i])) Fail(number, "'" + words[i + 1] + "' is not a number.");
      if (words.size() > 7 && Upper(words[7]) != "P") Fail(number, "only primitive (P) cells can be read.");
      if (const std::string why = CellRefusal(current.Input); !why.empty()) Fail(number, why);
      haveCell = true;
    } else if (key == "CALC") {
      if (!haveCell) Fail(number, "CALC comes before any CELL.");
      // The running job is not reset, so a later CELL keeps the last METR, and a second CALC
      // straight after the first repeats the same job.
      jobs.push_back(current);
    } else {
      Fail(number, "unknown keyword '" + words[0] + "'.");
    }
  }
  return jobs;
}

std::string ListingText(const std::vector<LePageSection>& Sections) {
  std::string text;
  const auto put = [&text](const std::string& line) { text += line + "\r\n"; };
  for (const LePageSection& s : Sections) {
    const BravaisResult& r = s.Result;
    put(" LePage stand-in of MirvoCalc: Bravais lattice and conventional cell of a primitive cell");
    put(" METR (largest twofold misfit allowed in degrees) : " + fio::FormatF(s.Job.Metr, 8, 3));
    put(" Bravais lattice : " + BravaisSymbol(r.Type) +
        "    largest twofold misfit (degrees) : " + fio::FormatF(r.LargestMisfit, 8, 3));
    put("");
    put("=== TRANSFORMATION MATRIX: INPUT (A,B,C) -> CONVENTIONAL (A,B,C) ===");
    // T holds whole numbers as doubles; rounding keeps 0.9999999 from being cut to 0. The
    // determinant is the number of input cells in the conventional one.
    put(" Rows: the conventional vectors in the input vectors.  Determinant : " +
        fio::FormatI(std::lround(la::Det3(r.T)), 5));
    for (int i = 0; i < 3; ++i)
      put("ROW " + std::to_string(i + 1) + " : " + fio::FormatI(std::lround(r.T[i][0]), 5) +
          fio::FormatI(std::lround(r.T[i][1]), 5) + fio::FormatI(std::lround(r.T[i][2]), 5));
    put("");
    put("LAT0 LATT   A       B       C       ALFA    BET     GAM       VOL");
    put(" " + std::string(78, '-'));
    put(" lengths in angstrom and angles in degrees; the conventional cell is idealised by the lattice symmetry");
    put(CellLine("INPUT P", s.Job.Input));
    put(CellLine("CONVENTIONAL " + BravaisSymbol(r.Type), r.Conventional));
    put("");
  }
  return text;
}

}  // namespace mirvo::lepage
