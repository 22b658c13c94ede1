// The solver library libMirvoCalc.so as the strain-determination driver calls it: the six
// argument arrays of one StrainSolver call, the call's status, and the binding that loads the
// library by file name from the program folder at the first use and keeps it loaded.
//
// The arrays keep the solver's layout: indices 0-based here for the solver's 1-based numbers
// (CTRL[0] is CTRL(1), VALUES[n - 1] is parameter n); TRANSF is the 6 × 6 matrix column after
// column (see PackTransformationMatrix).
#pragma once

#include "model/program_state.h"

#include <array>
#include <cstdint>
#include <string>

namespace mirvo::workflow {

inline constexpr char kSolverLibraryFile[] = "libMirvoCalc.so";

// StrainSolverStatus codes.
inline constexpr int kSolverOk = 0;
inline constexpr int kSolverWarning = 1;  // results returned; a minimisation did not converge, or
                                          // parameters ended at their limits
inline constexpr int kSolverFailed = 2;   // nothing returned (also: nothing was fitted)

struct SolverArguments {
  std::array<double, 10> CTRL{};
  std::array<std::int32_t, kFitListSize> FIXED{};
  std::array<std::int32_t, kFitListSize> BOUNDS{};
  std::array<double, 36> TRANSF{};
  std::array<double, kMaxFitParameters> VALUES{};
  std::array<double, kMaxFitParameters> ERRORS{};
};

struct SolverOutcome {
  int status = kSolverOk;
  std::string message;  // one line; empty on success
};

// TM packed for the solver, the row index running fastest: entry (i, j) at (i - 1) + 6 (j - 1).
std::array<double, 36> PackTransformationMatrix(const Matrix6& TM);

// What the driver needs of the solver.
class StrainSolverBinding {
 public:
  virtual ~StrainSolverBinding() = default;
  // Makes the solver callable. False, with a sentence for the user, when it cannot be.
  virtual bool Load(std::string& Message) = 0;
  // One synchronous StrainSolver call on the arrays, then the status of StrainSolverStatus.
  virtual SolverOutcome Call(SolverArguments& Arguments) = 0;
};

// The real library, opened with dlopen by its absolute path in the program folder (given with
// its trailing "/"), never by a library search; it stays loaded until the program ends.
class SolverLibrary : public StrainSolverBinding {
 public:
  explicit SolverLibrary(std::string ProgramFolder) : folder_(std::move(ProgramFolder)) {}
  SolverLibrary(const SolverLibrary&) = delete;
  SolverLibrary& operator=(const SolverLibrary&) = delete;

  bool Load(std::string& Message) override;
  SolverOutcome Call(SolverArguments& Arguments) override;
  bool Loaded() const { return solve_ != nullptr; }
  // How many times the library file was opened (at most once).
  int Opens() const { return opens_; }

 private:
  std::string folder_;
  void* handle_ = nullptr;
  void* solve_ = nullptr;
  void* status_ = nullptr;
  int opens_ = 0;
};

}  // namespace mirvo::workflow
