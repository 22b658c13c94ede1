// The guard around the handlers: a step that throws, whatever it throws, ends in one message and
// leaves the program state as the step found it, even when it had changed much of it first; a
// step that ends normally keeps its changes and shows nothing. The grey values of the displayed
// picture are left out: they follow the picture the workspace shows, which no guard puts back.
#include "model/handler_guard.h"

#include "model/platform_services_double.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

namespace mirvo {
namespace {

class Guard : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaults(state);
    state.PatternList = {"/patterns", "one.bmp"};
    state.PixelBuffer.assign(64 * 64, 90);
    state.CurrentLineCount = 2;
  }
  // Changes a little of everything a step may change: settings, the workspace's collections and
  // the marked lines; then the wait cursor is up, as in the middle of a long step.
  void ChangeEverything() {
    state.EulerAngles = {1, 2, 3};
    state.PatternList.push_back("two.bmp");
    state.CurrentLineCount = 5;
    state.LinePointCount[0] = 9;
    state.SavedPatterns.emplace_back();
    services.ShowWaitCursor();
  }
  void ExpectAsBefore() {
    EXPECT_EQ(state.EulerAngles, before.EulerAngles);
    EXPECT_EQ(state.PatternList, before.PatternList);
    EXPECT_EQ(state.CurrentLineCount, before.CurrentLineCount);
    EXPECT_EQ(state.LinePointCount, before.LinePointCount);
    EXPECT_EQ(state.SavedPatterns, before.SavedPatterns);
  }

  ProgramState state;
  ProgramState before;
  RecordingPlatformServices services;
};

// What a step may throw, and the words of it the message must carry.
struct Thrown {
  const char* name;
  std::function<void()> raise;
  const char* told;
};

class GuardThrown : public Guard, public ::testing::WithParamInterface<Thrown> {};

TEST_P(GuardThrown, GivesTheStateBackAndTellsWhatFailed) {
  before = state;
  const HandlerGuard guard(&state, services);
  const bool ended = guard.Run([&] {
    ChangeEverything();
    GetParam().raise();
  });
  EXPECT_FALSE(ended);
  ExpectAsBefore();
  EXPECT_EQ(services.waitCursorDepth, 0);
  ASSERT_EQ(services.messages.size(), 1u);
  const MessageRequest& m = services.messages[0];
  EXPECT_EQ(m.title, "MirvoCalc warning!");
  EXPECT_EQ(m.text.rfind(kHandlerFailedText, 0), 0u) << m.text;
  EXPECT_NE(m.text.find(GetParam().told), std::string::npos) << m.text;
  EXPECT_TRUE(m.text.ends_with(std::string("\r\n") + kHandlerUndoneText)) << m.text;
  EXPECT_EQ(m.icon, MessageIcon::Exclamation);
  EXPECT_EQ(m.buttons, MessageButtons::Ok);
}

INSTANTIATE_TEST_SUITE_P(Errors, GuardThrown,
                         ::testing::Values(Thrown{"RuntimeError",
                                                  [] { throw std::runtime_error("The list is damaged."); },
                                                  "The list is damaged."},
                                           Thrown{"OutOfRange", [] { (void)std::string("ab").at(5); }, "basic_string"},
                                           Thrown{"BadAlloc", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
                                           Thrown{"NotAnException", [] { throw 42; }, "an error of unknown kind."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Guard, AStepThatEndsKeepsItsChangesAndShowsNothing) {
  const HandlerGuard guard(&state, services);
  EXPECT_TRUE(guard.Run([&] { state.EulerAngles = {1, 2, 3}; }));
  EXPECT_EQ(state.EulerAngles, (std::array<double, 3>{1, 2, 3}));
  EXPECT_TRUE(services.calls.empty());
}

// The grey values stay as the step left them, in the same storage: the guard neither copies them
// (a copy per pointer event over a large picture) nor puts old ones under a new picture.
TEST_F(Guard, ThePixelsFollowThePictureAndAreNeverCopied) {
  const HandlerGuard guard(&state, services);
  const std::int16_t* storage = state.PixelBuffer.data();
  EXPECT_TRUE(guard.Run([&] { state.PixelBuffer[1] = 5; }));
  EXPECT_FALSE(guard.Run([&] {
    state.EulerAngles = {1, 2, 3};
    state.PixelBuffer[0] = 200;
    throw std::runtime_error("after the picture");
  }));
  EXPECT_NE(state.EulerAngles, (std::array<double, 3>{1, 2, 3}));
  EXPECT_EQ(state.PixelBuffer.data(), storage);
  ASSERT_EQ(state.PixelBuffer.size(), 64u * 64u);
  EXPECT_EQ(state.PixelBuffer[0], 200);
  EXPECT_EQ(state.PixelBuffer[1], 5);
  EXPECT_EQ(state.PixelBuffer[2], 90);
}

TEST_F(Guard, WithoutAStateItStillTellsWhatFailed) {
  const HandlerGuard guard(nullptr, services);
  EXPECT_FALSE(guard.Run([] { throw std::runtime_error("no scan"); }));
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_NE(services.messages[0].text.find("no scan"), std::string::npos);
}

TEST_F(Guard, AMessageThatCannotBeShownEndsNothingEither) {
  const HandlerGuard guard(&state, services);
  before = state;
  services.failNext = "ShowMessage";
  EXPECT_FALSE(guard.Run([&] {
    ChangeEverything();
    throw std::runtime_error("first");
  }));
  ExpectAsBefore();
  EXPECT_TRUE(services.failNext.empty());  // the message was asked for, and failed
}

// A number box finished by a button's handler: a step inside a step of the same guard. Each is
// given back to its own start, and the guard's kept copy serves the next step again.
TEST_F(Guard, AStepInsideAStepOfTheSameGuardIsGivenBackToItsOwnStart) {
  const HandlerGuard guard(&state, services);
  const bool outer = guard.Run([&] {
    state.SelectedLine = 1;
    EXPECT_FALSE(guard.Run([&] {
      state.SelectedLine = 2;
      throw std::runtime_error("inner");
    }));
    EXPECT_EQ(state.SelectedLine, 1);
    state.SelectedPoint = 3;
    throw std::runtime_error("outer");
  });
  EXPECT_FALSE(outer);
  EXPECT_EQ(state.SelectedLine, 0);
  EXPECT_EQ(state.SelectedPoint, 0);
  EXPECT_EQ(services.messages.size(), 2u);
  state.SelectedLine = 4;
  EXPECT_FALSE(guard.Run([&] {
    state.SelectedLine = 5;
    throw std::runtime_error("again");
  }));
  EXPECT_EQ(state.SelectedLine, 4);
}

// A connected slot runs its handler with the signal's arguments, under the same guard.
TEST_F(Guard, ASlotPassesTheArgumentsAndGuardsTheHandler) {
  struct Window {
    ProgramState* state;
    void Pick(int line, bool whole) {
      state->SelectedLine = line;
      if (whole) throw std::runtime_error("whole line");
    }
  } window{&state};
  const HandlerGuard guard(&state, services);
  auto slot = guard.Slot(&window, &Window::Pick);
  slot(7, false);
  EXPECT_EQ(state.SelectedLine, 7);
  EXPECT_TRUE(services.messages.empty());
  slot(9, true);
  EXPECT_EQ(state.SelectedLine, 7);
  EXPECT_EQ(services.messages.size(), 1u);
}

}  // namespace
}  // namespace mirvo
