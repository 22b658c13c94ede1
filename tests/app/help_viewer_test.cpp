// The help viewer of the program folder stays open on the help file (and on a missing one)
// until it is closed; here the time limit plays the user who closes it.
#include "app/child_process.h"

#include "tests/support/case_name.h"
#include "tests/support/test_folder.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace mirvo {
namespace {

class HelpViewer : public ::testing::TestWithParam<const char*> {};

TEST_P(HelpViewer, ShowsItsFileUntilClosed) {
  static int argc = 1;
  static char name[] = "help_viewer_test";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
  ProcessRequest request;
  request.program = (test::ProgramDir() / "hh").string();
  request.arguments = {(test::ProgramDir() / GetParam()).string()};
  request.pumpEvents = true;
  request.timeLimitMs = 1500;
  const ProcessResult result = RunChildProcess(request);
  EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut) << result.message;  // it ran and did not end by itself
}

INSTANTIATE_TEST_SUITE_P(Files, HelpViewer, ::testing::Values("MirvoCalc.html", "no such help.html"),
                         [](const auto& info) { return mirvo::test::CaseName(info.param); });

}  // namespace
}  // namespace mirvo
