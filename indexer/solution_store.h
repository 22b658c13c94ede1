// Solution store of the indexing program: scoring of candidate cells, keeping the best distinct
// ones (at most 128), their refinement after the search, duplicate removal and ordering.
//
// Stored bases are DIRECT bases (rows a1, a2, a3); the Miller indices of g are h_j = a_j . g.
// A reflection is "tight" when in range and max_j |h_j - round h_j| <= c/2, "loose" when <= c
// (c = _TheMainCriterion); Quality = w1 * tight + w2 * loose. Store indices are 0-based here
// and shown 1-based in the log.
#pragma once

#include "indexer/indexing_run.h"

namespace tessal {

struct Counts {
  int tight = 0;
  int loose = 0;
  double quality = 0.0;
};

// Rows of T = Q . P^-1 integer within tolerance and |det T| = 1: P and Q span the same lattice.
bool SAME_LATTICE(const Mat3& P, const Mat3& Q);

Counts COUNT_SUPPORTING(const IndexingRun& run, const Mat3& B);
// The first half of TRY_BASIS, which reads only the run's settings and reflections: the
// reduced direct basis B of the reciprocal basis K and its counts at test volume V; true when
// B is to be saved.
bool BASIS_TO_SAVE(const IndexingRun& run, double V, const Mat3& K, Mat3& B, Counts& c);
// Candidate K = rows of a reciprocal basis, at the current test volume.
void TRY_BASIS(IndexingRun& run, const Mat3& K);
void SAVE_BASIS(IndexingRun& run, Mat3 B, Counts counts);
bool SIMILAR_SOLUTION(IndexingRun& run, const Mat3& B, const Counts& counts);
void FIND_WORST_SOLUTION(IndexingRun& run);
// Returns true when a row was divided; V is the cell volume of B.
bool DIVIDE_INDICES(IndexingRun& run, Mat3& B, double V);
// Returns true (failed) when too few reflections qualify or a fit is singular; B unchanged then.
bool REFINE_WITH_TOLERANCE(const IndexingRun& run, double tolerance, Mat3& B);
void REFINE_SOLUTIONS(IndexingRun& run);
// Order 0 by quality, 1 by volume. Sorting alone; see REFINE_AND_SORT_SOLUTIONS.
void SORT_SOLUTIONS(IndexingRun& run, int order);
void REFINE_AND_SORT_SOLUTIONS(IndexingRun& run, int order);
void REMOVE_DUPLICATE_SOLUTIONS(IndexingRun& run);
void DELETE_SOLUTION(IndexingRun& run, int k);

}  // namespace tessal
