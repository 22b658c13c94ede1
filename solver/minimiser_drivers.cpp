#include "solver/minimiser_drivers.h"

#include "common/fortran_format.h"
#include "minuit/minuit.h"
#include "solver/intersection_objective.h"
#include "solver/line_objective.h"
#include "solver/solver_report.h"
#include "solver/strain_solver.h"

#include <algorithm>
#include <vector>

namespace mirvo::solver {

namespace {

std::string Pad10(std::string s) {
  s.resize(10, ' ');
  return s;
}

void TensorNames(const SolverWork& w, ParameterNames& names) {
  static const char* kSuffix[6] = {"11", "22", "33", "23", "13", "12"};
  for (int i = 0; i < 6; ++i) names[i] = Pad10((w.MODE == 2 ? "sig" : "eps") + std::string(kSuffix[i]));
}

// The objective in the minimiser's form: x indexed by parameter number, copied into the
// solver's 66-slot vector (X[n - 1] = parameter n).
template <class F>
minuit::Objective Adapt(F fcn) {
  return [fcn](const std::vector<double>& x) {
    double X[kMaxParameters] = {};
    const int n = std::min<int>(kMaxParameters, static_cast<int>(x.size()) - 1);
    for (int i = 1; i <= n; ++i) X[i - 1] = x[i];
    return fcn(X);
  };
}

std::vector<double> FixArguments(const SolverWork& w) {
  std::vector<double> args;
  for (int i = 0; i < w.NFIX; ++i) args.push_back(static_cast<double>(w.FIX_LIST[i]));
  return args;
}

// A command the minimiser refuses leaves a fit other than the one asked for (a definition, a
// limit or a fixed parameter missing, or no minimisation at all): the call fails, naming it.
void Require(minuit::Status st, const std::string& command) {
  if (st != minuit::Status::kOk)
    throw SolverFailure("The minimiser refused " + command + ": " + minuit::StatusText(st) + "; nothing was fitted.");
}

// Defines parameters 1..n; a definition the minimiser refuses fails the call at every report
// level, naming every parameter refused.
template <class Limits>
void DefineParameters(minuit::Minimiser& m, int n, const ParameterNames& names, Limits limits) {
  std::vector<int> refused;
  for (int i = 1; i <= n; ++i) {
    double step = 0, lower = 0, upper = 0;
    limits(i, step, lower, upper);
    if (m.DefineParameter(i, names[i - 1], 0.0, step, lower, upper) != minuit::Status::kOk) refused.push_back(i);
  }
  if (!refused.empty())
    throw SolverFailure("Unable to define parameters. The minimiser refused " +
                        std::string(refused.size() == 1 ? "parameter " : "parameters ") +
                        NamedParameters(refused, names) + ".");
}

// Runs MIGRAD or IMPROVE and notes a command that ended without convergence: the results are
// still read back, and the caller learns of it by a warning. A refused command fails the call.
void Run(minuit::Minimiser& m, SolverWork& w, FitOutcome& outcome, const char* command,
         const std::vector<double>& args) {
  const minuit::Status st = m.Execute(command, args);
  if (st == minuit::Status::kOk) return;
  if (st == minuit::Status::kInvalidInput) Require(st, command);
  const std::string text = std::string(command) + " ended without convergence: " + minuit::StatusText(st) + ".";
  if (w.report != nullptr) WriteNote(*w.report, "Warning: " + text);
  if (outcome.converged) outcome.warning = text;
  outcome.converged = false;
}

// The commands before the definitions: the print level by the report level, and no parameter of
// an earlier fit.
void Prepare(minuit::Minimiser& m, const SolverWork& w) {
  Require(m.Execute("SET PRINTOUT", {static_cast<double>(w.REPORT_LEVEL - 1)}), "SET PRINTOUT");
  Require(m.Execute("CLEAR"), "CLEAR");
}

// With every parameter fixed the minimiser would refuse MIGRAD and the start values would come
// back as a result.
void RequireFreeParameter(const SolverWork& w, int n) {
  for (int i = 1; i <= n; ++i)
    if (!w.IsFixed(i)) return;
  throw SolverFailure("Nothing was fitted: every parameter of the fit is fixed; free at least one.");
}

// The start both fits share. Scans only (SENS_OPTION 1): the scans of the first Scanned
// parameters, and false (no fit). Otherwise the minimiser set up for Fcn over parameters 1..n,
// each defined with Limits' step and limits, the fixed parameters fixed, and true.
template <class F, class Limits>
bool StartFit(SolverWork& w, minuit::Minimiser& m, std::ostream* printout, const F& fcn, int n, int scanned,
              const ParameterNames& names, Limits limits) {
  if (w.SENS_OPTION == 1) {
    WRITE_SENSITIVITY(w, fcn, scanned, names.data());
    return false;
  }
  RequireFreeParameter(w, n);
  m.Initialise(printout);
  m.SetObjective(Adapt(fcn));
  Prepare(m, w);
  DefineParameters(m, n, names, limits);
  Require(m.Execute("FIX", FixArguments(w)), "FIX");
  return true;
}

// The end of a fit as the minimiser reads it back: values and parabolic errors into PARVAL and
// PARERR (1..n), and what the read-back tells about the point left into the outcome.
// `ignored(i)` names parameters the objective never reads, whose flatness is by design.
template <class Ignored>
void ReadBack(SolverWork& w, const minuit::Minimiser& m, int n, Ignored ignored, FitOutcome& outcome) {
  for (int i = 1; i <= n; ++i) {
    const minuit::ParameterReadback r = m.Parameter(i);
    w.PARVAL[i - 1] = r.value;
    w.PARERR[i - 1] = r.error;
    if (r.at_limit) outcome.at_limit.push_back(i);
    if (r.flat && !ignored(i)) outcome.flat.push_back(i);
    if (!r.fixed && r.defined && r.error == 0.0 && !ignored(i)) outcome.no_error.push_back(i);
  }
  const minuit::MinimumInfo info = m.Minimum();
  outcome.no_step = info.known && info.steps == 0 && !info.curvature;
}

}  // namespace

ParameterNames LineParameterNames(const SolverWork& w) {
  ParameterNames names;
  TensorNames(w, names);
  const int N = w.NPAT;
  for (int p = 1; p <= N; ++p) {
    const std::string pp = fio::FormatI(p, 2);
    names[fit::Slot(fit::CentreX(p))] = Pad10(" PC1_" + pp);
    names[fit::Slot(fit::CentreY(p))] = Pad10(" PC2_" + pp);
    names[fit::Slot(fit::CameraLength(p))] = Pad10(" CL_" + pp);
    for (int k = 1; k <= 3; ++k) names[fit::Slot(fit::Rotation(N, p, k))] = Pad10("Rot" + std::to_string(k) + "_" + pp);
  }
  return names;
}

ParameterNames IntersectionParameterNames(const SolverWork& w) {
  ParameterNames names;
  TensorNames(w, names);
  for (int p = 1; p <= w.NPAT; ++p) {
    const std::string pp = fio::FormatI(p, 2);
    names[fit::Slot(fit::CentreX(p))] = Pad10("PC1" + pp);
    names[fit::Slot(fit::CentreY(p))] = Pad10("PC2" + pp);
    names[fit::Slot(fit::CameraLength(p))] = Pad10(" CL" + pp);
  }
  return names;
}

std::string NamedParameters(const std::vector<int>& numbers, const ParameterNames& names) {
  std::string text;
  for (int i : numbers) {
    std::string name = names[i - 1];
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!text.empty()) text += ", ";
    text += std::to_string(i) + " (" + name + ")";
  }
  return text;
}

FitOutcome FIT_LINES(SolverWork& w, minuit::Minimiser& m, std::ostream* printout) {
  const int N = w.NPAT;
  const int n = fit::LineParameters(N);
  const int scanned = fit::GeometryParameters(N);
  const ParameterNames names = LineParameterNames(w);
  double lower[kMaxParameters] = {}, upper[kMaxParameters] = {}, step[kMaxParameters] = {};
  for (int i = 1; i <= scanned; ++i) {
    lower[i - 1] = -0.75 * w.BOUND[i - 1];
    upper[i - 1] = 0.75 * w.BOUND[i - 1];
  }
  const double bmax = *std::max_element(w.BOUND.begin(), w.BOUND.begin() + fit::kTensorParameters);
  for (int p = 1; p <= N; ++p) {
    for (int k = 1; k <= 2; ++k) {
      lower[fit::Slot(fit::Rotation(N, p, k))] = -bmax;
      upper[fit::Slot(fit::Rotation(N, p, k))] = bmax;
    }
    lower[fit::Slot(fit::Rotation(N, p, 3))] = -0.02;
    upper[fit::Slot(fit::Rotation(N, p, 3))] = 0.02;
  }
  for (int i = 0; i < kMaxParameters; ++i) step[i] = upper[i] / 1.5;

  const LineObjective objective(w, w.OBJECTIVE_THREADS);
  const auto fcn = [&objective](const double* X) { return objective(X); };
  FitOutcome outcome;
  if (!StartFit(w, m, printout, fcn, n, scanned, names, [&](int i, double& s, double& lo, double& hi) {
        s = step[i - 1];
        lo = lower[i - 1];
        hi = upper[i - 1];
      }))
    return outcome;
  const double migrad_calls = 500.0 * N + 3500, improve_calls = 500.0 * N + 2500;
  Run(m, w, outcome, "MIGRAD", {migrad_calls, 0.001});
  Run(m, w, outcome, "IMPROVE", {improve_calls});

  double value[kMaxParameters] = {};
  for (int i = 1; i <= n; ++i) value[i - 1] = m.Parameter(i).value;
  // Second pass: a third of the width, centred on the first-pass value.
  for (int i = 0; i < kMaxParameters; ++i) {
    lower[i] = lower[i] / 3 + value[i];
    upper[i] = upper[i] / 3 + value[i];
  }
  for (int i = 1; i <= n; ++i)
    if (!w.IsFixed(i))
      Require(m.Execute("SET LIM", {static_cast<double>(i), lower[i - 1], upper[i - 1]}),
              "SET LIM for parameter " + NamedParameters({i}, names));
  Run(m, w, outcome, "MIGRAD", {migrad_calls, 0.001});
  Run(m, w, outcome, "IMPROVE", {improve_calls});

  w.PARVAL.fill(0.0);
  w.PARERR.fill(0.0);
  ReadBack(
      w, m, n, [](int) { return false; }, outcome);
  if (w.SENS_OPTION == 2) WRITE_SENSITIVITY(w, fcn, scanned, names.data());
  return outcome;
}

FitOutcome FIT_INTERSECTIONS(SolverWork& w, minuit::Minimiser& m, std::ostream* printout) {
  const int N = w.NPAT;
  const int n = fit::GeometryParameters(N);
  const ParameterNames names = IntersectionParameterNames(w);
  const auto fcn = [&w](const double* X) { return FCN_INTERSECTIONS(w, X); };
  FitOutcome outcome;
  if (!StartFit(w, m, printout, fcn, n, n, names, [&w](int i, double& s, double& lo, double& hi) {
        const double b = w.BOUND[i - 1];
        s = b / 1.5;
        lo = -b;
        hi = b;
      }))
    return outcome;
  const double calls = 200.0 * N + 2800;
  const double tol = (0.001 / w.PIXEL_SIZE) * (0.001 / w.PIXEL_SIZE);
  Run(m, w, outcome, "MIGRAD", {calls, tol});
  Run(m, w, outcome, "IMPROVE", {calls});
  // Strategies 1 and 2 measure with the file's camera length: their parameters 3p + 6 never
  // reach the objective.
  const auto unread = [&w, N](int i) {
    return w.STRATEGY != 0 && fit::MeaningOf(i, N).kind == fit::ParameterKind::CameraLength;
  };
  ReadBack(w, m, n, unread, outcome);
  if (w.SENS_OPTION == 2) WRITE_SENSITIVITY(w, fcn, n, names.data());
  return outcome;
}

}  // namespace mirvo::solver
