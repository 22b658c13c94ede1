/*
 * Expands six tensor components into a symmetric matrix, each shear filling two.
 */
#include "solver/working_data.h"

namespace mirvo::solver {

Mat3 SymFromSix(const double* s) { return {{{s[0], s[5], s[4]}, {s[5], s[1], s[3]}, {s[4], s[3], s[2]}}}; }

}  // namespace mirvo::solver
