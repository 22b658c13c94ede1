/*
 * Minimises a sum of squares by damped normal equations, with the residual function as its only
 * view of the problem. Each outer iteration builds J^T J and J^T r at the current point, and an
 * inner loop then raises the damping until a trial step lowers the sum or the damping runs out.
 * The point, its residuals and its cost must change together, since the next Jacobian and the next
 * comparison rely on all three. After the loop the normal matrix is built once more at the final
 * point to judge whether the parameters are determined.
 */
#include "outside/noxbrill/levenberg_marquardt.h"

#include "common/linalg.h"

#include <algorithm>
#include <cmath>

namespace mirvo::noxbrill {
namespace {

// An n x n matrix, row-major, as common/linalg.h's Cholesky factor takes it.
struct Matrix {
  std::size_t n = 0;
  std::vector<double> v;
  explicit Matrix(std::size_t size) : n(size), v(size * size, 0.0) {}
  double& operator()(int i, int j) { return v[i * n + j]; }
  double operator()(int i, int j) const { return v[i * n + j]; }
};

// Solves A x = b (x holds b on entry) for a symmetric positive-definite A by A = L L^T. False
// when A is not positive definite to working precision.
bool CholeskySolve(const Matrix& A, std::vector<double>& x) {
  // Both substitutions work in place: each row reads only entries of x that are already solved, so
  // the first must run upwards and the second downwards. On failure x still holds b.
  const int n = static_cast<int>(A.n);
  Matrix L(A.n);
  if (!la::CholeskyLower(n, A, L)) return false;
  for (int i = 0; i < n; ++i) {  // L y = b
    double s = x[i];
    for (int k = 0; k < i; ++k) s -= L(i, k) * x[k];
    x[i] = s / L(i, i);
  }
  for (int i = n; i-- > 0;) {  // L^T x = y
    double s = x[i];
    for (int k = i + 1; k < n; ++k) s -= L(k, i) * x[k];
    x[i] = s / L(i, i);
  }
  return true;
}

// True when J^T J, scaled to unit diagonal, is positive definite with every Cholesky pivot
// above 1e-14 (a condition number below about 1e14): every parameter is determined.
bool WellDetermined(const Matrix& A) {
  const int n = static_cast<int>(A.n);
  for (int i = 0; i < n; ++i)
    if (!(A(i, i) > 0)) return false;
  Matrix C(A.n), L(A.n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) C(i, j) = A(i, j) / std::sqrt(A(i, i) * A(j, j));
  if (!la::CholeskyLower(n, C, L)) return false;
  // A squared pivot is the part of a column that the earlier ones cannot reproduce. Two scaled
  // columns with product 0.8 leave 1 - 0.64 = 0.36; parallel columns leave 0.
  for (int j = 0; j < n; ++j)
    if (!(L(j, j) * L(j, j) > 1e-14)) return false;
  return true;
}

double SumOfSquares(const std::vector<double>& r) {
  double s = 0;
  for (double x : r) s += x * x;
  return s;
}

}  // namespace

LmResult LevenbergMarquardt(const ResidualFunction& Residuals, std::size_t ResidualCount, std::vector<double> Start,
                            const LmOptions& Options) {
  const std::size_t n = Start.size();
  const std::size_t m = ResidualCount;
  // Option vectors shorter than n leave the remaining parameters at these defaults; a limit of 0
  // means no limit.
  std::vector<double> h(n, 1e-6), limit(n, 0.0);
  for (std::size_t j = 0; j < n && j < Options.DerivativeStep.size(); ++j) h[j] = Options.DerivativeStep[j];
  for (std::size_t j = 0; j < n && j < Options.MaxStep.size(); ++j) limit[j] = Options.MaxStep[j];

  LmResult result;
  result.Parameters = Start;
  std::vector<double> r(m), rPlus(m), rMinus(m), rTrial(m);
  if (!Residuals(Start, r)) return result;
  double cost = SumOfSquares(r);
  if (!std::isfinite(cost)) return result;
  result.Cost = cost;

  std::vector<double>& p = result.Parameters;
  std::vector<double> trial(n), step(n), J(m * n);
  Matrix A(n);
  std::vector<double> g(n);

  // Fills J, A = J^T J and g = J^T r. The captured r must belong to the point passed in, as the
  // one-sided differences and g use it. If neither side can be computed the column becomes zero,
  // which WellDetermined later reports as undetermined.
  const auto jacobian = [&](const std::vector<double>& at) {
    std::vector<double> q = at;
    for (std::size_t j = 0; j < n; ++j) {
      q[j] = at[j] + h[j];
      const bool plus = Residuals(q, rPlus);
      q[j] = at[j] - h[j];
      const bool minus = Residuals(q, rMinus);
      q[j] = at[j];
      for (std::size_t i = 0; i < m; ++i) {
        double d = 0;
        if (plus && minus)
          d = (rPlus[i] - rMinus[i]) / (2 * h[j]);
        else if (plus)
          d = (rPlus[i] - r[i]) / h[j];
        else if (minus)
          d = (r[i] - rMinus[i]) / h[j];
        J[i * n + j] = std::isfinite(d) ? d : 0.0;
      }
    }
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a; b < n; ++b) {
        double s = 0;
        for (std::size_t i = 0; i < m; ++i) s += J[i * n + a] * J[i * n + b];
        A(a, b) = A(b, a) = s;
      }
      double s = 0;
      for (std::size_t i = 0; i < m; ++i) s += J[i * n + a] * r[i];
      g[a] = s;
    }
  };

  double lambda = 1e-3;
  result.Status = LmStatus::IterationLimit;
  for (int iteration = 0; iteration < Options.MaxIterations; ++iteration) {
    result.Iterations = iteration + 1;
    if (cost <= Options.AbsoluteCost) {
      result.Status = LmStatus::Converged;
      break;
    }
    jacobian(p);
    bool taken = false;
    bool exhausted = false;
    while (!taken) {
      // From 1e-3, about twenty rejections in a row reach this end.
      if (lambda > 1e16) {
        exhausted = true;  // no direction lowers S any more: p is a minimum to working precision
        break;
      }
      Matrix M = A;
      // A parameter without influence has a zero diagonal; damping it with 1.0 keeps M solvable.
      for (std::size_t j = 0; j < n; ++j) M(j, j) += lambda * (A(j, j) > 0 ? A(j, j) : 1.0);
      for (std::size_t j = 0; j < n; ++j) step[j] = -g[j];
      if (!CholeskySolve(M, step)) {
        lambda *= 10;
        continue;
      }
      double shrink = 1.0;
      // One common factor keeps the step's direction: with limits of 0.05, a step of (0.2, 0.01)
      // is scaled by 0.25 to (0.05, 0.0025).
      for (std::size_t j = 0; j < n; ++j)
        if (limit[j] > 0 && std::fabs(step[j]) > limit[j]) shrink = std::min(shrink, limit[j] / std::fabs(step[j]));
      for (std::size_t j = 0; j < n; ++j) trial[j] = p[j] + shrink * step[j];
      const bool computable = Residuals(trial, rTrial);
      const double trialCost = computable ? SumOfSquares(rTrial) : 0.0;
      if (computable && std::isfinite(trialCost) && trialCost < cost) {
        // Must be judged before p is overwritten. Adding h[j] keeps the threshold above zero for a
        // parameter at 0.
        bool small = true;
        for (std::size_t j = 0; j < n; ++j)
          if (std::fabs(trial[j] - p[j]) >= Options.StepTolerance * (std::fabs(p[j]) + h[j])) small = false;
        p = trial;
        r.swap(rTrial);
        cost = trialCost;
        lambda = std::max(lambda / 10, 1e-12);
        taken = true;
        if (small) exhausted = true;
      } else {
        lambda *= 10;
      }
    }
    result.Cost = cost;
    if (exhausted) {
      result.Status = LmStatus::Converged;
      break;
    }
  }
  // A still belongs to the point before the last step, so it is rebuilt here. Singular replaces
  // even Converged.
  jacobian(p);
  if (!WellDetermined(A)) result.Status = LmStatus::Singular;
  return result;
}

}  // namespace mirvo::noxbrill
