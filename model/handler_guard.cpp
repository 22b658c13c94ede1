#include "model/handler_guard.h"

#include <exception>

namespace mirvo {

bool HandlerGuard::Run(const std::function<void()>& Step) const {
  std::string failure;
  try {
    std::unique_ptr<ProgramState> nested;
    ProgramState* before = nullptr;
    if (state_ != nullptr && running_ > 0) {
      nested = std::make_unique<ProgramState>(*state_);
      before = nested.get();
    } else if (state_ != nullptr) {
      if (before_)
        *before_ = *state_;  // into the storage of the previous step's copy
      else
        before_ = std::make_unique<ProgramState>(*state_);
      before = before_.get();
    }
    ++running_;
    struct Leave {
      int& running;
      ~Leave() { --running; }
    } leave{running_};
    try {
      Step();
      return true;
    } catch (...) {
      if (before != nullptr) *state_ = *before;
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
