#include "model/handler_guard.h"

#include <exception>

namespace mirvo {

namespace {

// To := From, all but the pixel buffer, which To keeps as it was (a copy's is empty). The grey
// values change only with the picture the workspace shows (which the guard cannot put back),
// after the new file has been read whole: old grey values put back would lie under the new
// picture. Left out of the copy, they also cost nothing: a copy per pointer event over a large
// picture would be a copy of the picture.
void AssignAllButPixels(ProgramState& To, ProgramState& From) {
  std::vector<std::int16_t> fromPixels, toPixels;
  fromPixels.swap(From.PixelBuffer);
  toPixels.swap(To.PixelBuffer);
  const auto putBack = [&] {
    From.PixelBuffer.swap(fromPixels);
    To.PixelBuffer.swap(toPixels);
  };
  try {
    To = From;
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
}

}  // namespace

bool HandlerGuard::Run(const std::function<void()>& Step) const {
  std::string failure;
  try {
    std::unique_ptr<ProgramState> nested;
    ProgramState* before = nullptr;
    if (state_ != nullptr && running_ > 0) {
      nested = std::make_unique<ProgramState>();
      before = nested.get();
    } else if (state_ != nullptr) {
      if (!before_) before_ = std::make_unique<ProgramState>();
      before = before_.get();  // the storage of the previous step's copy
    }
    if (before != nullptr) AssignAllButPixels(*before, *state_);
    ++running_;
    struct Leave {
      int& running;
      ~Leave() { --running; }
    } leave{running_};
    try {
      Step();
      return true;
    } catch (...) {
      if (before != nullptr) AssignAllButPixels(*state_, *before);
      throw;
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an error of unknown kind.";
  }
  try {
    services_.RestoreDefaultCursor();
    ShowWarning(services_, WarningSound::None(), kHandlerFailedText + failure + "\r\n" + kHandlerUndoneText,
                kWarningTitle, MessageButtons::Ok, MessageIcon::Exclamation);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
  return false;
}

}  // namespace mirvo
