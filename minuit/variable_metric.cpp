#include "minuit/variable_metric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "common/linalg.h"

namespace minuit::detail {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Largest internal step for a bounded parameter: the sine transform has period 2 pi, so larger
// steps would alias.
constexpr double kMaxBoundedStep = 0.5;

std::string Num(double v, int precision = 6) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  return std::string(buf, r.ptr);
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

std::vector<double> Times(const Matrix& m, const std::vector<double>& v) {
  std::vector<double> r(v.size(), 0.0);
  for (int i = 0; i < m.n; ++i) {
    double s = 0.0;
    for (int j = 0; j < m.n; ++j) s += m(i, j) * v[j];
    r[i] = s;
  }
  return r;
}

double Edm(const Matrix& V, const std::vector<double>& g) { return 0.5 * Dot(g, Times(V, g)); }

// Starting metric from the diagonal second derivatives alone.
void DiagonalMetric(const GradientState& gs, Matrix& V) {
  const int n = static_cast<int>(gs.g2.size());
  V = Matrix(n);
  for (int i = 0; i < n; ++i) {
    const double g2 = gs.g2[i];
    V(i, i) = (g2 > 0.0 && std::isfinite(g2)) ? 1.0 / g2 : 1.0;
  }
}

// Cyclic Jacobi eigenvalues of a symmetric matrix (small n; accuracy matters more than speed).
std::vector<double> Eigenvalues(Matrix m) {
  const int n = m.n;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < n; ++i) {
      diag += m(i, i) * m(i, i);
      for (int j = i + 1; j < n; ++j) off += m(i, j) * m(i, j);
    }
    if (off <= 1e-30 * diag || off == 0.0) break;
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = m(p, q);
        if (apq == 0.0) continue;
        const double theta = (m(q, q) - m(p, p)) / (2.0 * apq);
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = m(k, p), akq = m(k, q);
          m(k, p) = c * akp - s * akq;
          m(k, q) = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = m(p, k), aqk = m(q, k);
          m(p, k) = c * apk - s * aqk;
          m(q, k) = s * apk + c * aqk;
        }
      }
    }
  }
  std::vector<double> ev(n);
  for (int i = 0; i < n; ++i) ev[i] = m(i, i);
  return ev;
}

struct LinePoint {
  double lam;
  double f;
};

// Line search along x + lam * s for lam > 0, after the description of MINUIT's MNLINE: a parabola
// through F(0), the slope gdel = g.s and F(1) first, then parabolas through the best three
// points, until the predicted minimum falls within a tolerance of a point already evaluated.
// Returns the best point found (lam = 0 when nothing was lower than f0).
LinePoint LineSearch(const InternalFunction& f, const std::vector<double>& x, const std::vector<double>& s, double f0,
                     double gdel, std::ostream* trace) {
  const int n = static_cast<int>(x.size());
  const double eps = MachineEps();
  const double eps2 = MachineEps2();
  // Below lamMin the step changes no parameter in its significant digits.
  double lamMin = kInf;
  for (int i = 0; i < n; ++i) {
    if (s[i] != 0.0) lamMin = std::min(lamMin, eps2 * (std::fabs(x[i]) + eps2) / std::fabs(s[i]));
  }
  if (!std::isfinite(lamMin)) return {0.0, f0};
  constexpr double kTol = 0.05;
  constexpr int kMaxEvaluations = 12;
  constexpr double lamMax = 5.0;  // at most five Newton steps in one go

  std::vector<double> xt(n);
  auto eval = [&](double lam) {
    for (int i = 0; i < n; ++i) xt[i] = x[i] + lam * s[i];
    return f(xt);
  };

  std::vector<LinePoint> pts{{0.0, f0}};
  LinePoint best{0.0, f0};
  auto add = [&](double lam, double fl) {
    pts.push_back({lam, fl});
    if (fl < best.f) best = {lam, fl};
    if (trace) *trace << "    line search  lambda=" << Num(lam, 4) << "  FCN=" << Num(fl, 10) << '\n';
  };

  double lam = 1.0;
  add(lam, eval(lam));
  for (int evals = 1; evals < kMaxEvaluations; ++evals) {
    double cand;
    const LinePoint last = pts.back();
    if (!std::isfinite(last.f)) {
      // Beyond the region where the function is defined: back off strongly.
      cand = (best.lam > 0.0 ? 0.5 * (best.lam + last.lam) : 0.2 * last.lam);
    } else {
      // Finite points sorted by lambda; parabola around the best one.
      std::vector<LinePoint> fin;
      for (const auto& p : pts)
        if (std::isfinite(p.f)) fin.push_back(p);
      std::sort(fin.begin(), fin.end(), [](const LinePoint& a, const LinePoint& b) { return a.lam < b.lam; });
      bool haveVertex = false;
      cand = 0.0;
      if (fin.size() == 2 || best.lam == 0.0) {
        // F(0), the slope there and F at the nearest point beyond: while nothing is lower than
        // F(0) this backtracks along the known descent (the vertex lies below lam1 / 2).
        const double l1 = fin[1].lam;
        const double c = (fin[1].f - f0 - gdel * l1) / (l1 * l1);
        if (c > 0.0) {
          cand = -gdel / (2.0 * c);
          haveVertex = true;
        }
      } else {
        std::size_t b = 0;
        for (std::size_t i = 1; i < fin.size(); ++i)
          if (fin[i].f < fin[b].f) b = i;
        std::size_t lo = (b == 0) ? 0 : (b + 1 == fin.size() ? b - 2 : b - 1);
        const LinePoint& p1 = fin[lo];
        const LinePoint& p2 = fin[lo + 1];
        const LinePoint& p3 = fin[lo + 2];
        const double d12 = (p2.f - p1.f) / (p2.lam - p1.lam);
        const double d23 = (p3.f - p2.f) / (p3.lam - p2.lam);
        const double curv = (d23 - d12) / (p3.lam - p1.lam);
        if (curv > 0.0) {
          cand = 0.5 * (p1.lam + p2.lam) - d12 / (2.0 * curv);
          haveVertex = true;
          // Safeguard inside a bracket: a far from parabolic function makes the vertex creep
          // towards the best point; keep at least a tenth of the bracket side away from it,
          // unless the vertex already coincides with a known point (then the search stops).
          const bool nearKnown = std::fabs(cand - fin[b].lam) < kTol * std::max(fin[b].lam, cand);
          if (!nearKnown && b > 0 && b + 1 < fin.size()) {
            const double bl = fin[b].lam;
            if (cand > bl)
              cand = std::max(cand, bl + 0.1 * (fin[b + 1].lam - bl));
            else
              cand = std::min(cand, bl - 0.1 * (bl - fin[b - 1].lam));
          }
        }
      }
      if (!haveVertex) {
        // No minimum predicted: extrapolate beyond the farthest point, or go to the maximum.
        cand = std::min(lamMax, 2.0 * std::max(best.lam, fin.back().lam));
      }
      if (cand > lamMax) cand = lamMax;
      if (cand <= 0.0) cand = 0.5 * std::max(best.lam, lamMin);
    }
    // Stop when the prediction is at a point we have already (within tolerance).
    bool known = false;
    for (const auto& p : pts) {
      if (p.lam > 0.0 && std::fabs(cand - p.lam) < kTol * std::max(p.lam, cand)) {
        known = true;
        break;
      }
    }
    if (known && best.lam > 0.0) break;
    if (known) cand *= (cand > best.lam ? 0.5 : 2.0);  // avoid re-evaluating the same failing point
    if (cand < lamMin) break;
    const double fprev = best.f;
    add(cand, eval(cand));
    // Stop when the new point improved nothing significant and we already have a decrease.
    if (best.lam > 0.0 && std::fabs(fprev - best.f) <= eps * (std::fabs(best.f) + 1.0) * 4.0 && best.f < f0) break;
  }
  return best;
}

}  // namespace

double MachineEps() {
  // MINUIT's EPSMAC: a few units of the rounding error of 1.
  return 4.0 * std::numeric_limits<double>::epsilon();
}

double MachineEps2() { return 2.0 * std::sqrt(MachineEps()); }

GradientState InitialGradient(const std::vector<double>& x, const std::vector<double>& dirin, double up,
                              const std::vector<bool>& bounded) {
  const std::size_t n = x.size();
  GradientState gs;
  gs.g.resize(n);
  gs.g2.resize(n);
  gs.gstep.resize(n);
  const double eps2 = MachineEps2();
  for (std::size_t i = 0; i < n; ++i) {
    double d = dirin[i];
    if (!(d > 0.0) || !std::isfinite(d)) d = 0.1 * (std::fabs(x[i]) + 1.0);
    gs.g2[i] = 2.0 * up / (d * d);
    gs.gstep[i] = std::max(8.0 * eps2 * (std::fabs(x[i]) + eps2), 0.1 * d);
    if (bounded[i]) gs.gstep[i] = std::min(gs.gstep[i], kMaxBoundedStep);
    gs.g[i] = gs.g2[i] * d;
  }
  return gs;
}

void NumericalGradient(const InternalFunction& f, const std::vector<double>& x, double fx, double up,
                       const std::vector<bool>& bounded, int cycles, GradientState& gs) {
  const int n = static_cast<int>(x.size());
  const double eps = MachineEps();
  const double eps2 = MachineEps2();
  // Smallest function change that rises above rounding at this function value.
  const double dfmin = 8.0 * eps2 * (std::fabs(fx) + up);
  const double vrysml = 8.0 * eps * eps;
  std::vector<double> xt = x;
  for (int i = 0; i < n; ++i) {
    double stepPrev = 0.0;
    const double epspri = eps2 + std::fabs(gs.g[i] * eps2);
    for (int c = 0; c < cycles; ++c) {
      // Optimum step: the truncation error of the second derivative balances rounding.
      const double optimum = std::sqrt(dfmin / (std::fabs(gs.g2[i]) + epspri));
      double step = std::max(optimum, std::fabs(0.1 * gs.gstep[i]));
      if (bounded[i] && step > kMaxBoundedStep) step = kMaxBoundedStep;
      if (gs.gstep[i] != 0.0) step = std::min(step, 10.0 * std::fabs(gs.gstep[i]));
      step = std::max(step, std::max(vrysml, 8.0 * std::fabs(eps2 * x[i])));
      if (c > 0 && std::fabs(step - stepPrev) / step < 0.3) break;
      gs.gstep[i] = step;
      stepPrev = step;
      xt[i] = x[i] + step;
      const double fp = f(xt);
      xt[i] = x[i] - step;
      const double fm = f(xt);
      xt[i] = x[i];
      const double gPrev = gs.g[i];
      if (std::isfinite(fp) && std::isfinite(fm)) {
        gs.g[i] = 0.5 * (fp - fm) / step;
        gs.g2[i] = (fp + fm - 2.0 * fx) / (step * step);
      } else if (std::isfinite(fp)) {
        gs.g[i] = (fp - fx) / step;
      } else if (std::isfinite(fm)) {
        gs.g[i] = (fx - fm) / step;
      } else {
        break;  // undefined on both sides: keep the previous estimates
      }
      if (std::fabs(gPrev - gs.g[i]) / (std::fabs(gs.g[i]) + dfmin / step) < 0.05) break;
    }
  }
}

bool ForcePositiveDefinite(Matrix& m) {
  const int n = m.n;
  if (n == 0) return true;
  // Work on the matrix scaled to unit diagonal, so that the criterion is independent of units.
  std::vector<double> scale(n);
  bool changed = false;
  for (int i = 0; i < n; ++i) {
    if (!(m(i, i) > 0.0) || !std::isfinite(m(i, i))) {
      m(i, i) = 1.0;  // no curvature information at all: assume unit curvature
      changed = true;
    }
    scale[i] = 1.0 / std::sqrt(m(i, i));
  }
  Matrix s(n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) s(i, j) = std::isfinite(m(i, j)) ? m(i, j) * scale[i] * scale[j] : 0.0;
  const std::vector<double> ev = Eigenvalues(s);
  const double emin = *std::min_element(ev.begin(), ev.end());
  const double emax = *std::max_element(ev.begin(), ev.end());
  // Accept conditioning down to 1e-6 (strong correlations are legitimate); below that, lift the
  // spectrum so its smallest eigenvalue is 1e-3 of the largest.
  constexpr double kAccept = 1e-6;
  constexpr double kFloor = 1e-3;
  if (emin > kAccept * emax && !changed) return true;
  if (emin <= kAccept * emax) {
    const double add = kFloor * std::max(emax, 1.0) - emin;
    for (int i = 0; i < n; ++i) s(i, i) += add;
  }
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m(i, j) = s(i, j) / (scale[i] * scale[j]);
  return false;
}

bool InvertPositiveDefinite(const Matrix& m, Matrix& inverse) {
  const int n = m.n;
  Matrix L(n);
  if (!mirvo::la::CholeskyLower(n, m, L)) return false;
  // inverse = L^-T L^-1, column by column.
  inverse = Matrix(n);
  std::vector<double> y(n);
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < n; ++i) {
      double v = (i == c) ? 1.0 : 0.0;
      for (int k = 0; k < i; ++k) v -= L(i, k) * y[k];
      y[i] = v / L(i, i);
    }
    for (int i = n - 1; i >= 0; --i) {
      double v = y[i];
      for (int k = i + 1; k < n; ++k) v -= L(k, i) * inverse(k, c);
      inverse(i, c) = v / L(i, i);
    }
  }
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double v = 0.5 * (inverse(i, j) + inverse(j, i));
      inverse(i, j) = inverse(j, i) = v;
    }
  return true;
}

bool NumericalHessian(const InternalFunction& f, const std::vector<double>& x, double fx, double up,
                      const std::vector<bool>& bounded, GradientState& gs, Matrix& V, std::vector<bool>& flat) {
  const int n = static_cast<int>(x.size());
  const double eps2 = MachineEps2();
  // A function change at or below this is rounding, not curvature.
  const double sagFloor = eps2 * (std::fabs(fx) + up) * 1e-3;
  flat.assign(n, false);
  // Aim at a function change far above rounding (relative 1e-7 of the function scale) but small
  // enough that the third-derivative error of the forward off-diagonal formula stays negligible
  // for strongly correlated parameters.
  const double aimsag = 4.0 * std::sqrt(MachineEps()) * (std::fabs(fx) + up);
  Matrix H(n);
  std::vector<double> d(n), fplus(n);
  std::vector<double> xt = x;
  bool ok = true;
  for (int i = 0; i < n; ++i) {
    const double dmin = 8.0 * eps2 * (std::fabs(x[i]) + eps2);
    double di = (gs.g2[i] > 0.0 && std::isfinite(gs.g2[i])) ? std::sqrt(2.0 * aimsag / gs.g2[i])
                                                            : std::max(std::fabs(gs.gstep[i]), dmin);
    di = std::max(di, dmin);
    if (bounded[i]) di = std::min(di, kMaxBoundedStep);
    double g2 = gs.g2[i], g = gs.g[i], fp = fx;
    bool haveSag = false;
    for (int cycle = 0; cycle < 5; ++cycle) {
      double fpl = kInf, fmi = kInf, sag = 0.0;
      for (int attempt = 0; attempt < 6; ++attempt) {
        xt[i] = x[i] + di;
        fpl = f(xt);
        xt[i] = x[i] - di;
        fmi = f(xt);
        xt[i] = x[i];
        if (!std::isfinite(fpl) || !std::isfinite(fmi)) {
          di *= 0.1;  // step left the region where F is defined
          if (di < dmin) break;
          continue;
        }
        sag = 0.5 * (fpl + fmi - 2.0 * fx);
        if (std::fabs(sag) > sagFloor) break;
        // The function change is lost in rounding: a larger step.
        if (bounded[i] && di >= kMaxBoundedStep) break;
        di *= 10.0;
        if (bounded[i]) di = std::min(di, kMaxBoundedStep);
      }
      if (!std::isfinite(fpl) || !std::isfinite(fmi)) break;
      flat[i] = !(std::fabs(sag) > sagFloor);
      const double g2prev = g2;
      g2 = 2.0 * sag / (di * di);
      g = 0.5 * (fpl - fmi) / di;
      fp = fpl;
      d[i] = di;
      haveSag = true;
      if (!(g2 > 0.0)) break;  // no positive curvature: nothing better to aim at
      double dnew = std::sqrt(2.0 * aimsag / g2);
      dnew = std::clamp(dnew, 0.1 * di, 10.0 * di);
      dnew = std::max(dnew, dmin);
      if (bounded[i]) dnew = std::min(dnew, kMaxBoundedStep);
      if (std::fabs(dnew - di) / dnew < 0.3) break;
      if (cycle > 0 && std::fabs((g2 - g2prev) / g2) < 0.05) break;
      di = dnew;
    }
    if (!haveSag) {
      ok = false;
      d[i] = di;
      fplus[i] = kInf;
      H(i, i) = 0.0;
      continue;
    }
    fplus[i] = fp;
    H(i, i) = g2;
    gs.g[i] = g;
    gs.g2[i] = g2;
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) {
      double hij = 0.0;
      if (std::isfinite(fplus[i]) && std::isfinite(fplus[j])) {
        xt[i] = x[i] + d[i];
        xt[j] = x[j] + d[j];
        const double fij = f(xt);
        xt[i] = x[i];
        xt[j] = x[j];
        if (std::isfinite(fij))
          hij = (fij - fplus[i] - fplus[j] + fx) / (d[i] * d[j]);
        else
          ok = false;
      }
      H(i, j) = H(j, i) = hij;
    }
  }
  if (!ForcePositiveDefinite(H)) ok = false;
  if (!InvertPositiveDefinite(H, V)) {
    // Cannot happen after forcing unless the entries overflow; fall back to the diagonal.
    DiagonalMetric(gs, V);
    return false;
  }
  return ok;
}

void RunMigrad(const InternalFunction& f, const MigradSettings& st, MigradState& s) {
  const int n = static_cast<int>(s.x.size());
  const double edmGoal = 0.002 * st.tolerance * st.up;
  std::ostream* trace = (st.trace && st.print_level >= 3) ? st.trace : nullptr;
  s.converged = false;
  s.iterations = 0;
  s.fval = f(s.x);
  if (!std::isfinite(s.fval)) return;  // nothing to descend from
  NumericalGradient(f, s.x, s.fval, st.up, st.bounded, 3, s.grad);
  s.grad_valid = true;
  // A fresh diagonal metric from the second derivatives along the axes: only an approximation.
  const auto resetToDiagonal = [&] {
    DiagonalMetric(s.grad, s.V);
    s.V_accurate = false;
    s.dcovar = 1.0;
  };
  if (!s.V_valid || s.V.n != n) {
    resetToDiagonal();
    s.V_valid = true;
  }
  s.edm = Edm(s.V, s.grad.g);
  if (!(s.edm >= 0.0)) {
    resetToDiagonal();
    s.edm = Edm(s.V, s.grad.g);
  }
  auto progress = [&](const char* what) {
    if (st.trace && st.print_level >= 2)
      *st.trace << "  " << what << " iteration " << s.iterations << "  FCN=" << Num(s.fval, 10)
                << "  EDM=" << Num(s.edm, 3) << '\n';
  };
  progress("MIGRAD");

  bool hessianHere = false;  // a Hessian has been computed at the current point
  bool justReset = false;    // the metric was just reset to the diagonal
  int hessians = 0;
  constexpr int kMaxHessians = 4;
  std::vector<double> step(n);
  // The full numerical Hessian at the current point: an accurate metric and EDM.
  const auto takeHessian = [&] {
    s.V_accurate = NumericalHessian(f, s.x, s.fval, st.up, st.bounded, s.grad, s.V, s.flat);
    ++hessians;
    hessianHere = true;
    s.dcovar = 0.0;
    s.edm = Edm(s.V, s.grad.g);
    progress("HESSE ");
  };
  for (;;) {
    if (s.edm < edmGoal) {
      // A metric that came from a Hessian and has changed little since stays trusted.
      const bool wantHessian = st.final_hessian && (s.dcovar > 0.05 || !s.V_accurate) && !hessianHere;
      if (!wantHessian) {
        s.converged = true;
        return;
      }
      if (hessians >= kMaxHessians) return;
      takeHessian();
      if (s.edm < edmGoal) {
        s.converged = true;
        return;
      }
      continue;
    }
    // Newton step in the current metric.
    std::vector<double> Vg = Times(s.V, s.grad.g);
    for (int i = 0; i < n; ++i) step[i] = -Vg[i];
    double gdel = Dot(step, s.grad.g);
    if (!(gdel < 0.0)) {
      // The metric is not positive definite along the gradient: start afresh from the diagonal.
      resetToDiagonal();
      Vg = Times(s.V, s.grad.g);
      for (int i = 0; i < n; ++i) step[i] = -Vg[i];
      gdel = Dot(step, s.grad.g);
      justReset = true;
      if (!(gdel < 0.0)) return;  // zero gradient with edm above goal: cannot happen but be safe
    }
    const LinePoint lp = LineSearch(f, s.x, step, s.fval, gdel, trace);
    // A decrease at the level of rounding is no progress (it would let noise iterate forever).
    const bool improved = lp.lam > 0.0 && s.fval - lp.f > 16.0 * MachineEps() * (std::fabs(s.fval) + st.up);
    if (!improved) {
      // No decrease along the step: first the cheap remedy, a fresh diagonal metric; then a full
      // Hessian (accurate metric and EDM); then give up.
      if (!justReset && !hessianHere) {
        resetToDiagonal();
        s.edm = Edm(s.V, s.grad.g);
        justReset = true;
        continue;
      }
      if (!hessianHere && st.final_hessian && hessians < kMaxHessians) {
        takeHessian();
        continue;
      }
      return;  // not converged: no direction gives a lower value
    }
    std::vector<double> xnew(n), dx(n);
    for (int i = 0; i < n; ++i) {
      dx[i] = lp.lam * step[i];
      xnew[i] = s.x[i] + dx[i];
    }
    // One pass per parameter: its step comes from the curvature found at the previous point,
    // so the steps keep adapting from iteration to iteration without extra refinement calls.
    GradientState gnew = s.grad;
    NumericalGradient(f, xnew, lp.f, st.up, st.bounded, 1, gnew);
    std::vector<double> dg(n);
    for (int i = 0; i < n; ++i) dg[i] = gnew.g[i] - s.grad.g[i];
    const double delgam = Dot(dx, dg);
    const std::vector<double> vg = Times(s.V, dg);
    const double gvg = Dot(dg, vg);
    if (delgam > 0.0 && gvg > 0.0) {
      // Rank-two update: DFP, switched to the BFGS form when delgam > gvg (Fletcher 1970).
      double sumUpd = 0.0, sumV = 0.0;
      const bool bfgs = delgam > gvg;
      std::vector<double> w(n);
      if (bfgs)
        for (int i = 0; i < n; ++i) w[i] = dx[i] / delgam - vg[i] / gvg;
      for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
          double u = dx[i] * dx[j] / delgam - vg[i] * vg[j] / gvg;
          if (bfgs) u += gvg * w[i] * w[j];
          s.V(i, j) += u;
          if (j != i) s.V(j, i) = s.V(i, j);
          const double mult = (i == j) ? 1.0 : 2.0;
          sumUpd += mult * std::fabs(u);
        }
      }
      for (double v : s.V.a) sumV += std::fabs(v);
      s.dcovar = 0.5 * (s.dcovar + (sumV > 0.0 ? sumUpd / sumV : 1.0));
    }
    s.x = xnew;
    s.fval = lp.f;
    s.grad = gnew;
    ++s.iterations;
    hessianHere = false;
    justReset = false;
    s.edm = Edm(s.V, s.grad.g);
    if (!(s.edm >= 0.0)) {
      DiagonalMetric(s.grad, s.V);
      s.dcovar = 1.0;
      s.edm = Edm(s.V, s.grad.g);
    }
    progress("MIGRAD");
  }
}

}  // namespace minuit::detail
