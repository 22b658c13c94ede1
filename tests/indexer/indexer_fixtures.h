// Test fixtures of the indexing program: lattices of every crystal family, reflection sets made
// from them, input files, in-process runs, and brute-force lattice invariants as oracles.
#pragma once

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/indexing_run.h"

namespace tessal::test {

// Rows = direct basis vectors (Angstrom) of a primitive cell.
Mat3 CellFromParameters(double a, double b, double c, double alpha, double beta, double gamma);
Mat3 RandomRotation(std::mt19937_64& random);
Mat3 Rotated(const Mat3& rows, const Mat3& rotation);
// Reciprocal basis rows b_j with a_i . b_j = delta_ij.
Mat3 Reciprocal(const Mat3& direct);

// The `count` shortest reciprocal-lattice vectors of distinct directions with indices up to
// `maxIndex` in the primitive reciprocal basis (ties broken at random).
std::vector<Vec3> LowIndexReflections(const Mat3& direct, int count, int maxIndex, std::mt19937_64& random);

// An input file: the count, the vectors, then `keys` (key records and their value records).
std::string IdxText(const std::vector<Vec3>& g, const std::string& keys = "");

// One complete run in this process, on a fresh context.
struct InProcessRun {
  std::ostringstream console;
  IndexingRun run{console};
  int status = -1;
};
void RunFile(InProcessRun& r, const std::string& name);

// Successive minima |v1| <= |v2| <= |v3| of the lattice spanned by the rows, by enumeration of
// the integer combinations in [-range, range]^3 of a basis that is first LLL-free reduced by
// brute force of small combinations; and the cell volume.
struct LatticeInvariants {
  double minima[3];
  double volume;
};
LatticeInvariants Invariants(const Mat3& rows, int range = 4);
// Same lattice by invariants: volumes and successive minima agree to `tolerance` (relative).
bool SameInvariants(const Mat3& p, const Mat3& q, double tolerance);
// Same lattice in the same frame: T = Q P^-1 is an integer matrix of determinant +-1.
bool SameLatticeExactly(const Mat3& p, const Mat3& q, double tolerance);

}  // namespace tessal::test
