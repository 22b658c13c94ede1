#include "model/handler_guard.h"

#include <exception>
#include <optional>

namespace mirvo {

bool HandlerGuard::Run(const std::function<void()>& Step) const {
  std::string failure;
  try {
    std::optional<ProgramState> before;
    if (state_ != nullptr) before.emplace(*state_);
    try {
      Step();
      return true;
    } catch (...) {
      if (before) *state_ = *before;
      throw;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an error of unknown kind.";
  }
  try {
    services_.RestoreDefaultCursor();
    AskUser(services_, kHandlerFailedText + failure + "\r\n" + kHandlerUndoneText, kHandlerWarningTitle,
            MessageButtons::Ok, MessageIcon::Exclamation);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
  return false;
}

}  // namespace mirvo
