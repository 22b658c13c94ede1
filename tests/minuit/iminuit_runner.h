// Runs iminuit_reference.py (MINUIT2 through Debian's python3-iminuit) on cases of
// test_functions.h and reads its results back; shared by the validation test and the benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "minuit/minuit.h"
#include "tests/minuit/test_functions.h"

namespace minuit::testing {

struct ReferenceResult {
  std::string name;
  bool valid = false;
  double fval = 0.0;
  double edm = 0.0;
  long nfcn = 0;
  std::vector<double> values;
  std::vector<double> errors;        // MIGRAD's parabolic errors
  std::vector<double> hesse_errors;  // HESSE's at the point given to RunReference (else = errors)
};

// Writes the cases into `folder`, runs the script with the Debian interpreter and parses its
// output. Throws std::runtime_error (with the reason) when the script fails or its output is bad.
// `at`, when not empty, gives per case the point at which MINUIT2's HESSE errors are wanted.
std::vector<ReferenceResult> RunReference(const std::vector<Case>& cases, const std::filesystem::path& folder,
                                          const std::vector<std::vector<double>>& at = {});

struct OurResult {
  Status status = Status::kInvalidInput;
  long calls = 0;
  double fval = 0.0;
  double edm = 0.0;
  bool accurate = false;
  std::vector<double> values;
  std::vector<double> errors;
};

// Our MIGRAD on one case, silent, default call limit, the case's tolerance.
OurResult RunOurMigrad(const Case& c);

}  // namespace minuit::testing
