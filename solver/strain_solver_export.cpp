// The two C exports of libMirvoCalc.so. Everything is caught here: no input ends the process
// that loaded the library, and nothing is printed.
#include "solver/strain_solver.h"

#include "minuit/minuit.h"
#include "solver/run_flow.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The working data of the library: one instance, in static storage, for one call at a time.
mirvo::solver::SolverWork g_work;
int g_status = kStrainSolverOk;
std::string g_message;

}  // namespace

extern "C" __attribute__((visibility("default"))) void StrainSolver(double* CTRL, const int* FIXED, const int* BOUNDS,
                                                                    const double* TRANSF, double* VALUES,
                                                                    double* ERRORS) {
  try {
    g_status = kStrainSolverFailed;
    g_message = "The strain determination did not complete.";
    minuit::Minuit minimiser;
    const mirvo::solver::RunStatus status =
        mirvo::solver::RunStrainSolver(g_work, minimiser, CTRL, FIXED, BOUNDS, TRANSF, VALUES, ERRORS);
    g_status = status.code;
    g_message = status.message;
  } catch (...) {
    g_status = kStrainSolverFailed;
  }
}

extern "C" __attribute__((visibility("default"))) int StrainSolverStatus(char* message, int size) {
  if (message != nullptr && size > 0) {
    const std::size_t n = std::min<std::size_t>(g_message.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(message, g_message.data(), n);
    message[n] = '\0';
  }
  return g_status;
}
