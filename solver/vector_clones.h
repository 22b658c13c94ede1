// Function multiversioning for the objectives' point and pair loops: each marked function is
// built in an AVX-512, an AVX2 and a baseline clone, and the widest the processor has is chosen
// once at load time. A marked function is called from its own file only, where the call goes
// through the choice; another file calls a plain function there that calls it (a call from
// another file can reach the choosing code itself, or one clone by name, under clang 14 and lld).
//
// What the clones keep equal: no clone fuses a multiply with an add (the build has
// -ffp-contract=off), and square roots and divisions are correctly rounded at every vector
// width, so the value at one point or one pair is the same bits in every clone. The line
// objective's sums run in lanes whose number the code fixes, so its value is the same bits in
// every clone too. The intersection objective's pair sums are omp simd reductions, split over
// as many lanes as the width holds, so their last bits depend on the clone the processor takes.
// On one machine no value depends on the run or on the number of threads.
#pragma once

#define MIRVO_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
