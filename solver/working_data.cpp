#include "solver/working_data.h"

namespace mirvo::solver {

Mat3 SymFromSix(const double* s) {
  // rows (s1, s6, s5), (s6, s2, s4), (s5, s4, s3); symmetric, so the storage order is moot
  return {s[0], s[5], s[4], s[5], s[1], s[3], s[4], s[3], s[2]};
}

}  // namespace mirvo::solver
