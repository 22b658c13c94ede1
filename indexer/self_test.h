// Self-test harness of the indexing program: random test lattices written as input files,
// indexed by complete runs in the same process, and checked against the true lattice.
//
// Direct bases have the direct basis vectors as rows (Angstrom); the reciprocal basis rows
// b_j satisfy a_i . b_j = 1 for i = j, else 0. Random numbers are uniform in [0, 1) from a
// Mersenne twister seeded per case.
#pragma once

#include <iosfwd>
#include <random>
#include <string>

#include "indexer/indexing_run.h"

namespace tessal {

class SelfTestRandom {
 public:
  explicit SelfTestRandom(unsigned seed) : gen_(seed) {}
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
Mat3 RANDOM_ORIENTATION(SelfTestRandom& r, IndexingRun* logTo = nullptr);
// A random reduced triclinic lattice of cell volume 5000; degenerate draws are drawn again.
TrueLattice RANDOM_LATTICE(SelfTestRandom& r);
// Makes n reflections of the lattice, perturbed by noise * |g| (100 times that on every third),
// and writes them as an input file.
void WRITE_TEST_IDX(SelfTestRandom& r, const TrueLattice& truth, int n, double noise, const std::string& path);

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
// The harness main: the full batch, its tally and CPU time into the report file.
int SELF_TEST_MAIN(std::ostream& console, const std::string& reportFile);

}  // namespace tessal
