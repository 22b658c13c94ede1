// A warning: its sound, then its box, as the caller names them.
#include "model/warnings.h"

#include "model/platform_services_double.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace mirvo {
namespace {

constexpr char kFolder[] = "/opt/mirvo calc/";

// One row of the table: the sound to ask for, the sounds flag, and the box that must follow with
// its answer.
struct WarningCase {
  const char* name;
  // A function rather than a finished WarningSound, because Sound4 needs a ModuleShell and the
  // test body builds that only after the table's row is chosen.
  std::function<WarningSound(ModuleShell&, bool)> sound;
  bool beepOn;
  std::string heard;  // what the double records before the box: a sound file, "Beep" or nothing
  MessageButtons buttons;
  MessageIcon icon;
  MessageAnswer answer;
};

class Warning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warning, SoundsThenShowsTheBoxAsAsked) {
  const WarningCase& c = GetParam();
  RecordingPlatformServices services;
  ModuleShell shell(services, kFolder);
  // The single queued answer must come back from ShowWarning. The rows use Yes, No, Ok and Cancel
  // between them, so a fixed return value would fail.
  services.messageAnswers = {c.answer};
  EXPECT_EQ(ShowWarning(services, c.sound(shell, c.beepOn), "Error: cannot create HKL list;", kWarningTitle, c.buttons,
                        c.icon),
            c.answer);
  // ASSERT stops the test here when no box was recorded, since messages[0] would then read past
  // the end.
  ASSERT_EQ(services.messages.size(), 1u);
  const auto& m = services.messages[0];
  EXPECT_EQ(m.title, "MirvoCalc warning!");
  EXPECT_EQ(m.text, "Error: cannot create HKL list;");
  EXPECT_EQ(m.buttons, c.buttons);
  EXPECT_EQ(m.icon, c.icon);
  EXPECT_EQ(m.soundBefore, c.heard);
  // One sound at the most, and only the one heard.
  EXPECT_EQ(services.beeps + services.sounds.size(), c.heard.empty() ? 0u : 1u);
}

// kFolder ends in a slash, so plain joining gives "/opt/mirvo calc/Sounds/sound4.wav".
const std::string kSound4 = std::string(kFolder) + "Sounds/sound4.wav";

// These four give the factories one signature for the table; the first two ignore the flag.
WarningSound Quiet(ModuleShell&, bool) { return WarningSound::None(); }
WarningSound PlainBeep(ModuleShell&, bool) { return WarningSound::Beep(); }
WarningSound BeepWhenOn(ModuleShell&, bool BeepOn) { return WarningSound::BeepIfOn(BeepOn); }
WarningSound Sound4(ModuleShell& Shell, bool BeepOn) { return WarningSound::Sound4(Shell, BeepOn); }

// Each sound runs with the flag on and off: Beep sounds either way, BeepIfOn falls silent when
// off, and Sound4 then beeps instead of playing its file.
INSTANTIATE_TEST_SUITE_P(
    Sounds, Warning,
    ::testing::Values(WarningCase{"NoneWithSoundsOn", Quiet, true, "", MessageButtons::YesNo, MessageIcon::Question,
                                  MessageAnswer::No},
                      WarningCase{"NoneWithSoundsOff", Quiet, false, "", MessageButtons::Ok, MessageIcon::None,
                                  MessageAnswer::Ok},
                      WarningCase{"BeepWithSoundsOn", PlainBeep, true, "Beep", MessageButtons::Ok, MessageIcon::None,
                                  MessageAnswer::Ok},
                      WarningCase{"BeepWithSoundsOff", PlainBeep, false, "Beep", MessageButtons::Ok,
                                  MessageIcon::Exclamation, MessageAnswer::Ok},
                      WarningCase{"BeepIfOnWithSoundsOn", BeepWhenOn, true, "Beep", MessageButtons::YesNo,
                                  MessageIcon::Question, MessageAnswer::Yes},
                      WarningCase{"BeepIfOnWithSoundsOff", BeepWhenOn, false, "", MessageButtons::YesNo,
                                  MessageIcon::Question, MessageAnswer::No},
                      WarningCase{"Sound4WithSoundsOn", Sound4, true, kSound4, MessageButtons::Ok,
                                  MessageIcon::Exclamation, MessageAnswer::Ok},
                      WarningCase{"Sound4WithSoundsOff", Sound4, false, "Beep", MessageButtons::OkCancel,
                                  MessageIcon::Information, MessageAnswer::Cancel}),
    [](const auto& info) { return std::string(info.param.name); });

// Pins down what soundBefore means in the double: the call directly before the box, not the last
// sound made. The wait cursor comes between sound 8 and the box, so the field must be empty;
// otherwise the table's checks could pass on a sound from long before.
TEST(Warning, ABoxWhoseSoundWasFollowedByAnotherCallHeardNothingRightBeforeIt) {
  RecordingPlatformServices services;
  ModuleShell shell(services, kFolder);
  shell.PlaySoundNo(8);
  services.ShowWaitCursor();
  ShowWarning(services, WarningSound::None(), "text", kWarningTitle, MessageButtons::Ok, MessageIcon::None);
  ASSERT_EQ(services.messages.size(), 1u);
  EXPECT_EQ(services.messages[0].soundBefore, "");
}

}  // namespace
}  // namespace mirvo
