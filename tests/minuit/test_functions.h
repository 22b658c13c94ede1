// Objective functions shared by the minimiser's validation tests and its benchmark; each is
// written once more in iminuit_reference.py, which runs MINUIT2 (python3-iminuit) on it.
//
// Parameters are 1-based as in minuit/minuit.h: x[0] is unused. A case gives start, step and
// limits per parameter (lower == upper == 0: none) and the MIGRAD tolerance.
#pragma once

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace minuit::testing {

struct ParameterSetup {
  double start, step, lower, upper;
};

struct Case {
  std::string name;  // also the function's name in iminuit_reference.py
  double tolerance;
  std::vector<ParameterSetup> params;
  bool singular_minimum;            // Hessian singular at the minimum: parabolic errors are undefined
  std::vector<double> known_sigma;  // analytic parabolic errors where known (else empty)
  long call_limit = 0;              // MIGRAD call limit for both minimisers; 0: MINUIT's default
};

// Test names and failure messages show the case by its name.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Covariance of the correlated quadratics: C_ij = s_i s_j rho_ij.
struct Quadratic {
  std::vector<double> mu;
  std::vector<double> sigma;
  std::vector<std::vector<double>> corr;
  std::vector<std::vector<double>> precision;  // C^-1 (Gauss-Jordan, computed once)
};

inline std::vector<std::vector<double>> Inverse(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (std::size_t j = 0; j < n; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      if (f == 0.0) continue;
      for (std::size_t j = 0; j < n; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  return inv;
}

inline Quadratic MakeQuadratic(std::vector<double> mu, std::vector<double> sigma,
                               std::vector<std::vector<double>> corr) {
  Quadratic q{std::move(mu), std::move(sigma), std::move(corr), {}};
  const std::size_t n = q.mu.size();
  std::vector<std::vector<double>> c(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) c[i][j] = q.sigma[i] * q.sigma[j] * q.corr[i][j];
  q.precision = Inverse(c);
  return q;
}

// Four parameters with strong correlations of both signs.
inline const Quadratic& Quadratic4() {
  static const Quadratic q =
      MakeQuadratic({1.0, -2.0, 0.5, 3.0}, {1.0, 2.0, 0.5, 3.0},
                    {{1.0, 0.8, -0.3, 0.2}, {0.8, 1.0, -0.1, 0.5}, {-0.3, -0.1, 1.0, -0.4}, {0.2, 0.5, -0.4, 1.0}});
  return q;
}

// 66 parameters (the solver's maximum), AR(1) correlations rho^|i-j| with rho = 0.6.
inline const Quadratic& Quadratic66() {
  static const Quadratic q = [] {
    const int n = 66;
    std::vector<double> mu(n), sigma(n);
    std::vector<std::vector<double>> corr(n, std::vector<double>(n));
    for (int i = 0; i < n; ++i) {
      mu[i] = 2.0 * std::sin(i + 1.0);
      sigma[i] = 0.5 + 0.25 * ((i + 1) % 7);
      for (int j = 0; j < n; ++j) corr[i][j] = std::pow(0.6, std::abs(i - j));
    }
    return MakeQuadratic(mu, sigma, corr);
  }();
  return q;
}

inline double EvalQuadratic(const Quadratic& q, const std::vector<double>& x) {
  const std::size_t n = q.mu.size();
  double f = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double di = x[i + 1] - q.mu[i];
    double row = 0.0;
    for (std::size_t j = 0; j < n; ++j) row += q.precision[i][j] * (x[j + 1] - q.mu[j]);
    f += di * row;
  }
  return f;
}

inline double Rosenbrock(const std::vector<double>& x) {
  const double a = 1.0 - x[1], b = x[2] - x[1] * x[1];
  return a * a + 100.0 * b * b;
}

inline double Wood(const std::vector<double>& x) {
  const double x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4];
  return 100.0 * std::pow(x2 - x1 * x1, 2) + std::pow(1.0 - x1, 2) + 90.0 * std::pow(x4 - x3 * x3, 2) +
         std::pow(1.0 - x3, 2) + 10.1 * (std::pow(x2 - 1.0, 2) + std::pow(x4 - 1.0, 2)) +
         19.8 * (x2 - 1.0) * (x4 - 1.0);
}

inline double PowellSingular(const std::vector<double>& x) {
  const double x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4];
  return std::pow(x1 + 10.0 * x2, 2) + 5.0 * std::pow(x3 - x4, 2) + std::pow(x2 - 2.0 * x3, 4) +
         10.0 * std::pow(x1 - x4, 4);
}

// Unconstrained minimum at x1 = 5/3 lies beyond the limit 1: the constrained minimum is x1 = 1,
// x2 = 1 - 0.25 * x1 = 0.75.
inline double AtLimit(const std::vector<double>& x) {
  return std::pow(x[1] - 2.0, 2) + std::pow(x[2] - 1.0, 2) + 0.5 * x[1] * x[2];
}

// Minimum (3, -2) inside [-10, 10]^2, started in the opposite corner.
inline double BoundedFar(const std::vector<double>& x) {
  const double a = (x[1] - 3.0) / 0.5, b = (x[2] + 2.0) / 1.5;
  return a * a + b * b + 0.6 * a * b;
}

inline double Evaluate(const std::string& name, const std::vector<double>& x) {
  if (name == "quadratic4") return EvalQuadratic(Quadratic4(), x);
  if (name == "rosenbrock") return Rosenbrock(x);
  if (name == "wood") return Wood(x);
  if (name == "powell_singular") return PowellSingular(x);
  if (name == "at_limit") return AtLimit(x);
  if (name == "bounded_far") return BoundedFar(x);
  if (name == "quadratic66") return EvalQuadratic(Quadratic66(), x);
  return NAN;
}

inline std::vector<Case> ValidationCases() {
  std::vector<Case> cases;
  {
    Case c{"quadratic4", 0.01, {}, false, Quadratic4().sigma};
    for (int i = 0; i < 4; ++i) c.params.push_back({0.0, 0.5, 0.0, 0.0});
    cases.push_back(c);
  }
  cases.push_back({"rosenbrock", 0.1, {{-1.2, 0.1, 0, 0}, {1.0, 0.1, 0, 0}}, false, {}});
  // Wood's function needs more than MINUIT's default 680 calls (MINUIT2 itself stops there).
  cases.push_back({"wood", 0.1, {{-3, 0.1, 0, 0}, {-1, 0.1, 0, 0}, {-3, 0.1, 0, 0}, {-1, 0.1, 0, 0}}, false, {}, 5000});
  cases.push_back(
      {"powell_singular", 0.1, {{3, 0.1, 0, 0}, {-1, 0.1, 0, 0}, {0, 0.1, 0, 0}, {1, 0.1, 0, 0}}, true, {}});
  cases.push_back({"at_limit", 0.01, {{0.0, 0.1, -1.0, 1.0}, {0.0, 0.1, 0, 0}}, false, {}});
  {
    // In a = (x1 - 3)/0.5, b = (x2 + 2)/1.5 the Hessian is [[2, 0.6], [0.6, 2]], so
    // V_aa = V_bb = 2/3.64 and the errors are 0.5 and 1.5 times sqrt(4/3.64).
    const double e = std::sqrt(4.0 / 3.64);
    cases.push_back(
        {"bounded_far", 0.01, {{-9.5, 1.0, -10.0, 10.0}, {9.5, 1.0, -10.0, 10.0}}, false, {0.5 * e, 1.5 * e}});
  }
  {
    Case c{"quadratic66", 0.001, {}, false, Quadratic66().sigma};
    for (int i = 0; i < 66; ++i) c.params.push_back({0.0, 0.5, -20.0, 20.0});
    cases.push_back(c);
  }
  return cases;
}

}  // namespace minuit::testing
