// Function multiversioning for the objectives' point and pair loops: each marked function is
// built in an AVX-512, an AVX2 and a baseline clone, and the widest the processor has is chosen
// once at load time.
//
// What the clones keep equal: no clone fuses a multiply with an add (the build has
// -ffp-contract=off), and square roots and divisions are correctly rounded at every vector
// width, so the value at one point or one pair is the same bits in every clone. What they do
// not: the loops' sums are split over as many vector lanes as the width holds (the omp simd
// reductions), so the last bits of a sum depend on the clone the processor takes. On one
// machine the value never depends on the run or on the number of threads.
#pragma once

#define MIRVO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
