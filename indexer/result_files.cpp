/*
 * Turns the solution store into readable listings, a log header and LePage jobs. SAVE_RESULTS
 * settles the store first (refine, drop duplicates, cut to the allowed number), then has
 * WRITE_SOLUTIONS list it in one or two orders, sorting the shared store in place between
 * listings. Printed solution numbers are therefore positions in the store at the moment of
 * writing. WRITE_LEPAGE_INPUT reads the same store, so it has to run after SAVE_RESULTS for its
 * jobs to match the results file.
 */
#include "indexer/result_files.h"

#include <algorithm>
#include <cmath>

#include "common/linalg.h"
#include "indexer/records.h"
#include "indexer/run_files.h"
#include "indexer/solution_store.h"

namespace tessal {

namespace {

using mirvo::fio::RecordFile;

using mirvo::la::kDegreesPerRadian;

const std::string kRule = rec::Free(std::string(56, '='));
const std::string kDash = rec::Free(std::string(56, '-'));

double Angle(const Vec3& u, const Vec3& v) {
  const double c = DOT(u, v) / (VNORM(u) * VNORM(v));
  // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN; the
  // clamp holds it at 1 and the angle at 0 degrees.
  return std::acos(std::clamp(c, -1.0, 1.0)) * kDegreesPerRadian;
}

std::string TwoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// The rows of B are the cell vectors. The determinant is taken absolute, so a left-handed basis
// gives the same volume as its mirror image.
CellParameters CELL_PARAMETERS(const Mat3& B) {
  return {VNORM(B[0]),       VNORM(B[1]),       VNORM(B[2]),       Angle(B[1], B[2]),
          Angle(B[0], B[2]), Angle(B[0], B[1]), std::fabs(DET3(B))};
}

void WRITE_PARAMETERS(IndexingRun& run, RecordFile& file, bool resultsFile) {
  const Settings& s = run.s;
  int y, mo, d, h, mi;
  double sec;
  run.clock.LocalTime(y, mo, d, h, mi, sec);
  // Seconds with three decimals and a leading zero: "05.123".
  std::string secText = fio::FormatF(std::floor(sec * 1000.0) / 1000.0, 6, 3);
  // The floor above cuts to whole milliseconds: 59.9996 prints as 59.999, where rounding would
  // give 60.000. The width of 6 pads small values with a blank, which becomes the zero here.
  std::replace(secText.begin(), secText.end(), ' ', '0');
  file.Write(" Date : " + fio::FormatA(std::to_string(y), 4) + "." + fio::FormatA(TwoDigits(mo), 2) + "." +
             fio::FormatA(TwoDigits(d), 2) + rec::X(20) + "Time : " + fio::FormatA(TwoDigits(h), 2) + ":" +
             fio::FormatA(TwoDigits(mi), 2) + ":" + fio::FormatA(secText, 6));
  file.Write(kDash);
  file.Write(" Number of reflections : " + rec::X(28) + fio::FormatI(run.N(), 4));
  file.Write(" Min. volume of primitive cell :" + rec::X(13) + fio::FormatF(s.MinVolumeOfPrimitiveCell, 12, 1));
  // Both forms end in the same column (13 + 12 = 10 + 15). Below 1.0e9 the fixed form needs at
  // most 12 characters, so it fits its field.
  if (s.MaxVolumeOfPrimitiveCell < 1.0e9)
    file.Write(" Max. volume of primitive cell :" + rec::X(13) + fio::FormatF(s.MaxVolumeOfPrimitiveCell, 12, 1));
  else
    file.Write(" Max. volume of primitive cell :" + rec::X(10) + fio::FormatES(s.MaxVolumeOfPrimitiveCell, 15, 5));
  file.Write(" User provided volumes : " + rec::X(31) + rec::L1(run.UserTestVolumesGiven));
  file.Write(" Max. allowed Miller index :" + rec::X(26) + fio::FormatI(s.MaxAllowedMillerIndex, 3));
  file.Write(" Allowed deviation from integer index :" + rec::X(13) + fio::FormatF(s.TheMainCriterion, 5, 3));
  file.Write(" Weights for sorting solutions :" + rec::X(13) + fio::FormatF(s.WeightsForSortingBases[0], 6, 2) +
             fio::FormatF(s.WeightsForSortingBases[1], 6, 2));
  file.Write(" Extent of the search :" + rec::X(32) + fio::FormatI(s.ExtentOfTheSearch, 2));
  file.Write(" Fraction of supporting reflections :" + rec::X(15) +
             fio::FormatF(s.FractionOfSupportingReflections, 5, 2));
  file.Write(" Max. number of saved solutions :" + rec::X(21) + fio::FormatI(s.MaxNumberOfSavedBases, 3));
  file.Write(" Method of sorting in output file :" + rec::X(20) + fio::FormatI(s.SortSolutionsByQualityVsVolume, 2));
  // The log header, written through OPEN_LOG_FILE, passes false and so carries no solution count.
  if (resultsFile) file.Write(" Number of solutions: " + rec::X(32) + fio::FormatI(run.store.SolutionCount, 3));
  file.Write(kDash);
  file.Empty();
}

CellParameters WRITE_PRIMITIVE_CELL(RecordFile& file, const Mat3& B) {
  const CellParameters p = CELL_PARAMETERS(B);
  file.Write(rec::X(2) + "Primitive cell :");
  file.Write(rec::X(23) + fio::FormatF(p.a, 9, 3) + fio::FormatF(p.b, 9, 3) + fio::FormatF(p.c, 9, 3));
  file.Write(rec::X(22) + fio::FormatF(p.alpha, 9, 2) + fio::FormatF(p.beta, 9, 2) + fio::FormatF(p.gamma, 9, 2));
  file.Empty();
  file.Write(rec::X(2) + "Volume of the cell  :" + fio::FormatF(p.volume, 12, 2));
  file.Empty();
  return p;
}

// Lists the store in its current order without changing it, so the caller sorts first. With flag 1
// the first solution is also summarised on the console.
void WRITE_SOLUTIONS(IndexingRun& run, RecordFile& file, int flag) {
  const SolutionStore& st = run.store;
  const double c = run.s.TheMainCriterion;
  const int N = run.N();
  for (int k = 0; k < st.SolutionCount; ++k) {
    const Mat3& B = st.SavedBasis[k];
    file.Write(kDash);
    file.Write(rec::X(2) + "Solution nr " + fio::FormatI(k + 1, 3) + " out of " + fio::FormatI(st.SolutionCount, 3) +
               ".");
    file.Empty();
    file.Write(rec::Free("  Direct basis vectors (in rows) = inverse of UB matrix;"));
    file.Write(rec::Free("  transforms RL vectors to Miller indices :"));
    for (const Vec3& row : B)
      file.Write(rec::X(10) + fio::FormatF(row[0], 14, 8) + fio::FormatF(row[1], 14, 8) + fio::FormatF(row[2], 14, 8));
    file.Empty();
    file.Write(rec::Free("        |   h   k   l |      Real (hkl)       |  Error"));
    file.Write(kDash);
    int L = 0, T = 0;
    for (int i = 0; i < N; ++i) {
      const Vec3& g = run.ReflectionList[i];
      const Vec3 h{DOT(B[0], g), DOT(B[1], g), DOT(B[2], g)};
      const double dev = MAX_INT_DEVIATION(h);
      bool inRange = true;
      // The rounded index is tested, so with a limit of 10 an index of 10.4 still passes and 10.6
      // does not.
      for (double x : h)
        if (std::fabs(ROUND_D(x)) > run.s.MaxAllowedMillerIndex) inRange = false;
      const std::string reals = fio::FormatF(h[0], 7, 2) + fio::FormatF(h[1], 7, 2) + fio::FormatF(h[2], 7, 2) +
                                rec::X(2) + "|" + rec::X(2) + fio::FormatF(INT_DISTANCE(h), 5, 3);
      // The deviation picks one of four forms. With c = 0.2, a deviation of 0.45 prints the
      // reflection number alone, 0.3 adds the real indices, 0.15 adds integer indices marked "-h",
      // and 0.05 gets "H-". An index beyond the limit loses its integers even when the fit is
      // good.
      if (dev >= 2 * c) {
        file.Write(fio::FormatI(i + 1, 4));
      } else if (!inRange || dev >= c) {
        file.Write(fio::FormatI(i + 1, 4) + rec::X(5) + "|" + rec::X(13) + "|" + reals);
      } else {
        const bool tight = dev < c / 2;
        // L counts every supporting reflection, the tight ones included, so T never exceeds L.
        ++L;
        if (tight) ++T;
        file.Write(fio::FormatI(i + 1, 4) + rec::X(2) + (tight ? "H-" : "-h") + rec::X(1) + "|" +
                   fio::FormatI(ROUND(h[0]), 4) + fio::FormatI(ROUND(h[1]), 4) + fio::FormatI(ROUND(h[2]), 4) +
                   rec::X(1) + "|" + reals);
      }
    }
    file.Write(kDash);
    // Dividing by the weight sum and N makes the printed quality independent of both scales: a
    // stored quality of 150 with weights 1 and 1 and 100 reflections prints as 0.750.
    const double w = run.s.WeightsForSortingBases[0] + run.s.WeightsForSortingBases[1];
    file.Write(rec::X(1) + fio::FormatI(L, 4) + "h" + " and" + fio::FormatI(T, 4) + "H " + "vectors out of" +
               rec::X(1) + fio::FormatI(N, 3) + "." + rec::X(4) +
               "Quality :" + fio::FormatF(st.Quality[k] / (w * N), 6, 3));
    file.Empty();
    const CellParameters p = WRITE_PRIMITIVE_CELL(file, B);
    // Uses the L, T and volume just written to the file, so console and listing agree. During
    // SAVE_RESULTS the console is on hold and these lines appear only after the file is closed.
    if (flag == 1 && k == 0) {
      run.console.Line(rec::X(1) + "The first solution :");
      run.console.Line(rec::X(1) + "   Cell volume :" + rec::X(16) + fio::FormatF(p.volume, 12, 2));
      run.console.Line(rec::X(1) + "   Supporting reflections : h -" + fio::FormatI(L, 4) + ", H -" +
                       fio::FormatI(T, 4));
      run.console.Line("");
    }
  }
}

// Compares each pair of solutions once. The numbers are store positions, so the store must still
// be in the order of the listing they refer to; fewer than two solutions leave just the closing
// rule.
void WRITE_RELATIONSHIPS(IndexingRun& run, RecordFile& file) {
  const SolutionStore& st = run.store;
  for (int i = 0; i < st.SolutionCount - 1; ++i)
    for (int j = i + 1; j < st.SolutionCount; ++j) {
      const double vi = std::fabs(DET3(st.SavedBasis[i])), vj = std::fabs(DET3(st.SavedBasis[j]));
      // s is the basis with the smaller cell and l the larger; on equal volumes s is j. Volumes
      // 100 and 300 thus give a ratio of 3.00, never 0.33.
      const int s = vi < vj ? i : j;
      const int l = vi < vj ? j : i;
      Mat3 inv{};
      INVERSE3(st.SavedBasis[s], inv, kTinyTolerance);
      // From B_l = T B_s follows T = B_l inverse(B_s). Entries close to integers mean that the
      // larger cell's vectors are lattice vectors of the smaller one, and the absolute determinant
      // of T equals the volume ratio printed below.
      const Mat3 T = MATMUL(st.SavedBasis[l], inv);
      file.Write(kDash);
      file.Write(rec::X(2) + fio::FormatI(i + 1, 3) + " <=> " + fio::FormatI(j + 1, 3));
      file.Empty();
      file.Write(rec::X(2) + "Basis " + fio::FormatI(s + 1, 3) + " => Basis " + fio::FormatI(l + 1, 3) +
                 " = T * Basis " + fio::FormatI(s + 1, 3) + ".");
      file.Write(rec::X(2) + "Transformation matrix T:");
      for (const Vec3& row : T)
        file.Write(rec::X(10) + fio::FormatF(row[0], 8, 2) + fio::FormatF(row[1], 8, 2) + fio::FormatF(row[2], 8, 2));
      file.Empty();
      const double vs = std::fabs(DET3(st.SavedBasis[s])), vl = std::fabs(DET3(st.SavedBasis[l]));
      file.Write(rec::X(2) + "Volume ratio :" + fio::FormatF(vl / vs, 10, 2));
      file.Empty();
    }
  file.Write(kDash);
}

void SAVE_RESULTS(IndexingRun& run, const std::string& name) {
  if (run.LogOpen()) {
    run.Log("");
    run.Log(rec::Free(std::string(50, '=')));
    run.Log(rec::Free("Saving results"));
    run.Log("");
  }
  // The store is refined once. The listings that follow only reorder it, so every listing
  // shows the same bases and the final order is that of the first (quality) listing.
  REFINE_AND_SORT_SOLUTIONS(run, 0);
  REMOVE_DUPLICATE_SOLUTIONS(run);
  SolutionStore& st = run.store;
  // The cut comes after sorting and duplicate removal, so duplicates take up no places and the
  // solutions dropped are those at the end of the quality order.
  if (st.SolutionCount > run.s.MaxNumberOfSavedBases) st.SolutionCount = run.s.MaxNumberOfSavedBases;

  // The results appear under their name only when complete, and the console says so only then:
  // the summary of the first solution, which the listing writes, is held back until the file
  // is in place.
  const std::string path = ResultsFileName(name);
  RecordFile file(path, mirvo::fio::Replace::WhenComplete);
  run.console.Hold();
  // If writing throws, the destructor ends the hold and discards the returned lines, so no summary
  // is shown for a file that was not finished. It also runs after the normal Release below, which
  // must therefore tolerate a second call.
  struct ReleaseOnExit {
    Console& console;
    ~ReleaseOnExit() { console.Release(); }
  } dropHeldOnFailure{run.console};
  file.Write(kRule);
  file.Write(kDash);
  file.Empty();
  file.Write(rec::Free("Tessal (v. 1.0): Solutions for " + Trimmed(name)));
  file.Empty();
  file.Write(kDash);
  file.Write(kRule);
  WRITE_PARAMETERS(run, file, true);

  const std::string quality = rec::Free("            Solutions ordered by quality                ");
  const std::string volume = rec::Free("          Solutions ordered by cell volume              ");
  // Mode 1 lists by volume only and leaves the store in that order. Mode 2 or above lists by
  // quality, then by volume; 3 also adds the relationships. Other values give the quality listing
  // alone.
  const int mode = run.s.SortSolutionsByQualityVsVolume;
  if (mode == 1) {
    SORT_SOLUTIONS(run, 1);
    file.Write(volume);
    WRITE_SOLUTIONS(run, file, 1);
  } else {
    file.Write(quality);
    WRITE_SOLUTIONS(run, file, 1);
    if (mode >= 2) {
      // SORT_SOLUTIONS reorders the store itself, so a full copy is kept to restore bases,
      // qualities and count together.
      const SolutionStore byQuality = st;
      file.Empty();
      file.Empty();
      file.Write(kRule);
      file.Write(volume);
      SORT_SOLUTIONS(run, 1);
      // Flag 0 keeps the console summary to the first solution by quality.
      WRITE_SOLUTIONS(run, file, 0);
      if (mode == 3) {
        file.Empty();
        file.Empty();
        file.Write(kRule);
        file.Write(rec::Free("           Relationships (volume based numbering)"));
        WRITE_RELATIONSHIPS(run, file);
      }
      // Back to the quality order of the first listing, which the LePage jobs follow.
      st = byQuality;
      if (run.LogOpen()) run.Log(rec::X(1) + "Sorting solutions by quality");
    }
  }
  // Closing comes before the success message, so a failure here leaves the message unprinted.
  file.Close();
  // The hold must end before the next line is printed, or that message would be held as well.
  // Replaying the summary afterwards puts the file name first.
  const std::vector<std::string> summary = run.console.Release();
  run.console.Line(rec::Free("Results saved in file : " + path));
  for (const std::string& line : summary) run.console.Line(line);
}

void OPEN_LOG_FILE(IndexingRun& run, const std::string& name) {
  // The run owns the log file, which stays open for later log lines after this function returns.
  run.log = std::make_unique<RecordFile>(LogFileName(name));
  RecordFile& file = *run.log;
  file.Write(kRule);
  file.Write(kDash);
  file.Empty();
  file.Write(rec::Free("          Report created by Tessal_03.exe (v. 1.0)"));
  file.Write(rec::Free("          for " + Trimmed(name)));
  file.Empty();
  file.Write(kDash);
  file.Write(kRule);
  WRITE_PARAMETERS(run, file, false);
}

void WRITE_LEPAGE_INPUT(IndexingRun& run) {
  RecordFile file(LePageFileName(), mirvo::fio::Replace::WhenComplete);
  // Asking for 5 jobs with 3 solutions writes 3. A setting of zero or less, or an empty store,
  // still creates the file, but without jobs.
  const int n = std::min(run.s.SaveLePage, run.store.SolutionCount);
  for (int k = 0; k < n; ++k) {
    const CellParameters p = CELL_PARAMETERS(run.store.SavedBasis[k]);
    file.Write(rec::X(2) + "NOSCREEN");
    file.Write(rec::X(2) + "METR      0.3");
    file.Write(rec::X(2) + "CELL" + rec::X(2) + fio::FormatF(p.a, 12, 6) + fio::FormatF(p.b, 12, 6) +
               fio::FormatF(p.c, 12, 6) + rec::X(3) + fio::FormatF(p.alpha, 10, 4) + fio::FormatF(p.beta, 10, 4) +
               fio::FormatF(p.gamma, 10, 4) + rec::X(2) + "P");
    file.Write(rec::X(2) + "CALC");
    file.Write(rec::X(2) + "QUIT");
  }
  file.Close();
}

}  // namespace tessal
