// Our MIGRAD against MINUIT2 (python3-iminuit, run now on the same functions, starts, steps,
// limits and tolerance): minimum, function value, parabolic errors, and the call counts side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

#include "tests/minuit/iminuit_runner.h"
#include "tests/support/test_folder.h"

namespace {

using minuit::testing::Case;

class MigradAgainstMinuit2 : public mirvo::test::TempFolderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(MigradAgainstMinuit2, AgreesOnMinimumValueAndErrors) {
  const Case& c = GetParam();
  const auto ours = minuit::testing::RunOurMigrad(c);
  // MINUIT2's MIGRAD from the same start, and its HESSE at our minimum: parabolic errors depend
  // on the point where a non-quadratic function is expanded, so they are compared there.
  const auto ref = minuit::testing::RunReference({c}, Folder(), {ours.values}).at(0);
  ASSERT_TRUE(ref.valid) << "iminuit itself did not converge on " << c.name;
  std::cout << "[calls] " << c.name << ": ours " << ours.calls << ", iminuit " << ref.nfcn << ", ratio "
            << static_cast<double>(ours.calls) / static_cast<double>(ref.nfcn) << '\n';
  RecordProperty("calls_ours", std::to_string(ours.calls));
  RecordProperty("calls_iminuit", std::to_string(ref.nfcn));

  EXPECT_EQ(ours.status, minuit::Status::kOk) << minuit::StatusText(ours.status);
  const double edmGoal = 0.002 * c.tolerance;
  EXPECT_LT(ours.edm, edmGoal);
  // Both stop within the EDM goal of the true minimum, so their values agree to a few goals.
  EXPECT_NEAR(ours.fval, ref.fval, 10.0 * edmGoal + 1e-9 * std::fabs(ref.fval));
  for (std::size_t i = 0; i < c.params.size(); ++i) {
    // A distance d from the minimum costs about (d / error)^2 in the function, which the EDM
    // goal bounds; three times that is the agreement to expect.
    const double posTol = 3.0 * ref.errors[i] * std::sqrt(2.0 * edmGoal) + 1e-7;
    EXPECT_NEAR(ours.values[i], ref.values[i], posTol) << c.name << " parameter " << i + 1;
    if (!c.singular_minimum) {
      EXPECT_NEAR(ours.errors[i], ref.hesse_errors[i], 0.02 * ref.hesse_errors[i]) << c.name << " error " << i + 1;
    }
    if (!c.known_sigma.empty()) {
      // Quadratic: the errors do not depend on the point, so MIGRAD's own errors must agree too.
      EXPECT_NEAR(ours.errors[i], ref.errors[i], 0.02 * ref.errors[i]) << c.name << " MIGRAD error " << i + 1;
      EXPECT_NEAR(ours.errors[i], c.known_sigma[i], 0.02 * c.known_sigma[i]) << c.name << " analytic error " << i + 1;
    }
  }
  if (c.singular_minimum) {
    // No parabolic error exists at a singular minimum; still they must be finite numbers.
    for (double e : ours.errors) EXPECT_TRUE(std::isfinite(e));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MigradAgainstMinuit2, ::testing::ValuesIn(minuit::testing::ValidationCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
