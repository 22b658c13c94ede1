// The six argument arrays of one StrainSolver call, with the caller's defaults (bounds 200,
// identity transform) and sentinels in the output arrays, for the solver tests.
#pragma once

#include <algorithm>
#include <array>
#include <initializer_list>

namespace mirvo::solver::test {

inline constexpr double kSentinel = 1234.5;

struct SolverCall {
  std::array<double, 10> CTRL{};
  std::array<int, 36> FIXED{};
  std::array<int, 36> BOUNDS{};
  std::array<double, 36> TRANSF{};
  std::array<double, 66> VALUES{};
  std::array<double, 66> ERRORS{};

  SolverCall(int mode, int strategy, int level, int sens, std::initializer_list<int> fixed = {}) {
    CTRL.fill(kSentinel);
    CTRL[0] = mode;
    CTRL[1] = strategy;
    CTRL[2] = level;
    CTRL[3] = static_cast<double>(fixed.size());
    CTRL[4] = sens;
    std::copy(fixed.begin(), fixed.end(), FIXED.begin());
    BOUNDS.fill(200);
    for (int i = 0; i < 6; ++i) TRANSF[i + 6 * i] = 1.0;
    VALUES.fill(kSentinel);
    ERRORS.fill(kSentinel);
  }
};

}  // namespace mirvo::solver::test
