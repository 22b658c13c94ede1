/*
 * Builds, for each index n from 1 to 16, the inverse matrices that turn a triple of reflections
 * into candidate reciprocal bases. INIT_SUBLATTICE_TABLES walks the diagonals from DiagonalFactors
 * and lets FILL_SUBLATTICE_TABLE append one inverse per choice of off-diagonal entries.
 * CANDIDATE_BASES then multiplies the stored inverses by the triple, so the tables must be filled
 * before it is called with n above 1.
 */
#include "indexer/sublattice_tables.h"

namespace tessal {

const std::vector<std::array<int, 3>>& DiagonalFactors(int n) {
  static const std::array<std::vector<std::array<int, 3>>, kMaxSublatticeIndex> kTable = {{
      {{1, 1, 1}},
      {{1, 1, 2}, {1, 2, 1}, {2, 1, 1}},
      {{1, 1, 3}, {1, 3, 1}, {3, 1, 1}},
      {{1, 1, 4}, {1, 4, 1}, {4, 1, 1}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}},
      {{1, 1, 5}, {1, 5, 1}, {5, 1, 1}},
      {{1, 1, 6}, {1, 6, 1}, {6, 1, 1}, {1, 2, 3}, {2, 1, 3}, {1, 3, 2}, {2, 3, 1}, {3, 1, 2}, {3, 2, 1}},
      {{1, 1, 7}, {1, 7, 1}, {7, 1, 1}},
      {{1, 1, 8}, {1, 8, 1}, {8, 1, 1}, {1, 2, 4}, {2, 1, 4}, {1, 4, 2}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}, {2, 2, 2}},
      {{1, 1, 9}, {1, 9, 1}, {9, 1, 1}, {1, 3, 3}, {3, 1, 3}, {3, 3, 1}},
      {{1, 1, 10}, {1, 10, 1}, {10, 1, 1}, {1, 2, 5}, {2, 1, 5}, {1, 5, 2}, {2, 5, 1}, {5, 1, 2}, {5, 2, 1}},
      {{1, 1, 11}, {1, 11, 1}, {11, 1, 1}},
      {{1, 1, 12},
       {1, 12, 1},
       {12, 1, 1},
       {1, 2, 6},
       {2, 1, 6},
       {1, 6, 2},
       {2, 6, 1},
       {6, 1, 2},
       {6, 2, 1},
       {1, 3, 4},
       {3, 1, 4},
       {1, 4, 3},
       {3, 4, 1},
       {4, 1, 3},
       {4, 3, 1},
       {2, 2, 3},
       {2, 3, 2},
       {3, 2, 2}},
      {{1, 1, 13}, {1, 13, 1}, {13, 1, 1}},
      {{1, 1, 14}, {1, 14, 1}, {14, 1, 1}, {1, 2, 7}, {2, 1, 7}, {1, 7, 2}, {2, 7, 1}, {7, 1, 2}, {7, 2, 1}},
      {{1, 1, 15}, {1, 15, 1}, {15, 1, 1}, {1, 3, 5}, {3, 1, 5}, {1, 5, 3}, {3, 5, 1}, {5, 1, 3}, {5, 3, 1}},
      {{1, 1, 16},
       {1, 16, 1},
       {16, 1, 1},
       {1, 2, 8},
       {2, 1, 8},
       {1, 8, 2},
       {2, 8, 1},
       {8, 1, 2},
       {8, 2, 1},
       {1, 4, 4},
       {4, 1, 4},
       {4, 4, 1},
       {4, 2, 2},
       {2, 4, 2},
       {2, 2, 4}},
  }};
  // n is not checked here; it must lie in 1 ... 16.
  return kTable[n - 1];
}

// A change of the basis R acts on the columns of M and reduces p and q modulo d[0] and s modulo
// d[1], so one diagonal gives d[0]^2 * d[1] matrices. For n = 2 the three diagonals give 1 + 2 + 4
// = 7.
void FILL_SUBLATTICE_TABLE(SublatticeTables& tables, int n, const std::array<int, 3>& d) {
  for (int p = 0; p < d[0]; ++p)
    for (int q = 0; q < d[0]; ++q)
      for (int s = 0; s < d[1]; ++s) {
        const Mat3 m{{{double(d[0]), double(p), double(q)}, {0.0, double(d[1]), double(s)}, {0.0, 0.0, double(d[2])}}};
        Mat3 inverse{};
        INVERSE3(m, inverse, 2.2250738585072014e-306);  // det = n >= 1: never singular
        tables.SublatticeTable[n - 1].push_back(inverse);
      }
}

void INIT_SUBLATTICE_TABLES(SublatticeTables& tables) {
  // Clearing first lets a repeated call rebuild the tables instead of appending the entries twice.
  for (auto& t : tables.SublatticeTable) t.clear();
  for (int n = 1; n <= kMaxSublatticeIndex; ++n)
    for (const auto& d : DiagonalFactors(n)) FILL_SUBLATTICE_TABLE(tables, n, d);
}

void CANDIDATE_BASES(const SublatticeTables& tables, int n, const Mat3& G, std::vector<Mat3>& candidates) {
  candidates.clear();
  // The one matrix of index 1 is the identity, so G is its own candidate.
  if (n == 1) {
    candidates.push_back(G);
    return;
  }
  for (const Mat3& t : tables.SublatticeTable[n - 1]) candidates.push_back(MATMUL(t, G));
}

}  // namespace tessal
