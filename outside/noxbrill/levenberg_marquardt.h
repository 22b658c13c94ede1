// Small damped least-squares minimiser (Levenberg–Marquardt) with a central-difference Jacobian,
// for the few-parameter geometry fits of the pattern-centre library.
//
// It minimises S(p) = sum_i r_i(p)^2 over n parameters (n small: the normal equations are
// solved by Cholesky in n x n). Each iteration solves (J^T J + lambda D) dp = -J^T r with D the
// diagonal of J^T J (Marquardt's scaling, so the damping does not depend on the parameters'
// units); a step that lowers S is taken and lambda shrinks, otherwise lambda grows. A step is
// shortened, as a whole, until no parameter moves by more than its MaxStep, which keeps a poor
// linearisation from throwing the parameters out of the region where the model holds.
//
// Derivatives are numerical: column j of J is (r(p + h_j e_j) - r(p - h_j e_j)) / (2 h_j) with
// h_j = DerivativeStep[j]. Results depend only on this arithmetic (no outside library).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace mirvo::noxbrill {

// Fills r (its size is the residual count given to LevenbergMarquardt) for the parameters p.
// Returns false when the residuals cannot be computed at p (the point counts as infinitely bad).
using ResidualFunction = std::function<bool(std::span<const double> p, std::span<double> r)>;

struct LmOptions {
  int MaxIterations = 200;
  // Converged when a taken step moves every parameter by less than StepTolerance times
  // (|p_j| + DerivativeStep[j]), or when S falls below AbsoluteCost.
  double StepTolerance = 1e-13;
  double AbsoluteCost = 0.0;
  // Per parameter: the difference step of the Jacobian and the largest move of one step.
  // Empty: 1e-6 and no limit.
  std::vector<double> DerivativeStep;
  std::vector<double> MaxStep;
};

enum class LmStatus {
  Converged,       // a step criterion was met
  IterationLimit,  // MaxIterations steps without meeting it; Parameters is the best point found
  Singular,        // J^T J at the best point is singular: some parameter combination is undetermined
  NotComputable,   // the residuals could not be computed at the start point
};

struct LmResult {
  LmStatus Status = LmStatus::NotComputable;
  std::vector<double> Parameters;  // the best point found
  double Cost = 0;                 // S at that point
  int Iterations = 0;
};

// Minimises from Start. ResidualCount must be at least the number of parameters for the
// problem to be determined.
LmResult LevenbergMarquardt(const ResidualFunction& Residuals, std::size_t ResidualCount, std::vector<double> Start,
                            const LmOptions& Options);

}  // namespace mirvo::noxbrill
