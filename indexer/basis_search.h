// Basis search of the indexing program: the scan of volume steps around every test volume, the
// ranking of reflections at each step, the triple test, and the two candidate refits.
//
// Candidates and refitted bases are RECIPROCAL bases (rows b1, b2, b3); the indices of g are
// h = g . B^-1. Reflection positions are 0-based in C++ and printed 1-based in the log.
#pragma once

#include "indexer/indexing_run.h"

namespace tessal {

struct ExtentRow {
  double range;
  double step;
  int maxIndex;
};
const ExtentRow& EXTENT_TABLE(int E);
// c = round(range / step): the number of volume steps on either side of a test volume.
int VOLUME_STEPS(int E);
// The number of reflections to drop per volume step, min(N - 3, round((1 - f) N)).
int DROP_COUNT(int N, double f);
// The triple test: the volume ratio r passes as index n when |n - r| <= 0.35 and 1 <= n <= nmax.
int TRIPLE_INDEX(double r, int maxIndex);

// Relative half width of the band of volume steps scanned around a test volume.
double VOLUME_BAND(int E);

// The scan of all test volumes; the search at each volume step (SEARCH_AT_VOLUME) and the two
// refits of its candidates (REFIT_WITH_SUPPORTING, REFIT_FROM_SHORTEST) are internal to it.
void SEARCH_BASES(IndexingRun& run);
void RANK_REFLECTIONS(IndexingRun& run, int D);

}  // namespace tessal
