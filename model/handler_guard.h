// The guard between the windows and the controllers: every handler a window binding calls into a
// controller runs through HandlerGuard::Run, so that an error nobody caught on the way ends the
// step with a message instead of ending the program (an exception that leaves a Qt slot or event
// filter ends the process).
//
// "As it was before the step" covers what can be put back cheaply and completely: the
// ProgramState but the displayed picture's grey values (PixelBuffer), copied when the step begins
// and assigned back when it fails, and the default mouse pointer. The copy is one assignment per
// step into storage the guard keeps from step to step, so that the pointer events over the canvas
// allocate nothing (about 11 us). The grey values are left as the step leaves them: they change
// only with the picture the workspace shows, which the guard cannot put back, and a copy of them
// would make every pointer event cost a copy of the picture. It does not cover what the step did
// outside the program state either: files it wrote (exchange files are rewritten by the next step
// of their kind), what it drew on a canvas (the next redraw draws the restored state), controls
// it changed, the controller's own members, and the marker disks themselves, which the state
// holds by reference (a disk the failed step moved in place stays moved; disks it added or
// removed are undone). The controllers check their input before they change anything, so the
// errors they expect change nothing to begin with.
#pragma once

#include "model/platform_services.h"
#include "model/program_state.h"
#include "model/warnings.h"

#include <functional>
#include <memory>
#include <string>

namespace mirvo {

// The guard's message: this text, the error's own text, then kHandlerUndoneText.
inline constexpr char kHandlerFailedText[] = "The command could not be completed: ";
inline constexpr char kHandlerUndoneText[] = "The program's data are as they were before the command.";

class HandlerGuard {
 public:
  // State: the program state the window's handlers may change, given back when a step fails;
  // nullptr for a window that only reads it. Services shows the message. Both outlive the guard.
  HandlerGuard(ProgramState* State, PlatformServices& Services) : state_(State), services_(Services) {}
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;

  // Runs Step and returns true when it ended normally. When it throws, the program state is
  // given back as it was before Step, the default pointer comes back, the message (Exclamation,
  // Ok) tells what failed, and the result is false. Nothing escapes, not even a failure to
  // show the message.
  bool Run(const std::function<void()>& Step) const;

  // A slot for QObject::connect: calls (Window->*Handler)(arguments) through Run. The window
  // that holds the guard is the connection's context, so the slot never outlives the guard.
  template <class Window, class... Args>
  auto Slot(Window* Target, void (Window::*Handler)(Args...)) const {
    return [this, Target, Handler](Args... arguments) { Run([&] { (Target->*Handler)(arguments...); }); };
  }

 private:
  ProgramState* state_;
  PlatformServices& services_;
  // The state as the running step found it. A step that runs inside a step of the same guard
  // (a number box finished by a button's handler) takes a copy of its own.
  mutable std::unique_ptr<ProgramState> before_;
  mutable int running_ = 0;
};

}  // namespace mirvo
