// The recording double answers from its scripts in order, logs every request and never blocks.
#include "model/platform_services_double.h"
#include "tests/support/case_name.h"
#include "tests/support/message_buttons_name.h"

#include <gtest/gtest.h>

namespace mirvo {
namespace {

// Drives the recording double directly, so that tests built on it can rely on its replies. Answers
// queued beforehand are taken from the front, one per request; with nothing queued, the double
// gives a fixed reply and counts the request as unscripted. Hooks run while a request is being
// served, and the list of service names shows the order of the calls. The last test covers the
// packing of a colour into one integer.
TEST(RecordingPlatformServices, ScriptedAnswersComeBackInOrderWithTheirRequests) {
  RecordingPlatformServices services;
  services.messageAnswers = {MessageAnswer::No, MessageAnswer::Yes};
  EXPECT_EQ(AskUser(services, "  Exit program ?", "Closing", MessageButtons::YesNo, MessageIcon::Question),
            MessageAnswer::No);
  EXPECT_EQ(AskUser(services, "again", "Closing", MessageButtons::YesNo, MessageIcon::Question), MessageAnswer::Yes);
  ASSERT_EQ(services.messages.size(), 2u);
  EXPECT_EQ(services.messages[0].title, "Closing");
  EXPECT_EQ(services.messages[0].text, "  Exit program ?");
  EXPECT_EQ(services.messages[0].icon, MessageIcon::Question);
  EXPECT_EQ(services.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(services.Unscripted(), 0);
}

struct DefaultAnswerCase {
  MessageButtons buttons;
  MessageAnswer expected;
};

class UnscriptedMessage : public ::testing::TestWithParam<DefaultAnswerCase> {};

// The count is how a test notices a question it did not expect, since the fallback reply alone
// looks like a normal answer.
TEST_P(UnscriptedMessage, GivesTheFirstButtonAndCountsIt) {
  RecordingPlatformServices services;
  EXPECT_EQ(AskUser(services, "text", "title", GetParam().buttons), GetParam().expected);
  EXPECT_EQ(services.Unscripted(), 1);
}

// The fallback is Ok, Yes or Retry, never No or Cancel, so an unscripted question is answered with
// consent.
INSTANTIATE_TEST_SUITE_P(Buttons, UnscriptedMessage,
                         ::testing::Values(DefaultAnswerCase{MessageButtons::Ok, MessageAnswer::Ok},
                                           DefaultAnswerCase{MessageButtons::OkCancel, MessageAnswer::Ok},
                                           DefaultAnswerCase{MessageButtons::YesNo, MessageAnswer::Yes},
                                           DefaultAnswerCase{MessageButtons::YesNoCancel, MessageAnswer::Yes},
                                           DefaultAnswerCase{MessageButtons::RetryCancel, MessageAnswer::Retry}),
                         [](const auto& info) { return test::ButtonsName(info.param.buttons); });

TEST(RecordingPlatformServices, DialogsWithoutScriptAreCancelled) {
  RecordingPlatformServices services;
  // A cancelled open dialog is an empty list, while the save and colour dialogs return no value.
  EXPECT_TRUE(services.OpenFileDialog({"Open", "/p", "", "*.bmp"}, true).empty());
  EXPECT_FALSE(services.SaveFileDialog({"Save", "/p", "a.mcpr", ""}).has_value());
  EXPECT_FALSE(services.ChooseColour(255).has_value());
  EXPECT_EQ(services.Unscripted(), 3);
  EXPECT_EQ(services.colourStarts, std::vector<BgrColour>{255});
}

TEST(RecordingPlatformServices, SingleOpenDialogGivesAtMostOnePath) {
  RecordingPlatformServices services;
  // Each call uses up one whole inner list. The path that the single dialog leaves out is dropped
  // and does not turn up in the next call.
  services.openAnswers = {{"/a.bmp", "/b.bmp"}, {"/a.bmp", "/b.bmp"}};
  EXPECT_EQ(services.OpenFileDialog({}, false).size(), 1u);
  EXPECT_EQ(services.OpenFileDialog({}, true).size(), 2u);
}

TEST(RecordingPlatformServices, ProcessRunsSeeTheHookAndThePumpedWaitProcessesEvents) {
  RecordingPlatformServices services;
  // The outcome is Finished, yet code 3 must not count as success: ending normally is not enough.
  services.processResults = {ProcessResult{ProcessOutcome::Finished, 3, "exit 3"}};
  int seenInside = 0;
  services.whileProcessRuns = [&](const ProcessRequest& request) {
    ++seenInside;
    EXPECT_EQ(request.arguments, (std::vector<std::string>{"a b", "c"}));
  };
  ProcessRequest request;
  request.program = "/opt/prog";
  request.arguments = {"a b", "c"};
  request.pumpEvents = true;
  const ProcessResult result = services.RunProcess(request);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_FALSE(result.Succeeded());
  EXPECT_EQ(seenInside, 1);
  // The one pass comes from pumpEvents; the names below show it logged after the start of the
  // process.
  EXPECT_EQ(services.eventPasses, 1);
  EXPECT_EQ(services.ServiceNames(), (std::vector<std::string>{"RunProcess", "ProcessPendingEvents"}));
}

TEST(RecordingPlatformServices, WaitCursorScopeRestoresTheDefault) {
  RecordingPlatformServices services;
  {
    // The inner block matters: the scope's destructor gives the cursor back at the closing brace,
    // so the depth is 1 before it and 0 after.
    WaitCursorScope wait(services);
    EXPECT_EQ(services.waitCursorDepth, 1);
  }
  EXPECT_EQ(services.waitCursorDepth, 0);
  // A name listed here loads as handle 0, which marks a cursor that could not be read.
  services.unreadableCursors = {"missing.cur"};
  EXPECT_EQ(services.LoadCursorFile("missing.cur"), 0);
  EXPECT_NE(services.LoadCursorFile("Icons/Cursors/NORMAL04.cur"), 0);
}

// The scripted failure: the named service's next call is logged and throws, once.
TEST(RecordingPlatformServices, AScriptedFailureThrowsFromTheNextCallOfItsServiceOnly) {
  RecordingPlatformServices services;
  services.failNext = "OpenFileDialog";
  services.Beep();  // another service answers as before
  EXPECT_THROW(services.OpenFileDialog({}, false), ScriptedFailure);
  // The failure clears the name itself, so the same service answers again without a reset by the
  // test.
  EXPECT_TRUE(services.failNext.empty());
  EXPECT_NO_THROW(services.OpenFileDialog({}, false));
  EXPECT_EQ(services.ServiceNames(), (std::vector<std::string>{"Beep", "OpenFileDialog", "OpenFileDialog"}));
}

TEST(ColourLayout, RedIsTheLowByte) {
  EXPECT_EQ(RgbToColour(255, 0, 0), 255);
  EXPECT_EQ(RgbToColour(0, 255, 0), 65280);
  EXPECT_EQ(RgbToColour(0, 0, 255), 16711680);
  // Three different values show up any swapped channels: 12 + 34 * 256 + 56 * 65536 = 3678732.
  const BgrColour c = RgbToColour(12, 34, 56);
  EXPECT_EQ(ColourRed(c), 12);
  EXPECT_EQ(ColourGreen(c), 34);
  EXPECT_EQ(ColourBlue(c), 56);
}

}  // namespace
}  // namespace mirvo
