#include "indexer/self_test.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/record_file.h"
#include "indexer/records.h"
#include "indexer/result_files.h"
#include "indexer/run_driver.h"
#include "indexer/solution_store.h"

namespace tessal {

Mat3 EULER_TO_MATRIX(double phi1, double Phi, double phi2) {
  const double c1 = std::cos(phi1), s1 = std::sin(phi1), c = std::cos(Phi), s = std::sin(Phi);
  const double c2 = std::cos(phi2), s2 = std::sin(phi2);
  return {{{c1 * c2 - s1 * s2 * c, s1 * c2 + c1 * s2 * c, s2 * s},
           {-c1 * s2 - s1 * c2 * c, c1 * c2 * c - s1 * s2, c2 * s},
           {s1 * s, -c1 * s, c}}};
}

Mat3 RANDOM_ORIENTATION(SelfTestRandom& r, IndexingRun* logTo) {
  const double phi1 = 6.2831855 * r();
  const double Phi = std::acos(std::min(2 * r() - 1, 1.0));
  const double phi2 = 6.2831855 * r();
  if (logTo && logTo->LogOpen()) {
    const double deg = 57.29577951308232;
    logTo->Log(rec::Free("Euler Angles : " + rec::Real(phi1 * deg) + " " + rec::Real(Phi * deg) + " " +
                         rec::Real(phi2 * deg)));
  }
  return EULER_TO_MATRIX(phi1, Phi, phi2);
}

TrueLattice RANDOM_LATTICE(SelfTestRandom& r) {
  TrueLattice t{};
  for (;;) {
    Mat3 v{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
    for (auto& row : v)
      for (double& x : row) x += 2 * r() - 1;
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
    const double f = std::cbrt(5000.0 / det);
    for (auto& row : t.A)
      for (double& x : row) x *= f;
    const double V = std::fabs(DET3(t.A));
    if (V > 10000 || V < 1000 || !std::isfinite(V)) continue;
    Mat3 inv;
    if (INVERSE3(t.A, inv, 0.001)) continue;
    t.R = TRANSPOSE(inv);
    return t;
  }
}

void WRITE_TEST_IDX(SelfTestRandom& r, const TrueLattice& truth, int n, double noise, const std::string& path) {
  std::vector<Vec3> g(n);
  for (int i = 0; i < n; ++i) {
    const double h = ROUND_D(13 * (2 * r() - 1));
    const double k = ROUND_D(13 * r());
    const double l = ROUND_D(12 * r()) + 1;
    for (int j = 0; j < 3; ++j) g[i][j] = h * truth.R[0][j] + k * truth.R[1][j] + l * truth.R[2][j];
  }
  // Selection of the shortest remaining reflection.
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int j = i + 1; j < n; ++j)
      if (VNORM(g[j]) < VNORM(g[best])) best = j;
    std::swap(g[i], g[best]);
  }
  for (int i = 0; i < n; ++i) {
    const double e = ((i + 1) % 3 == 0 ? 100.0 : 1.0) * noise * VNORM(g[i]);
    for (double& x : g[i]) x += e * (2 * r() - 1);
  }
  mirvo::fio::RecordFile f(path);
  f.Write("_NumberOfReflections");
  f.Write(rec::X(2) + rec::I(7, n));
  f.Write("_Reflections");
  for (const Vec3& v : g) f.Write(rec::X(2) + rec::F(12, 7, v[0]) + rec::F(12, 7, v[1]) + rec::F(12, 7, v[2]));
  f.Write("_MinMaxVolumeOfPrimitiveCell");
  f.Write("    1000.0, 10000.0");
  f.Empty();
  for (const Vec3& row : truth.A) f.Write(rec::X(2) + rec::F(10, 5, row[0]) + rec::F(10, 5, row[1]) + rec::F(10, 5, row[2]));
  f.Empty();
  WRITE_PRIMITIVE_CELL(f, truth.A);
  f.Close();
}

Verdict COMPARE_WITH_TRUTH(const IndexingRun& run, const Mat3& Atrue) {
  for (int k = 0; k < run.store.SolutionCount; ++k)
    if (SAME_LATTICE(Atrue, run.store.SavedBasis[k])) return {true, run.store.TightCount[k]};
  return {};
}

SelfTestTally SELF_TEST_RANDOM(std::ostream& console, int first, int count, double noise) {
  SelfTestTally tally;
  const std::string name = "MyData_xx.idx";
  for (int n = first; n < first + count; ++n) {
    console << " Case : " << n << "\n";
    SelfTestRandom r(3u * unsigned(n));
    const TrueLattice truth = RANDOM_LATTICE(r);
    WRITE_TEST_IDX(r, truth, 23, noise, name);
    std::ostringstream runConsole;
    IndexingRun run(runConsole);
    const int status = RUN_INDEXING_STATUS(run, name);
    console << runConsole.str();
    ++tally.cases;
    const Verdict v = status == 0 ? COMPARE_WITH_TRUTH(run, truth.A) : Verdict{};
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
  const double cpu = double(std::clock() - c0) / CLOCKS_PER_SEC;
  mirvo::fio::RecordFile f(reportFile);
  f.Empty();
  f.Write(rec::Free("Correctly solved : " + rec::Int(t.solved) + " " + rec::Int(t.cases)));
  f.Empty();
  f.Write(rec::Free("Total CPU time   : " + rec::Real(float(cpu))));
  f.Close();
  return 0;
}

}  // namespace tessal
