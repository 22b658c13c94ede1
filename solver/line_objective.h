// Objective function of the line strategies: how far the marked points of the indexed lines lie
// from the Kossel cones of the strained crystal, turned by each pattern's rotation parameters
// and seen with each pattern's corrected pattern centre and camera length.
//
// Strategy 3 tests the exact kinematic condition 2 v . g' = |g'|^2 at every point, strategy 4
// its first-order expansion, strategy 5 compares each line's fitted cone axis with its strained
// reciprocal vector; any other strategy value takes the exact path.
//
// Parameter vector X: 66 doubles, X[fit::Slot(n)] = X[n - 1] is parameter n, numbered as
// solver/strain_solver.h names them (the tensor, each pattern's centre shifts in units of its
// camera length and relative camera-length change, then the rotations q of every pattern). The
// exact and cone-axis paths turn the pattern's orientation by R(q) = ((1 - |q|^2) I + 2 q q^T -
// 2 [q]x) / (1 + |q|^2); the linearised path by I + [q]x. To first order R(q) is I - 2 [q]x, so strategy 4 reports, for
// the same small physical rotation, parameters of opposite sign and twice the size.
#pragma once

#include "solver/working_data.h"

#include <memory>

namespace mirvo::solver {

struct LinePoints;

// The value returned in place of one that cannot be computed (a strain with an eigenvalue -1,
// non-finite arithmetic): large and finite, so the minimiser backs away from it.
inline constexpr double kObjectiveCeiling = 1e30;

// 1000 S / (L LENGTH_SCALE^2), L the number of kept indexed lines of all patterns. Reads the
// working data only; the same X always gives the same value.
double FCN_LINES(const SolverWork& w, const double* X);

// The most threads a line objective spreads its patterns over.
inline constexpr int kMaxObjectiveThreads = 4;

// The threads one evaluation of the line objective is worth on `processors` processors: one
// more for every full share of serial work that pays for handing a part of it to a further
// thread (the measured share is stated in line_objective.cpp), at most one per processor,
// kMaxObjectiveThreads and one per pattern. Small data (a few patterns of 16 lines) get one.
int ObjectiveThreads(const SolverWork& w, int processors);

// FCN_LINES for the length of one fit: the patterns of every evaluation are spread over a few
// threads of the worker pool (common/worker_pool.h) when the work pays for it, and what
// depends on the data alone is worked out once. The value is bit for bit that of FCN_LINES,
// for any number of threads. The working data must not change while the object is in use.
class LineObjective {
 public:
  // At most `threads` threads, taken as given (tests and benchmarks compare the counts);
  // threads <= 0: ObjectiveThreads for the processors the calling thread may use.
  explicit LineObjective(const SolverWork& w, int threads = 0);
  ~LineObjective();
  LineObjective(const LineObjective&) = delete;
  LineObjective& operator=(const LineObjective&) = delete;

  double operator()(const double* X) const;
  // The threads an evaluation runs on at most (the pool may have fewer).
  int Threads() const;

 private:
  const SolverWork& w_;
  int threads_ = 1;
  // The points of the lines as the objective's vector lanes take them, and for strategy 4 their
  // 1 / |e|: fixed by the data, so made once for the fit.
  std::unique_ptr<LinePoints> points_;
};

// The crystal strain of the six tensor parameters in SolveMode 0 (strain in the detector frame
// of pattern 1) and 1 (through TMATRIX); in SolveMode 2 the stress matrix Sym(X1..X6).
Mat3 TensorParameters(const SolverWork& w, const double* X);

// Finv = (I + E)^-1; false for a singular I + E (a strain with an eigenvalue -1).
bool InvertStrain(const Mat3& E, Mat3& Finv);

// R(q) of the exact path: la::RodriguesToMatrix(-q) but for the last bits, its nine quotients
// taken as products with 1 / (1 + |q|^2). The fits of the exact path follow these bits; a test
// holds it to the shared rotation.
Mat3 ExactRotation(const Vec3& q);

// Strategy 5's term |g'_m - AXIS_m|^2 of each line m < lines, the lines side by side in vector
// lanes (built for the machine's vector width, solver/vector_clones.h). From each line's nine sums
// of its detector-frame rays u, sums[0..5][m] = the xx, xy, xz, yy, yz, zz elements of sum u u^T
// and sums[6..8][m] = sum u, turned into the crystal frame by the working orientation Mp
// (N = Mp Nu Mp^T, b = Mp bu): AXIS = 2 v / |v|^2 with v = N^-1 b, g'_m = (g0[m], g1[m], g2[m]).
// The arithmetic is ConeAxisFromSums's on N and b, without its test of whether the rays determine
// a cone (the data reader leaves out the lines that determine none): a line whose |det N| is
// below 2^-52 (INVMAT's tolerance) or whose v is null or not finite counts as a null axis, |g'|^2.
// Lanes for speed: a line at a time through INVMAT makes the strategy-5 objective at the capacity
// a third slower (FitLineObjective, bench/solver_bench.cpp: 84 against 62 us); a test holds the
// lanes to the shared cone fit bit for bit.
void ConeAxisTerms(int lines, const double (*sums)[kMaxLines], const Mat3& Mp, const double* g0, const double* g1,
                   const double* g2, double* terms);

}  // namespace mirvo::solver
