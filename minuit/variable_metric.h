// Variable-metric minimisation core of the minimiser: numerical gradient, line search, rank-two
// update and numerical Hessian, all in internal (unbounded) coordinates.
//
// Conventions: vectors are indexed 0..n-1 by internal parameter index; matrices are dense,
// symmetric, row-major n x n. V is the inverse of the Hessian of F (not of F/2), so the
// estimated distance to the minimum is EDM = g^T V g / 2 and parabolic errors are
// sqrt(2 UP V_ii). The function returns +inf for any non-finite value (the caller maps them) and
// may throw to abandon a search (the call limit); every routine leaves its state consistent
// up to the last completed step when that happens.
//
// Method: W. C. Davidon, "Variable metric method for minimization" (1959/1991); R. Fletcher,
// "A new approach to variable metric algorithms", Comput. J. 13 (1970) 317 (the switch between
// the DFP and BFGS forms of the update); F. James, MINUIT reference manual, CERN D506 (step
// sizes of the numerical derivatives, EDM, line search, positive-definite forcing).
#pragma once

#include <functional>
#include <iosfwd>
#include <vector>

namespace minuit::detail {

using InternalFunction = std::function<double(const std::vector<double>&)>;

struct Matrix {
  int n = 0;
  std::vector<double> a;
  Matrix() = default;
  explicit Matrix(int size) : n(size), a(static_cast<std::size_t>(size) * size, 0.0) {}
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(i) * n + j]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(i) * n + j]; }
};

// Gradient g, diagonal second derivatives g2 and the difference steps used for them.
struct GradientState {
  std::vector<double> g, g2, gstep;
};

// Machine-precision constants of the numerical derivatives (after MINUIT's EPSMAC/EPSMA2).
double MachineEps();
double MachineEps2();

// Starting derivative estimates from the user's steps in internal units (dirin).
GradientState InitialGradient(const std::vector<double>& x, const std::vector<double>& dirin, double up,
                              const std::vector<bool>& bounded);

// Two-point central-difference gradient with steps adapted to the curvature, up to `cycles`
// refinements per parameter. fx = F(x).
void NumericalGradient(const InternalFunction& f, const std::vector<double>& x, double fx, double up,
                       const std::vector<bool>& bounded, int cycles, GradientState& gs);

// Full numerical second-derivative matrix at x (fx = F(x)), forced positive definite and
// inverted into V. Also refreshes gs.g and gs.g2, and sets flat[i] where F did not change along
// parameter i beyond rounding even at the largest step tried. Returns true when no forcing was
// needed.
bool NumericalHessian(const InternalFunction& f, const std::vector<double>& x, double fx, double up,
                      const std::vector<bool>& bounded, GradientState& gs, Matrix& V, std::vector<bool>& flat);

// Forces a symmetric matrix positive definite (scaled eigenvalues raised to at least a small
// fraction of the largest). Returns true when nothing needed changing.
bool ForcePositiveDefinite(Matrix& m);

// Inverse of a symmetric positive-definite matrix by Cholesky; false when not positive definite.
bool InvertPositiveDefinite(const Matrix& m, Matrix& inverse);

struct MigradSettings {
  double tolerance = 0.1;
  double up = 1.0;
  std::vector<bool> bounded;
  bool final_hessian = true;      // compute the full Hessian at convergence when V is not reliable
  std::ostream* trace = nullptr;  // iteration lines (print level >= 2) when not null
  int print_level = 0;
};

struct MigradState {
  std::vector<double> x;
  double fval = 0.0;
  double edm = 0.0;
  GradientState grad;
  bool grad_valid = false;  // grad belongs to x (else it is only a start estimate)
  Matrix V;
  bool V_valid = false;
  bool V_accurate = false;  // V comes from an unforced full Hessian
  std::vector<bool> flat;   // of the last full Hessian (empty before one): see NumericalHessian
  double dcovar = 1.0;      // relative size of recent updates of V (1: V is a rough guess)
  int iterations = 0;
  bool converged = false;
};

// MIGRAD from state.x. grad holds start estimates (InitialGradient) or a previous gradient;
// V is used as the starting metric when V_valid. The state is updated after every iteration.
void RunMigrad(const InternalFunction& f, const MigradSettings& settings, MigradState& state);

}  // namespace minuit::detail
