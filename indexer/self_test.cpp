/*
 * Makes test crystals whose true basis is known, writes their reflections as input files, indexes
 * them and counts how often the true lattice is found. The random batch goes from RANDOM_LATTICE
 * through WRITE_TEST_IDX to RunAndCompare; the generated batch gets its files from MAKE_TEST_CASE,
 * and the examples batch runs prepared files without a verdict. A generator seeded per case
 * supplies the random numbers, so the order of its calls fixes the case and must not change. Data
 * reaches a run through a file in the current folder, and each run has its own context. Small
 * numeric helpers and a check of test volumes complete the harness.
 */
#include "indexer/self_test.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <ctime>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/fortran_io_error.h"
#include "common/linalg.h"
#include "common/free_format_reader.h"
#include "common/record_file.h"
#include "indexer/idx_input.h"
#include "indexer/records.h"
#include "indexer/result_files.h"
#include "indexer/run_driver.h"
#include "indexer/solution_store.h"

namespace tessal {

namespace {

// The input file of a test case: the reflections, the volume limits record, and for the human
// reader (the input reader ignores it) the true direct basis and its cell.
void WriteTestFile(const std::string& path, const std::vector<Vec3>& g, const Mat3& A, const std::string& limits) {
  mirvo::fio::RecordFile f(path, mirvo::fio::Replace::WhenComplete);
  f.Write("_NumberOfReflections");
  f.Write(rec::X(2) + fio::FormatI(std::int64_t(g.size()), 7));
  f.Write("_Reflections");
  for (const Vec3& v : g)
    f.Write(rec::X(2) + fio::FormatF(v[0], 12, 7) + fio::FormatF(v[1], 12, 7) + fio::FormatF(v[2], 12, 7));
  f.Write("_MinMaxVolumeOfPrimitiveCell");
  f.Write(limits);
  f.Empty();
  for (const Vec3& row : A)
    f.Write(rec::X(2) + fio::FormatF(row[0], 10, 5) + fio::FormatF(row[1], 10, 5) + fio::FormatF(row[2], 10, 5));
  f.Empty();
  WRITE_PRIMITIVE_CELL(f, A);
  f.Close();
}

// Row i of the result is O applied to row i of m taken as a column, that is m times the transpose
// of O.
Mat3 TurnRows(const Mat3& O, const Mat3& m) {
  Mat3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = O[j][0] * m[i][0] + O[j][1] * m[i][1] + O[j][2] * m[i][2];
  return t;
}

// One indexing run on `name` in a fresh context, its console text passed on; the verdict
// against the true direct basis when the run ended normally.
Verdict RunAndCompare(std::ostream& console, const std::string& name, const Mat3* Atrue, int* statusOut) {
  // The run writes into a buffer of its own, so its text reaches the console in one piece after
  // the run has ended.
  std::ostringstream runConsole;
  IndexingRun run(runConsole);
  const int status = RUN_INDEXING_STATUS(run, name);
  console << runConsole.str();
  if (statusOut) *statusOut = status;
  // A failed run or a missing true basis gives the default verdict, which is not solved.
  return status == 0 && Atrue ? COMPARE_WITH_TRUTH(run, *Atrue) : Verdict{};
}

}  // namespace

Mat3 EULER_TO_MATRIX(double phi1, double Phi, double phi2) { return mirvo::la::EulerToMatrix(phi1, Phi, phi2); }

Mat3 RANDOM_ORIENTATION(SelfTestGenerator& r, IndexingRun* logTo) {
  // 2 pi to eight digits, the self-test generator's own constant (not kTwoPi): the orientations,
  // and so the test cases of a given seed and the solved rate of the random batch, depend on it.
  constexpr double kGeneratorTwoPi = 6.2831855;
  const double phi1 = kGeneratorTwoPi * r();
  // Drawing the cosine uniformly, not the angle, spreads the directions evenly over the sphere;
  // equal steps in the angle would crowd them at the poles. A draw of 0.5 gives 90 degrees.
  const double Phi = std::acos(std::min(2 * r() - 1, 1.0));
  const double phi2 = kGeneratorTwoPi * r();
  if (logTo && logTo->LogOpen()) {
    const double deg = mirvo::la::kDegreesPerRadian;
    logTo->Log(rec::Free("Euler Angles : " + rec::Real(phi1 * deg) + " " + rec::Real(Phi * deg) + " " +
                         rec::Real(phi2 * deg)));
  }
  return EULER_TO_MATRIX(phi1, Phi, phi2);
}

TrueLattice RANDOM_LATTICE(SelfTestGenerator& r) {
  TrueLattice t{};
  for (;;) {
    // Each element moves by less than or exactly 1, so the diagonal stays at 1 or more and no row
    // can be near zero length.
    Mat3 v{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
    for (auto& row : v)
      for (double& x : row) x += 2 * r() - 1;
    // A braced list is evaluated from left to right, so these three draws have a fixed order.
    const double lengths[3] = {10 + r(), 20 + r(), 30 + r()};
    for (int i = 0; i < 3; ++i) {
      const double n = VNORM(v[i]);
      if (!(n > 1e-6)) continue;
      for (double& x : v[i]) x *= lengths[i] / n;
    }
    const Mat3 O = RANDOM_ORIENTATION(r);
    for (int i = 0; i < 3; ++i) {
      const Vec3 u = v[i];
      for (int j = 0; j < 3; ++j) t.A[i][j] = O[j][0] * u[0] + O[j][1] * u[1] + O[j][2] * u[2];
    }
    REDUCE_BASIS(t.A);
    const double det = std::fabs(DET3(t.A));
    // A draw whose vectors (nearly) lie in a plane has no finite scale: draw again.
    if (!std::isfinite(det) || det < 1e-3 * VNORM(t.A[0]) * VNORM(t.A[1]) * VNORM(t.A[2])) continue;
    // Scaling all three vectors by f multiplies the volume by f cubed: a volume of 625 gives f = 2
    // and 625 * 8 = 5000.
    const double f = std::cbrt(5000.0 / det);
    for (auto& row : t.A)
      for (double& x : row) x *= f;
    const double V = std::fabs(DET3(t.A));
    // These bounds are the volume limits that WRITE_TEST_IDX puts into the input file, so an
    // accepted lattice lies within them.
    if (V > 10000 || V < 1000 || !std::isfinite(V)) continue;
    Mat3 inv;
    // INVERSE3 returns true when it fails, and the lattice is then drawn again.
    if (INVERSE3(t.A, inv, 0.001)) continue;
    // With R as the transposed inverse, A times the transpose of R is the identity, which is the
    // duality the reflections rely on.
    t.R = TRANSPOSE(inv);
    return t;
  }
}

void WRITE_TEST_IDX(SelfTestGenerator& r, const TrueLattice& truth, int n, double noise, const std::string& path) {
  std::vector<Vec3> g(n);
  for (int i = 0; i < n; ++i) {
    // h runs from -13 to 13, k from 0 to 13 and l from 1 to 13. Since l is at least 1, the zero
    // vector cannot occur, nor can both a reflection and its opposite.
    const double h = ROUND_D(13 * (2 * r() - 1));
    const double k = ROUND_D(13 * r());
    const double l = ROUND_D(12 * r()) + 1;
    for (int j = 0; j < 3; ++j) g[i][j] = h * truth.R[0][j] + k * truth.R[1][j] + l * truth.R[2][j];
  }
  // Selection of the shortest remaining reflection.
  for (int i = 0; i < n; ++i) {
    // Sorting comes before the noise, so the true lengths decide which reflections fall on the
    // strongly disturbed places.
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (VNORM(g[j]) < VNORM(g[best])) best = j;
    std::swap(g[i], g[best]);
  }
  for (int i = 0; i < n; ++i) {
    // The places 3, 6, 9 and so on get the large error. With noise 0.002 each component moves by
    // up to 0.2 of the length there and 0.002 elsewhere; among 23 reflections 7 are disturbed
    // strongly.
    const double e = ((i + 1) % 3 == 0 ? 100.0 : 1.0) * noise * VNORM(g[i]);
    for (double& x : g[i]) x += e * (2 * r() - 1);
  }
  // The limits are a fifth and twice the volume of 5000 that RANDOM_LATTICE aims at.
  WriteTestFile(path, g, truth.A, "    1000.0, 10000.0");
}

Verdict COMPARE_WITH_TRUTH(const IndexingRun& run, const Mat3& Atrue) {
  // SAME_LATTICE accepts any basis related to the true one by a nearly integer matrix of
  // determinant close to 1 or -1, so neither the choice of vectors nor their handedness matters.
  // The first match in store order supplies the tight count.
  for (int k = 0; k < run.store.SolutionCount; ++k)
    if (SAME_LATTICE(Atrue, run.store.SavedBasis[k])) return {true, run.store.TightCount[k]};
  return {};
}

SelfTestTally SELF_TEST_RANDOM(std::ostream& console, int first, int count, double noise) {
  SelfTestTally tally;
  const std::string name = "MyData_xx.idx";
  for (int n = first; n < first + count; ++n) {
    console << " Case : " << n << "\n";
    // The seed depends on the case number alone, so a single case can be repeated: first = 7 and
    // count = 1 gives seed 21, as in the full batch.
    SelfTestGenerator r(3u * unsigned(n));
    const TrueLattice truth = RANDOM_LATTICE(r);
    WRITE_TEST_IDX(r, truth, 23, noise, name);
    ++tally.cases;
    const Verdict v = RunAndCompare(console, name, &truth.A, nullptr);
    if (v.solved) {
      ++tally.solved;
      console << " Solved " << v.value << "\n";
    } else {
      console << " Not solved \n";
    }
    console << "\n Correctly solved : " << tally.solved << " " << n << " " << (first + count - 1) << "\n\n";
  }
  console << "\n\n Correctly solved : " << tally.solved << " " << tally.cases << "\n";
  return tally;
}

int SELF_TEST_MAIN(std::ostream& console, const std::string& reportFile) {
  const std::clock_t c0 = std::clock();
  const SelfTestTally t = SELF_TEST_RANDOM(console, 1, 300);
  // The time covers making the test files as well as indexing them, and is taken before the report
  // is written.
  const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
  mirvo::fio::RecordFile f(reportFile, mirvo::fio::Replace::WhenComplete);
  f.Empty();
  f.Write(rec::Free("Correctly solved : " + rec::Int(t.solved) + " " + rec::Int(t.cases)));
  f.Empty();
  f.Write(rec::Free("Total CPU time   : " + rec::Real(float(cpu))));
  f.Close();
  return 0;
}

std::string CaseId(int c) {
  // Negative numbers become 0 and larger ones keep their last two digits: 7 gives "07" and 113
  // gives "13".
  const int v = c < 0 ? 0 : c % 100;
  return std::string(1, char('0' + v / 10)) + char('0' + v % 10);
}

ExamplesTally SELF_TEST_EXAMPLES(std::ostream& console, int idCount) {
  ExamplesTally tally;
  for (int c = 0; c < idCount; ++c) {
    const std::string name = "ex" + CaseId(c) + ".idx";
    console << "\n File : " << name << "\n";
    int status = 0;
    // Without a true basis the verdict carries nothing, so the exit status is all that is kept.
    RunAndCompare(console, name, nullptr, &status);
    ++tally.cases;
    if (status != 0) ++tally.failed;
    tally.status.push_back(status);
  }
  return tally;
}

namespace {

// Carries the reason for rejecting a description from the helpers below up to MAKE_TEST_CASE,
// which prints it and throws StopRun instead.
struct Problem {
  std::string why;
};

bool Starts(const std::string& record, char c) { return !record.empty() && record[0] == c; }

std::string NextRecord(mirvo::fio::FreeFormatReader& in, const char* wanted) {
  if (in.AtEnd()) throw Problem{std::string("the description ends before ") + wanted + "."};
  return in.ReadRecord();
}

void SkipToDash(mirvo::fio::FreeFormatReader& in, const char* wanted) {
  // The dash record itself is consumed, so the next read returns the record after it.
  while (!Starts(NextRecord(in, wanted), '-')) {
  }
}

// The reals of one record, read in free format.
template <std::size_t n>
std::array<double, n> Reals(const std::string& text, int recordNumber) {
  std::array<double, n> v{};
  try {
    // The reader sees the text of this one record, so a short record cannot borrow numbers from
    // the next. Whatever follows the first n numbers is not looked at.
    mirvo::fio::FreeFormatReader r = mirvo::fio::FreeFormatReader::FromText(text);
    r.BeginStatement();
    for (double& x : v) x = r.NextReal();
  } catch (const mirvo::fio::FortranIoError&) {
    throw Problem{"record " + std::to_string(recordNumber) + " does not hold " + std::to_string(n) + " numbers."};
  }
  return v;
}

}  // namespace

TrueLattice MAKE_TEST_CASE(const std::string& id, SelfTestGenerator& r, std::ostream& console) {
  const std::string source = "ex" + id + ".dx1";
  const std::string target = "my_ex" + id + ".idx";
  std::error_code ec;
  // Only a file of that name is ours to replace (remove() would also take an empty folder).
  const auto removeTarget = [&] {
    // The overloads with an error code do not throw on a file system error, so a removal that
    // fails does not stop the case.
    if (!std::filesystem::is_directory(target, ec)) std::filesystem::remove(target, ec);
  };
  removeTarget();
  try {
    // The lambda is called at once so that a failure to open becomes a Problem while the reader
    // can still be initialised directly.
    mirvo::fio::FreeFormatReader in = [&] {
      try {
        return mirvo::fio::FreeFormatReader::FromFile(source, kMaxIdxFileBytes);
      } catch (const mirvo::fio::FortranIoError&) {
        throw Problem{"cannot open " + source + "."};
      }
    }();
    SkipToDash(in, "its first \"-\" record");
    NextRecord(in, "the cell description");
    NextRecord(in, "the cell description");
    SkipToDash(in, "its second \"-\" record");
    NextRecord(in, "the column headings");
    NextRecord(in, "the column headings");
    TrueLattice t{};
    for (int j = 0; j < 3; ++j) {
      const std::string record = NextRecord(in, "the three basis rows");
      const auto v = Reals<6>(record, in.RecordNumber());
      for (int k = 0; k < 3; ++k) {
        // The first three numbers of the record are the reciprocal row and the last three the
        // direct row.
        t.R[j][k] = v[k];
        t.A[j][k] = v[3 + k];
      }
    }
    // The two bases must belong together, or every verdict would be wrong.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (!(std::fabs(DOT(t.A[i], t.R[j]) - (i == j ? 1.0 : 0.0)) < 1e-3))
          throw Problem{"the direct and reciprocal bases are not inverse to each other."};
    const Mat3 O = RANDOM_ORIENTATION(r);
    // Both bases get the same rotation, which leaves their dot products unchanged, so they stay
    // inverse to each other after the check above.
    t.A = TurnRows(O, t.A);
    t.R = TurnRows(O, t.R);
    std::vector<Vec3> g;
    for (;;) {
      const std::string record = NextRecord(in, "its closing \"-\" record");
      if (Starts(record, '-')) break;
      if (!Starts(record, 'H')) continue;
      // Dropping the leading "H" leaves the three indices for the free-format reader.
      const auto h = Reals<3>(record.substr(1), in.RecordNumber());
      // R is already turned here, so the reflections belong to the same orientation as the
      // returned direct basis.
      g.push_back(ROW_TIMES({h[0], h[1], h[2]}, t.R));
    }
    if (g.empty()) throw Problem{"the description holds no reflection records."};
    const double V = std::fabs(DET3(t.A));
    try {
      // A true volume of 5000 gives the limits 1000.00 and 10000.00.
      WriteTestFile(target, g, t.A, rec::X(5) + fio::FormatF(V / 5, 12, 2) + fio::FormatF(2 * V, 12, 2));
    } catch (const mirvo::fio::FortranIoError& e) {
      removeTarget();
      throw Problem{e.what()};
    }
    return t;
  } catch (const Problem& p) {
    console << " PROBLEM\n " << source << ": " << p.why << "\n";
    throw StopRun{1};
  }
}

GeneratedTally SELF_TEST_GENERATED(std::ostream& console, const std::string& reportFile, int rounds, int idCount) {
  GeneratedTally tally;
  // A negative idCount would turn into a huge size in the conversion, so it is raised to 0 first.
  tally.solvedRounds.assign(std::size_t(std::max(idCount, 0)), 0);
  tally.tightSum.assign(std::size_t(std::max(idCount, 0)), 0);
  for (int round = 1; round <= rounds; ++round) {
    for (int c = 0; c < idCount; ++c) {
      // tally.cases still holds the number of earlier cases here. It runs on across rounds, so
      // with 13 ids the second round starts at case 14 with seed 42 and the same lattice gets a
      // new orientation.
      SelfTestGenerator r(3u * unsigned(tally.cases + 1));
      TrueLattice truth;
      try {
        truth = MAKE_TEST_CASE(CaseId(c), r, console);
      } catch (const StopRun& stop) {
        tally.status = stop.status;
        return tally;
      }
      const std::string name = "my_ex" + CaseId(c) + ".idx";
      console << "\n File : " << name << "\n";
      ++tally.cases;
      const Verdict v = RunAndCompare(console, name, &truth.A, nullptr);
      if (v.solved) {
        ++tally.solved;
        ++tally.solvedRounds[c];
        tally.tightSum[c] += v.value;
        console << " Solved " << v.value << "\n";
      } else {
        console << " Not solved \n";
      }
      console << "\n Corr. solved : " << tally.solved << " " << tally.cases << " " << round << " " << rounds << "\n\n";
    }
  }
  mirvo::fio::RecordFile f(reportFile, mirvo::fio::Replace::WhenComplete);
  f.Empty();
  f.Write(rec::Free("Correctly solved : " + rec::Int(tally.solved) + " " + rec::Int(tally.cases)));
  for (int c = 0; c < idCount; ++c) {
    f.Write(rec::Free("File : " + rec::Int(c) + " " + rec::Int(tally.solvedRounds[c])));
    // The second number is the mean tight count over the solved rounds; dashes stand in its place
    // when there are none, which avoids a division by zero.
    if (tally.solvedRounds[c] > 0)
      f.Write(
          rec::Free(rec::Int(tally.tightSum[c]) + " " + rec::Real(double(tally.tightSum[c]) / tally.solvedRounds[c])));
    else
      f.Write(rec::Free(rec::Int(tally.tightSum[c]) + "      ---------"));
  }
  f.Close();
  return tally;
}

// Reference volumes are known for the example cells whose files came with the harness; the
// other example cases have none, and the check says so instead of inventing one.
std::vector<double> REFERENCE_VOLUMES(int caseNumber) {
  // Numbers outside 1 to 12, including 0 and negative ones, share this one volume.
  if (caseNumber < 1 || caseNumber > 12) return {1758.72};
  if (caseNumber == 3) return {80.43};
  if (caseNumber == 5) return {833.73, 833.63};
  return {};
}

std::vector<VolumeCheck> VOLUME_VERDICT(const std::vector<double>& testVolumes, int caseNumber, std::ostream& console) {
  const std::vector<double> refs = REFERENCE_VOLUMES(caseNumber);
  std::vector<VolumeCheck> out;
  if (refs.empty()) {
    console << " No reference volume is known for case " << caseNumber << "\n";
    return out;
  }
  if (testVolumes.empty()) {
    console << " No test volumes to check for case " << caseNumber << "\n";
    return out;
  }
  for (std::size_t k = 0; k < refs.size(); ++k) {
    VolumeCheck v;
    v.reference = refs[k];
    // The test volumes are reciprocal, so the reference is inverted before comparing.
    const double target = 1.0 / v.reference;
    v.nearest = testVolumes[0];
    for (double t : testVolumes)
      if (std::fabs(t - target) < std::fabs(v.nearest - target)) v.nearest = t;
    // Multiplying by the reference makes the deviation relative: for 80.43 a nearest value of
    // 0.0125 gives |0.0125 * 80.43 - 1|, about 0.005, which passes the limit.
    v.deviation = std::fabs(v.nearest - target) * v.reference;
    v.notBad = v.deviation < kVolumeVerdictLimit;
    console << " Volume : " << (k + 1) << (v.notBad ? "  Not bad : " : "  BAD     : ") << rec::Real(v.deviation)
            << "\n";
    out.push_back(v);
  }
  return out;
}

Vec3 RANDOM_VECTOR(SelfTestGenerator& r, double a) {
  Vec3 v{};
  for (double& x : v) x = a * (2 * r() - 1);
  return v;
}

Normalised TEST_HELPER(const double* x, int n) {
  Normalised out;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += x[i] * x[i];
  out.length = std::sqrt(sum);
  // The clamp gives an empty unit for n of 0 or less; the sum is then 0 and the result is marked
  // failed.
  out.unit.assign(x, x + std::max(n, 0));
  // The negated comparison also marks a NaN length as failed, which a plain "less than" would let
  // through. For (3, 4) the length is 5 and the unit (0.6, 0.8).
  out.failed = !(out.length >= 1e-23);
  if (!out.failed)
    for (double& u : out.unit) u /= out.length;
  return out;
}

// For a = 2 and b = 8 the result is 3. Both must be positive, and a must not be 1, whose logarithm
// is 0.
double LOG_RATIO(double a, double b) { return std::log(b) / std::log(a); }

// A cosine of 1.0000000002 gives an angle of 0 here, where acos alone would give NaN.
double ACOS_WRAPPER(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

}  // namespace tessal
