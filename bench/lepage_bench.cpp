// Benchmark of the lattice-symmetry search of LePage (FindBravaisLattice) on the cells and
// tolerances that are hard for it: needle and plate cells (on which spglib's own search crashes
// or runs for minutes), cells whose edges differ some fifty times given in oblique settings,
// lattices given by the rows a1, N a1 + a2, N^2 a1 + N a2 + a3 of their reduced cell, and wide
// tolerances, which admit the most groups of twofolds; beside them a face-centred cubic cell as
// the ab-initio step hands it over (target: every case within two seconds on one core; the user
// waits for it). A refused cell ends its case with the refusal.
#include "outside/lepage/bravais_lattice.h"

#include <benchmark/benchmark.h>

namespace {

using mirvo::lepage::Cell;

void BM_FindBravaisLattice(benchmark::State& state, const Cell& cell, double metr) {
  for (auto _ : state) {
    try {
      const mirvo::lepage::BravaisResult result = mirvo::lepage::FindBravaisLattice(cell, metr);
      if (result.LargestMisfit > metr) state.SkipWithError("a twofold beyond METR");
      benchmark::DoNotOptimize(result);
    } catch (const mirvo::lepage::LatticeError& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
}

constexpr Cell kPlateOfAHalf{0.5, 200, 200, 89, 91, 90};
constexpr Cell kPlateOfATenth{0.1, 1000, 1000, 89.99, 90.01, 90};
constexpr Cell kPlateOfAFifth{0.2, 500, 500, 89.9, 90.1, 90};
constexpr Cell kObliqueRatio50{5.044188, 15.124061, 5.044478, 1.9854, 3.4369, 1.9848};
constexpr Cell kObtuseRatio50{8.725210, 13.092020, 4.364777, 179.2360, 178.1221, 1.5365};
constexpr Cell kAcuteRatio50{9.575026, 3.193201, 9.576013, 1.1413, 1.1550, 1.9929};

BENCHMARK_CAPTURE(BM_FindBravaisLattice, fcc_metr_0_3, Cell{2.556191, 2.556191, 2.556191, 60, 60, 60}, 0.3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_5_x_200_metr_10, kPlateOfAHalf, 10);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_1_x_1000_metr_1, kPlateOfATenth, 1);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_1_x_1000_metr_3, kPlateOfATenth, 3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_1_x_1000_metr_10, kPlateOfATenth, 10);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_1_x_1000_metr_30, kPlateOfATenth, 30);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_1_x_1000_metr_60, kPlateOfATenth, 60);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_1_x_1000_metr_90, kPlateOfATenth, 90);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_0_2_x_500_metr_90, kPlateOfAFifth, 90);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, needle_1_x_1000_metr_0_3, Cell{1, 1, 1000, 90.1, 89.9, 90.05}, 0.3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, plate_1_5_x_500_metr_0_3, Cell{1.5, 500, 500, 89.9, 90.1, 90}, 0.3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, needle_0_75_x_800_metr_0_3, Cell{0.75, 1.5, 800, 89.8, 90.2, 90.1}, 0.3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, oblique_ratio_50_metr_1, kObliqueRatio50, 1);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, oblique_ratio_50_metr_3, kObliqueRatio50, 3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, obtuse_ratio_50_metr_3, kObtuseRatio50, 3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, acute_ratio_50_metr_3, kAcuteRatio50, 3);
// Given by oblique rows: the simple cubic a = 4 (N = 6) and the face-centred cubic a = 3.615
// (N = 10), and a needle whose reduction spglib gives up.
BENCHMARK_CAPTURE(BM_FindBravaisLattice, cubic_rows_of_n_6_metr_0_3,
                  Cell{4.000000, 24.331050, 146.041090, 1.5695, 9.5904, 9.4623}, 0.3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, fcc_rows_of_n_10_metr_0_3,
                  Cell{2.556191, 26.931143, 270.654641, 0.461546, 4.868492, 4.715004}, 0.3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, needle_3_x_698_metr_0_3, Cell{3.11, 5.09, 697.8, 90, 100.8, 35.0}, 0.3);
// The slow jobs: edges alike or far apart at wide tolerances, and the slowest cell of 3000
// random ones (a needle at METR 90).
BENCHMARK_CAPTURE(BM_FindBravaisLattice, rhombohedral_looking_650_7_metr_90, Cell{650.7, 650.7, 650.7, 120, 60, 109.5},
                  90);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, near_cubic_95_6_metr_77,
                  Cell{95.738689, 95.769323, 95.853789, 90.6325, 90.7420, 90.2060}, 77);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, edges_2_2_50_metr_1, Cell{2, 2, 50, 57, 91, 120}, 1);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, edges_0_48_12_0_6_metr_3, Cell{0.480, 12.0, 0.6, 90, 52, 90}, 3);
BENCHMARK_CAPTURE(BM_FindBravaisLattice, needle_0_18_x_712_metr_90,
                  Cell{0.176762, 0.178553, 712.404849, 79.9999, 32.5253, 87.7122}, 90);
// A hexagonal lattice with twelve cubic groups of twofolds tied at 28.9 degrees, every one of
// which is named to choose among them.
BENCHMARK_CAPTURE(BM_FindBravaisLattice, hexagonal_tie_26_4_metr_90,
                  Cell{26.445136427244712, 26.445136427244712, 23.93891059893236, 90, 90, 120}, 90);

}  // namespace

BENCHMARK_MAIN();
