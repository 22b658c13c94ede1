// Self-test harness of the indexing program: random test lattices written as input files,
// indexed by complete runs in the same process, and checked against the true lattice; batches
// over prepared input files and over example descriptions; a check of the test volumes.
//
// Direct bases have the direct basis vectors as rows (Angstrom); the reciprocal basis rows
// b_j satisfy a_i . b_j = 1 for i = j, else 0. Random numbers are uniform in [0, 1) from a
// Mersenne twister seeded per case. Case ids are two-digit texts "00" ... "12". All files are
// read and written in the current folder. Nothing here waits for the keyboard: every stop is
// an exit status (StopRun{1}), so a batch never hangs without a terminal.
//
// Example descriptions "exNN.dx1" (8-bit text, CR LF or LF). Column 1 of a record decides its
// role; the harness reads, in this order:
//   - any records up to the first whose first character is "-" (a title, comments);
//   - two records after it (free text, e.g. the cell parameters in words);
//   - any records up to the next "-" record, and two records after it (column headings);
//   - three records of six reals each (free format): row j of the reciprocal basis R
//     (b_jx b_jy b_jz, 1/Angstrom) followed by row j of the direct basis A (a_jx a_jy a_jz,
//     Angstrom); A R^T must be the identity to 1e-3;
//   - reflection records up to the next "-" record: a record beginning with "H" carries one
//     reflection, "H" followed by its indices h k l (free-format reals) in the basis R, so that
//     g = h b1 + k b2 + l b3. Other records in this block are comments.
// The closing "-" record is required, and so is at least one reflection.
#pragma once

#include <iosfwd>
#include <random>
#include <string>
#include <vector>

#include "indexer/indexing_run.h"

namespace tessal {

// The uniform random numbers in [0, 1) of the self-test (SELF_TEST_RANDOM and MAKE_TEST_CASE).
class SelfTestGenerator {
 public:
  explicit SelfTestGenerator(unsigned seed) : gen_(seed) {}
  double operator()() { return dist_(gen_); }

 private:
  std::mt19937 gen_;
  std::uniform_real_distribution<double> dist_{0.0, 1.0};
};

struct TrueLattice {
  Mat3 A;  // direct basis, rows
  Mat3 R;  // reciprocal basis, rows
};

// Bunge orientation matrix from Euler angles in radians.
Mat3 EULER_TO_MATRIX(double phi1, double Phi, double phi2);
Mat3 RANDOM_ORIENTATION(SelfTestGenerator& r, IndexingRun* logTo = nullptr);
// A random reduced triclinic lattice of cell volume 5000; degenerate draws are drawn again.
TrueLattice RANDOM_LATTICE(SelfTestGenerator& r);
// Makes n reflections of the lattice, perturbed by noise * |g| (100 times that on every third),
// and writes them as an input file.
void WRITE_TEST_IDX(SelfTestGenerator& r, const TrueLattice& truth, int n, double noise, const std::string& path);

struct Verdict {
  bool solved = false;
  int value = 0;  // tight count of the first stored solution that is the true lattice
};
Verdict COMPARE_WITH_TRUTH(const IndexingRun& run, const Mat3& Atrue);

struct SelfTestTally {
  int cases = 0;
  int solved = 0;
};
// Cases first ... first + count - 1 of the random batch (the full batch is 1 ... 300), each
// with seed 3n, run in the current folder. An input error in a case counts it as not solved
// and the batch goes on.
SelfTestTally SELF_TEST_RANDOM(std::ostream& console, int first = 1, int count = 300, double noise = 0.002);
// The harness report file, apart from the console.
inline constexpr const char* kSelfTestReportFile = "Tessal_self_test.res";

// The harness main: the full batch, its tally and CPU time into the report file.
int SELF_TEST_MAIN(std::ostream& console, const std::string& reportFile = kSelfTestReportFile);

// Two-digit case id of 0 ... 99.
std::string CaseId(int c);

// Runs "ex00.idx" ... in the current folder, ids 0 ... idCount - 1 (13 in the full batch).
// There is no verdict; a run that stops with an input error (a missing file among them:
// "Error: Cannot open ...") counts as failed and the batch goes on.
struct ExamplesTally {
  int cases = 0;
  int failed = 0;
  std::vector<int> status;  // exit status of each run, by id
};
ExamplesTally SELF_TEST_EXAMPLES(std::ostream& console, int idCount = 13);

// Reads "ex" + id + ".dx1" (layout above), turns both bases by a fresh random orientation and
// writes the exact reflections g = h R (in the order of the description) as "my_ex" + id +
// ".idx" in the layout of WRITE_TEST_IDX. The volume limits bracket the true cell volume V as
// the random batch does: V / 5 and 2 V. Returns the turned bases. Any failure to open, read or
// make sense of the description writes "PROBLEM" and the reason to the console and throws
// StopRun{1}; no "my_ex" + id + ".idx" is left then (an earlier one is removed first).
TrueLattice MAKE_TEST_CASE(const std::string& id, SelfTestGenerator& r, std::ostream& console);

// rounds x idCount cases (100 x 13 in the full batch); case number n = 1, 2, ... runs with seed
// 3n. A case whose run stops with an input error is not solved and the batch goes on; a
// "PROBLEM" of MAKE_TEST_CASE ends the batch with status 1 and writes no report.
struct GeneratedTally {
  int status = 0;
  int cases = 0;
  int solved = 0;
  std::vector<int> solvedRounds;    // by id
  std::vector<long long> tightSum;  // by id: sum of the reported tight counts
};
GeneratedTally SELF_TEST_GENERATED(std::ostream& console, const std::string& reportFile = kSelfTestReportFile,
                                   int rounds = 100, int idCount = 13);

// Reference cell volumes (Angstrom^3) of the example cases; empty when none is known.
std::vector<double> REFERENCE_VOLUMES(int caseNumber);
struct VolumeCheck {
  double reference = 0.0;  // V_ref
  double nearest = 0.0;    // the reciprocal test volume nearest to 1 / V_ref
  double deviation = 0.0;  // |nearest - 1 / V_ref| V_ref
  bool notBad = false;     // deviation < 0.02 (as a 32-bit real)
};
inline constexpr double kVolumeVerdictLimit = 0.019999999552965164;
// Checks a list of reciprocal test volumes against the reference volumes of the case and writes
// one console record per reference. A case without a known reference, or an empty list, writes
// one record saying so and returns nothing.
std::vector<VolumeCheck> VOLUME_VERDICT(const std::vector<double>& testVolumes, int caseNumber, std::ostream& console);

// Three components uniform in [-a, a].
Vec3 RANDOM_VECTOR(SelfTestGenerator& r, double a);
// Length of the n-vector x and x divided by it; failed (unit = x undivided) below 1e-23.
struct Normalised {
  double length = 0.0;
  std::vector<double> unit;
  bool failed = false;
};
Normalised TEST_HELPER(const double* x, int n);
// The logarithm of b to the base a: ln b / ln a.
double LOG_RATIO(double a, double b);
// Arc cosine of x clamped to [-1, 1] (rounding can push a cosine just outside).
double ACOS_WRAPPER(double x);

}  // namespace tessal
