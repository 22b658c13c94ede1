// Reduction of a lattice basis to its Niggli cell, needle and plate cells included.
//
// A basis has its vectors as rows (Å); N is the integer matrix whose rows are the reduced vectors
// in terms of the given ones (reduced basis = N · given basis), of determinant +1.
//
// Two stages. First a Minkowski reduction in whole-multiple steps, the greedy algorithm of
// Nguyen & Stehlé (ACM Trans. Algorithms 5 (2009) 46), which in three dimensions ends with three
// shortest independent rows (a Buerger cell, the cell Le Page's twofold search needs): the rows are
// sorted by length and each one in turn is replaced by its difference from the nearest point of the
// lattice of the shorter ones, and inserted among them when it has become shorter. A row is moved
// by the whole nearest multiple at once, so a needle of 700 Å on rows of 3 Å needs a few steps,
// where the unit steps of Křivý & Gruber need hundreds (spglib's Niggli reduction gives up after
// a hundred and fails on such cells). Then spglib's Niggli reduction (Křivý & Gruber, Acta Cryst.
// A32 (1976) 297, with the tolerances of Grosse-Kunstleve, Sauter & Adams, Acta Cryst. A60 (2004)
// 1–6) of that cell, which needs a few unit steps at most, fixes the signs and the choices at the
// boundaries of the Buerger cell, so that every setting of a lattice gives the same reduced cell;
// its tolerance on the squared lengths and doubled scalar products is 1e-5 of the shortest squared
// row. Where it still fails, the Buerger cell stands.
#pragma once

#include "common/linalg.h"

namespace mirvo::lepage {

enum class ReductionStatus { Reduced, ShortRow, TooManySteps };

struct CellReduction {
  ReductionStatus Status = ReductionStatus::Reduced;
  la::Mat3 N{};  // integer-valued, det +1
  la::Mat3 R{};  // N · Basis: rows in ascending length
};

// The reduction stops with ShortRow as soon as a row falls below ShortestRow: the lattice has such
// a row (in a nearly flat cell some rows are
// far shorter than its edges). The volume tells it before any step: the shortest row of a lattice
// of volume V is at most 2^(1/6) V^(1/3) long (Hermite's constant of three dimensions, γ₃³ = 2).
// kMostReductionSteps is far above what any cell within the limits of bravais_lattice.h needs (a
// few dozen steps for rows that differ 10⁴ times, given in a setting of rows 10⁴ times longer).
inline constexpr int kMostReductionSteps = 1000;
CellReduction ReduceCell(const la::Mat3& Basis, double ShortestRow);

}  // namespace mirvo::lepage
