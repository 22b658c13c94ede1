// Sublattice tables of the indexing program: every lattice that contains a triple's lattice with index n.
//
// For a triple of reflections (rows of G) and n = 1 ... 16 the table holds the inverses of all
// upper-triangular Hermite normal forms M of determinant n, so that each candidate R = M^-1 . G
// is a reciprocal basis (rows) in which the three reflections have the integer indices M.
// Entry counts are the numbers of index-n sublattices of a 3-D lattice, sum_{d|n} d sigma(d).
#pragma once

#include <array>
#include <vector>

#include "indexer/lattice_arithmetic.h"

namespace tessal {

inline constexpr int kMaxSublatticeIndex = 16;
inline constexpr int kMaxCandidates = 651;

struct SublatticeTables {
  // Index n (1 ... 16) at position n - 1.
  std::array<std::vector<Mat3>, kMaxSublatticeIndex> SublatticeTable;
  int SublatticeCount(int n) const { return static_cast<int>(SublatticeTable[n - 1].size()); }
};

// Ordered factorisations of n into three factors, in the fixed order that fixes the order of
// the candidates.
const std::vector<std::array<int, 3>>& DiagonalFactors(int n);

void INIT_SUBLATTICE_TABLES(SublatticeTables& tables);
void FILL_SUBLATTICE_TABLE(SublatticeTables& tables, int n, const std::array<int, 3>& d);

// Candidates of index n (1 ... 16) for the triple G (rows = reflections), in table order.
void CANDIDATE_BASES(const SublatticeTables& tables, int n, const Mat3& G, std::vector<Mat3>& candidates);

}  // namespace tessal
