/*
 * Binds the strain solver at run time and makes one call of it. Call goes through Load first,
 * which opens the library and looks up its two exports; once solve_ is set, Load returns at once.
 * The solver works directly on the caller's SolverArguments, while status and text are fetched by
 * a second call.
 */
#include "workflow/solver_library.h"

#include "common/linalg.h"
#include "solver/strain_solver.h"

#include <dlfcn.h>

namespace mirvo::workflow {

// The program's fit lists and results are the library's arrays.
static_assert(kFitListSize == fit::kMaxGeometryParameters, "FIXED and BOUNDS hold the intersection parameters");
static_assert(kMaxFitParameters == fit::kMaxParameters, "VALUES and ERRORS hold the line parameters");

std::array<double, 36> PackTransformationMatrix(const Matrix6& TM) {
  std::array<double, 36> packed{};
  la::ToColumnMajor(TM, packed.data());  // the export's layout, as the solver reads it back
  return packed;
}

bool SolverLibrary::Load(std::string& Message) {
  if (solve_ != nullptr) return true;
  const std::string path = folder_ + kSolverLibraryFile;
  // A failed symbol lookup keeps the handle, so the next Load repeats the lookup without another
  // dlopen.
  if (handle_ == nullptr) {
    // RTLD_NOW makes an unresolved function fail here, with a message, and not in the middle of a
    // solve.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ++opens_;
    if (handle_ == nullptr) {
      const char* why = dlerror();
      Message = "The solver library '" + path + "' cannot be loaded" + (why ? std::string(": ") + why : std::string()) +
                ". Check that it lies in the program folder.";
      return false;
    }
  }
  void* solve = dlsym(handle_, "StrainSolver");
  void* status = dlsym(handle_, "StrainSolverStatus");
  if (solve == nullptr || status == nullptr) {
    Message = "The solver library '" + path + "' does not export " +
              std::string(solve == nullptr ? "StrainSolver" : "StrainSolverStatus") +
              ". Install the library that belongs to this program.";
    return false;
  }
  // Stored only after both lookups succeeded, so a non-null solve_ means status_ is usable too.
  solve_ = solve;
  status_ = status;
  return true;
}

SolverOutcome SolverLibrary::Call(SolverArguments& A) {
  SolverOutcome outcome;
  std::string message;
  if (!Load(message)) {
    outcome.status = kSolverFailed;
    outcome.message = message;
    return outcome;
  }
  const auto solve = reinterpret_cast<StrainSolverFunction>(solve_);
  const auto status = reinterpret_cast<StrainSolverStatusFunction>(status_);
  static_assert(sizeof(int) == sizeof(std::int32_t));
  solve(A.CTRL.data(), A.FIXED.data(), A.BOUNDS.data(), A.TRANSF.data(), A.VALUES.data(), A.ERRORS.data());
  // Zeroed so that the text reads as empty if status writes nothing.
  char text[1024] = {};
  outcome.status = status(text, static_cast<int>(sizeof text));
  outcome.message = text;
  return outcome;
}

}  // namespace mirvo::workflow
