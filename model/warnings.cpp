/*
 * Pairs a message box with its sound: a WarningSound keeps the choice made by the caller, and
 * ShowWarning plays it before asking.
 */
#include "model/warnings.h"

namespace mirvo {

void WarningSound::Play(PlatformServices& Services) const {
  switch (kind_) {
    case Kind::None:
      return;
    case Kind::Beep:
      Services.Beep();
      return;
    case Kind::BeepIfOn:
      if (beepOn_) Services.Beep();
      return;
    case Kind::Sound4:
      // Only the Sound4 factory sets shell_, so no other case may dereference it.
      if (beepOn_)
        shell_->PlaySoundNo(4);
      else
        Services.Beep();
      return;
  }
}

MessageAnswer ShowWarning(PlatformServices& Services, const WarningSound& Sound, const std::string& Text,
                          const std::string& Title, MessageButtons Buttons, MessageIcon Icon) {
  Sound.Play(Services);
  return AskUser(Services, Text, Title, Buttons, Icon);
}

}  // namespace mirvo
