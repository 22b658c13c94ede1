// The program's warnings: the title most of its message boxes carry, and the sound that goes
// before a box, played and shown in one call.
//
// The sounds are the program's conventions: sound 4 is the program folder's "Sounds/sound4.wav",
// played when sounds are on (BeepOn), with the plain beep standing in for it when they are off;
// some boxes have the plain beep whatever the switch says, some only when sounds are on, and
// most questions none. Each caller names the sound, buttons and icon of its own box.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"

#include <string>

namespace mirvo {

// The title of the program's warning boxes.
inline constexpr char kWarningTitle[] = "MirvoCalc warning!";

// What sounds before a box.
class WarningSound {
 public:
  // Nothing.
  static WarningSound None() { return WarningSound(Kind::None, nullptr, false); }
  // The plain beep, whether sounds are on or not.
  static WarningSound Beep() { return WarningSound(Kind::Beep, nullptr, false); }
  // The plain beep when sounds are on, nothing otherwise.
  static WarningSound BeepIfOn(bool BeepOn) { return WarningSound(Kind::BeepIfOn, nullptr, BeepOn); }
  // Sound 4 of the shell's program folder when sounds are on, the plain beep otherwise.
  static WarningSound Sound4(ModuleShell& Shell, bool BeepOn) { return WarningSound(Kind::Sound4, &Shell, BeepOn); }

  // Plays it: the beep through Services, sound 4 through the shell (which errors never reach).
  void Play(PlatformServices& Services) const;

 private:
  enum class Kind { None, Beep, BeepIfOn, Sound4 };
  WarningSound(Kind kind, ModuleShell* shell, bool beepOn) : kind_(kind), shell_(shell), beepOn_(beepOn) {}
  Kind kind_;
  ModuleShell* shell_;
  bool beepOn_;
};

// Plays Sound, then shows the box with Text, Title, Buttons and Icon; returns the button pressed.
MessageAnswer ShowWarning(PlatformServices& Services, const WarningSound& Sound, const std::string& Text,
                          const std::string& Title, MessageButtons Buttons, MessageIcon Icon);

}  // namespace mirvo
