#include "solver/run_flow.h"

#include "common/exchange_files.h"
#include "common/fortran_format.h"
#include "common/fortran_io_error.h"
#include "common/free_format_reader.h"
#include "common/record_file.h"
#include "solver/data_reader.h"
#include "solver/intersection_objective.h"
#include "solver/line_objective.h"
#include "solver/line_intersections.h"
#include "solver/linpack_lu.h"
#include "solver/minimiser_drivers.h"
#include "solver/post_fit.h"
#include "solver/solver_report.h"
#include "solver/strain_solver.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace mirvo::solver {

namespace {

// A control value rounded half away from zero, or nothing when it has no integer value.
std::optional<long long> RoundedControl(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 1e15) return std::nullopt;
  return static_cast<long long>(fio::RoundHalfAway(v));
}

// The objective at X, evaluated once more without a trace in the report. The intersection
// objective moves the measured intersections, so it is called only after everything that reads
// them.
double Objective(SolverWork& w, const std::array<double, kMaxParameters>& X) {
  if (w.STRATEGY > 2) return FCN_LINES(w, X.data());
  fio::RecordWriter* const report = w.report;
  w.report = nullptr;
  const double fval = FCN_INTERSECTIONS(w, X.data());
  w.report = report;
  return fval;
}

// A transform of SolveMode 1 whose free columns are linearly dependent fits only combinations of
// the parameters: the single values it would return were never determined. Refused before
// anything is fitted or scanned.
void CheckTransformDeterminesTheStrain(const SolverWork& w, const ParameterNames& names) {
  bool free[6], undetermined[6];
  for (int j = 0; j < 6; ++j) free[j] = !w.IsFixed(j + 1);
  if (UndeterminedTransformColumns(w.TMATRIX, free, undetermined) == 0) return;
  std::vector<int> numbers;
  for (int j = 0; j < 6; ++j)
    if (undetermined[j]) numbers.push_back(j + 1);
  bool zero = numbers.size() == 1;
  for (int i = 0; zero && i < 6; ++i) zero = w.TMATRIX[i][numbers[0] - 1] == 0.0;
  if (zero)
    throw SolverFailure("The strain transform TRANSF does not determine parameter " + NamedParameters(numbers, names) +
                        ": its column is zero; fix the parameter or change the transformation matrix.");
  throw SolverFailure("The strain transform TRANSF does not determine parameters " + NamedParameters(numbers, names) +
                      ": their columns are linearly dependent; fix some of them or change the transformation matrix.");
}

// The fit as a whole, from what the objective and the minimiser tell about the point left: a
// fit whose objective does not depend on its free parameters returned only its start values.
void CheckSomethingWasFitted(const SolverWork& w, const FitOutcome& outcome, const ParameterNames& names) {
  if (w.STRATEGY <= 2) {
    // Where no intersection of a pattern has model cones that meet, its term compares the
    // measured intersections with stand-ins that no parameter moves.
    std::string patterns;
    for (int p = 1; p <= w.NPAT; ++p)
      if (w.pat[p - 1].NINTS >= 2 && w.pat[p - 1].MODEL_CROSSINGS == 0)
        patterns += (patterns.empty() ? "" : ", ") + std::to_string(p);
    if (!patterns.empty())
      throw SolverFailure("Nothing was fitted: no line intersection of pattern " + patterns +
                          " has a model crossing for this crystal; check the lattice, the wavelength "
                          "and the indices of the lines.");
  }
  if (!outcome.no_error.empty()) {
    const bool one = outcome.no_error.size() == 1;
    throw SolverFailure(std::string("Nothing was fitted: the minimiser found no error for ") +
                        (one ? "parameter " : "parameters ") + NamedParameters(outcome.no_error, names) +
                        ": the objective jumps at the smallest step along " + (one ? "it" : "them") +
                        "; check the transformation matrix and the crystal.");
  }
  if (!outcome.flat.empty())
    throw SolverFailure(std::string("Nothing was fitted: the objective does not change with ") +
                        (outcome.flat.size() == 1 ? "parameter " : "parameters ") +
                        NamedParameters(outcome.flat, names) + (outcome.flat.size() == 1 ? "; fix it" : "; fix them") +
                        ", or mark and index lines that depend on them.");
  if (outcome.no_step)
    throw SolverFailure(
        "Nothing was fitted: the minimiser found no step from the start values that lowers the "
        "objective, and no minimum there; check the lattice, the wavelengths and the indexed lines.");
}

void CheckFinite(const double* values, int count, const char* what) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(values[i]))
      throw SolverFailure(std::string("Nothing was fitted: the fitted ") + what + " " + std::to_string(i + 1) +
                          " is not a finite number.");
}

// left_out receives, once the lines are read, the note on the indexed lines the fit leaves out,
// for the status of the call however it ends.
RunStatus Run(SolverWork& w, minuit::Minimiser& minimiser, std::unique_ptr<ReportFile>& report, std::string& left_out,
              double* CTRL, const int* FIXED, const int* BOUNDS, const double* TRANSF, double* VALUES, double* ERRORS) {
  // 1. Rounding, with the ranges checked (values outside them have no meaning).
  std::optional<long long> v[5];
  for (int i = 0; i < 5; ++i) v[i] = RoundedControl(CTRL[i]);
  const long long level = v[2] ? std::clamp<long long>(*v[2], 0, 4) : 0;
  w.REPORT_LEVEL = static_cast<int>(level);
  w.report = nullptr;
  if (level > 0) {
    report = std::make_unique<ReportFile>(kSolverReportFile);
    w.report = &report->Records();
  }
  if (!v[0] || *v[0] < 0 || *v[0] > 2) throw SolverFailure("The solve mode CTRL(1) must be 0, 1 or 2.");
  if (!v[1] || *v[1] < 0 || *v[1] > 5) throw SolverFailure("The fit strategy CTRL(2) must be 0 to 5.");
  if (!v[3] || *v[3] < 0 || *v[3] > kMaxListed)
    throw SolverFailure("The number of fixed parameters CTRL(4) must be 0 to " + std::to_string(kMaxListed) + ".");
  if (!v[4]) throw SolverFailure("The sensitivity option CTRL(5) is not a number.");
  w.MODE = static_cast<int>(*v[0]);
  w.STRATEGY = static_cast<int>(*v[1]);
  w.NFIX = static_cast<int>(*v[3]);
  w.SENS_OPTION = static_cast<int>(std::clamp<long long>(*v[4], -1000, 1000));
  // The arrays' own ranges, refused as NFIX is: a negative bound gives limits the minimiser
  // refuses, and a number that is no parameter's would be passed over in silence.
  for (int i = 0; i < kMaxListed; ++i)
    if (BOUNDS[i] < 0)
      throw SolverFailure("The bound BOUNDS(" + std::to_string(i + 1) + ") is " + std::to_string(BOUNDS[i]) +
                          "; bounds must be 0 or more.");
  for (int i = 0; i < w.NFIX; ++i)
    if (FIXED[i] < 1 || FIXED[i] > kMaxParameters)
      throw SolverFailure("The fixed parameter FIXED(" + std::to_string(i + 1) + ") is " + std::to_string(FIXED[i]) +
                          "; fixed parameters must be parameter numbers 1 to " + std::to_string(kMaxParameters) + ".");

  // 2 to 4. Bounds, copies, reset.
  for (int i = 0; i < kMaxListed; ++i) {
    w.BOUNDS_RAW[i] = BOUNDS[i];
    w.BOUND[i] = BOUNDS[i] * 0.0001 + 0.00002;
  }
  w.TMATRIX = la::FromColumnMajor<6>(TRANSF);  // stored column after column at the export
  // Refused in every mode, although only the crystal-frame strain applies it: an argument that
  // is not a number is a caller's fault whatever it is used for.
  for (int i = 0; i < 36; ++i)
    if (!std::isfinite(TRANSF[i]))
      throw SolverFailure("The strain transform TRANSF holds a value that is not a finite number.");
  w.FIX_LIST.fill(0);
  for (int i = 0; i < w.NFIX; ++i) w.FIX_LIST[i] = FIXED[i];
  w.IDENTITY = la::Identity<3>();
  w.PARVAL.fill(0.0);
  w.PARERR.fill(0.0);
  w.NPAT = 0;  // no pattern known before the data file is read

  // 7. The data file (read whole; it is closed as soon as it has been read), before the header
  // (6), which names the fixed parameters by the number of patterns: a call that cannot read it
  // writes the header without them.
  fio::FreeFormatReader in = [&] {
    try {
      fio::FreeFormatReader data = OpenDataFile(kSolverDataFile);
      READ_DATA_HEADER(data, w);
      return data;
    } catch (...) {
      w.NPAT = 0;
      if (w.report) WRITE_REPORT_HEADER(w, *w.report);
      throw;
    }
  }();
  const int N = w.NPAT;
  if (w.report) WRITE_REPORT_HEADER(w, *w.report);
  // A fixed parameter beyond the fit's own would be passed over in silence, as one beyond 66.
  const int parameters = fit::ParametersOfStrategy(w.STRATEGY, N);
  for (int i = 0; i < w.NFIX; ++i)
    if (w.FIX_LIST[i] > parameters)
      throw SolverFailure("The fixed parameter FIXED(" + std::to_string(i + 1) + ") is " +
                          std::to_string(w.FIX_LIST[i]) + "; fixed parameters must be parameter numbers 1 to " +
                          std::to_string(parameters) + ", the parameters of this fit of " + std::to_string(N) +
                          (N == 1 ? " pattern." : " patterns."));
  if (w.MODE == 1) CheckTransformDeterminesTheStrain(w, IntersectionParameterNames(w));

  // 8. Limits.
  if (w.report) WriteLimitsSection(w, *w.report);

  // 9. Plane stress: the compliance (tensor shear) from the stiffness over C11 with its shear
  // columns doubled (the Voigt stiffness multiplies engineering shear strains).
  if (w.MODE == 2) {
    Mat6 doubled = w.STIFF;
    for (auto& row : doubled)
      for (int j = 3; j < 6; ++j) row[j] *= 2.0;
    double A[36];  // LINPACK's column-major array
    la::ToColumnMajor(doubled, A);
    int ipvt[6];
    int info = 0;
    LU_FACTOR(A, 6, 6, ipvt, info);
    bool singular = (info != 0);
    if (!singular) {
      double det[2], work[6];
      LU_INVERT(A, 6, 6, ipvt, det, work, 1);
      for (double a : A) singular = singular || !std::isfinite(a);
    }
    if (singular) throw SolverFailure("Determinant of stiffness matrix is equal to zero.");
    w.STIFF = la::FromColumnMajor<6>(A);
  }

  FitOutcome outcome;
  const auto scans_only = [&] {
    if (report) report->Close();
    return left_out.empty() ? RunStatus{} : RunStatus{kStrainSolverWarning, left_out};
  };
  std::ostream* printout = report ? &report->Printout() : nullptr;
  double stress[6] = {0, 0, 0, 0, 0, 0};
  std::array<double, kMaxParameters> fitted{};
  if (w.STRATEGY <= 2) {
    // 10. Intersection strategies.
    READ_PATTERN_INTERSECTIONS(in, w, w.report);
    if (w.report) WriteLinesLeftOut(w, *w.report);
    left_out = LinesLeftOutNote(w);
    long pairs = 0;
    for (int p = 1; p <= N; ++p) pairs += static_cast<long>(w.pat[p - 1].NINTS) * (w.pat[p - 1].NINTS - 1);
    if (pairs == 0)
      throw SolverFailure(
          "The intersection strategies need a pattern with at least two line intersections; "
          "the data give none.");
    PrepareMetric(w);
    if (w.report) WriteMinimiserHeading(*w.report);
    outcome = FIT_INTERSECTIONS(w, minimiser, printout);
    if (w.SENS_OPTION == 1) return scans_only();
    fitted = w.PARVAL;
    if (w.MODE == 2) STRESS_RESULTS(w, stress);
    if (w.MODE == 1 || w.MODE == 2) ESTIMATE_ROTATIONS(w);
    for (double& e : w.PARERR) e /= 10;
  } else {
    // 11. Line strategies.
    READ_PATTERN_LINES(in, w);
    if (w.report) WriteLinesLeftOut(w, *w.report);
    left_out = LinesLeftOutNote(w);
    int lines = 0;
    for (const PatternData& P : w.pat) lines += P.NLINES_IDX;
    if (lines == 0)
      throw SolverFailure(
          "The line strategies need at least one indexed line of three or more points that determine a "
          "cone; the data give none.");
    if (w.report) WriteMinimiserHeading(*w.report);
    outcome = FIT_LINES(w, minimiser, printout);
    if (w.SENS_OPTION == 1) return scans_only();
    fitted = w.PARVAL;
    if (w.MODE == 2) STRESS_RESULTS(w, stress);
    for (double& e : w.PARERR) e /= 5;
  }

  // The outcome as a whole: a minimiser reports "converged" also where the objective never left
  // its ceiling (every trial point failed), and returns the start values then.
  const double fval = Objective(w, fitted);
  if (!std::isfinite(fval) || fval >= kObjectiveCeiling)
    throw SolverFailure(
        "Nothing was fitted: the objective cannot be computed at the fitted point (it stays at "
        "its ceiling of 1e30); check the wavelengths, camera lengths and points of the patterns.");
  const ParameterNames names = w.STRATEGY <= 2 ? IntersectionParameterNames(w) : LineParameterNames(w);
  CheckSomethingWasFitted(w, outcome, names);
  CheckFinite(w.PARVAL.data(), kMaxParameters, "value");
  CheckFinite(w.PARERR.data(), kMaxParameters, "error");
  if (w.MODE == 2) CheckFinite(stress, 6, "stress component");

  // 12. Results.
  RunStatus status;
  if (!outcome.converged) {
    status.code = kStrainSolverWarning;
    status.message =
        "The fit did not converge (" + outcome.warning + "); the results are those of the best point found.";
  }
  if (!outcome.at_limit.empty()) {
    status.code = kStrainSolverWarning;
    if (!status.message.empty()) status.message += " ";
    status.message += "Parameters at their limits: " + NamedParameters(outcome.at_limit, names) +
                      "; their values are limits, not fitted values: widen their bounds or check "
                      "the crystal and the geometry.";
  }
  if (!left_out.empty()) {
    status.code = kStrainSolverWarning;
    if (!status.message.empty()) status.message += " ";
    status.message += left_out;
  }
  if (w.report) {
    WriteResultsSection(w, *w.report);
    if (status.code != kStrainSolverOk) WriteNote(*w.report, status.message);
  }
  if (report) report->Close();

  // 13. Copy-out, only now that nothing can fail any more.
  for (int i = 0; i < kMaxParameters; ++i) {
    VALUES[i] = w.PARVAL[i];
    ERRORS[i] = w.PARERR[i];
  }
  if (w.MODE == 2)
    for (int i = 0; i < 6; ++i) CTRL[i] = stress[i];
  return status;
}

// Deletes an output file (a folder of that name is left to fail the write). True when none is
// left.
bool RemoveOutput(const char* name) {
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(name, ec))) return true;
  std::filesystem::remove(name, ec);
  return !ec;
}

}  // namespace

RunStatus RunStrainSolver(SolverWork& w, minuit::Minimiser& minimiser, double* CTRL, const int* FIXED,
                          const int* BOUNDS, const double* TRANSF, double* VALUES, double* ERRORS) {
  // Whatever the report level and however the call ends, the report and scans of an earlier
  // call must not be read as this call's.
  for (const char* name : {kSolverReportFile, kSensitivityFile})
    if (!RemoveOutput(name))
      return {kStrainSolverFailed,
              std::string("The earlier solver output ") + name + " cannot be deleted from the current folder."};
  if (CTRL == nullptr || FIXED == nullptr || BOUNDS == nullptr || TRANSF == nullptr || VALUES == nullptr ||
      ERRORS == nullptr)
    return {kStrainSolverFailed, "StrainSolver was called without its six arrays."};
  std::unique_ptr<ReportFile> report;
  std::string message, left_out;
  try {
    RunStatus status = Run(w, minimiser, report, left_out, CTRL, FIXED, BOUNDS, TRANSF, VALUES, ERRORS);
    w.report = nullptr;
    return status;
  } catch (const SolverFailure& e) {
    message = e.what();
  } catch (const fio::FortranIoError& e) {
    switch (e.kind()) {
      case fio::FortranIoError::Kind::EndOfFile:
      case fio::FortranIoError::Kind::Malformed:
        message = std::string("The solver data file is short or malformed: ") + e.what();
        break;
      case fio::FortranIoError::Kind::OpenFailed:
      case fio::FortranIoError::Kind::Refused:
        message = std::string("A file of the solver could not be opened: ") + e.what();
        break;
      default:
        message = std::string("A file of the solver could not be written: ") + e.what();
        break;
    }
  } catch (const std::exception& e) {
    message = std::string("The strain determination failed: ") + e.what();
  } catch (...) {
    message = "The strain determination failed for an unknown reason.";
  }
  // A failure after the lines were read also names the lines left out: they may be its cause.
  if (!left_out.empty()) message += " " + left_out;
  w.report = nullptr;
  // The report, the failed call's only log, ends with the message (see ReportFile::CloseWith for
  // a report the file system holds no more of); scans of the call are not left to be read.
  if (report) report->CloseWith(fio::FreeRecord().Text(message).str());
  RemoveOutput(kSensitivityFile);
  return {kStrainSolverFailed, message};
}

}  // namespace mirvo::solver
