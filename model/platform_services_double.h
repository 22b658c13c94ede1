// Recording double of the platform services for tests: every call is logged in order, and the
// answers come from scripted queues, so no test ever waits on a modal box or a real child.
//
// When a queue is empty the double gives a fixed answer (the first button of a message box,
// a cancelled dialog, a child that finished with exit code 0) and counts it in Unscripted(),
// so a test can insist that it scripted every answer it relies on.
#pragma once

#include "model/platform_services.h"

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo {

// What a scripted failure of the double throws: an error of a kind no controller expects.
class ScriptedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecordingPlatformServices : public PlatformServices {
 public:
  // One logged call: the service name ("ShowMessage", "OpenFileDialog", "SaveFileDialog",
  // "ChooseColour", "PlaySoundFile", "Beep", "LoadCursorFile", "SetWidgetCursor",
  // "ShowWaitCursor", "RestoreDefaultCursor", "SystemTextHeight", "ProcessPendingEvents",
  // "RunProcess") and its main argument as text.
  struct Call {
    std::string service;
    std::string detail;
  };

  // Scripted replies, consumed front first.
  std::deque<MessageAnswer> messageAnswers;
  std::deque<std::vector<std::string>> openAnswers;
  std::deque<std::optional<std::string>> saveAnswers;
  std::deque<std::optional<BgrColour>> colourAnswers;
  std::deque<ProcessResult> processResults;
  // Paths whose cursor files count as unreadable.
  std::vector<std::string> unreadableCursors;
  int systemTextHeight = 16;
  // Runs inside RunProcess, as if the child were running (for example to look at the window
  // state during a wait); a pumped request also gets one ProcessPendingEvents call.
  std::function<void(const ProcessRequest&)> whileProcessRuns;
  // Runs inside every ProcessPendingEvents call.
  std::function<void()> onProcessEvents;
  // An error in the middle of a step: the next call of the service named here (as in
  // Call::service) is logged and then throws ScriptedFailure instead of answering. The name is
  // cleared as it throws, so the calls after it answer again. Not for a service that a
  // destructor calls (RestoreDefaultCursor, through WaitCursorScope).
  std::string failNext;

  // A message box as asked, with what sounded right before it: the path of the sound file
  // played, "Beep" for the plain beep, or an empty text when the call before the box was
  // neither (or there was none).
  struct ShownMessage : MessageRequest {
    std::string soundBefore;
  };

  // What was asked.
  std::vector<Call> calls;
  std::vector<ShownMessage> messages;
  std::vector<FileDialogRequest> fileDialogs;
  std::vector<BgrColour> colourStarts;
  std::vector<std::string> sounds;
  std::vector<ProcessRequest> processes;
  std::vector<std::pair<std::string, CursorId>> widgetCursors;
  int beeps = 0;
  int waitCursorDepth = 0;
  int eventPasses = 0;

  int Unscripted() const { return unscripted_; }
  // The services named, in call order (a compact view of calls).
  std::vector<std::string> ServiceNames() const;

  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::vector<std::string> OpenFileDialog(const FileDialogRequest& request, bool multiple) override;
  std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) override;
  std::optional<BgrColour> ChooseColour(BgrColour start) override;
  void PlaySoundFile(const std::string& path) override;
  void Beep() override;
  CursorId LoadCursorFile(const std::string& path) override;
  void SetWidgetCursor(const std::string& widgetName, CursorId cursor) override;
  void ShowWaitCursor() override;
  void RestoreDefaultCursor() override;
  int SystemTextHeight() override;
  void ProcessPendingEvents() override;
  ProcessResult RunProcess(const ProcessRequest& request) override;

 private:
  void Log(const std::string& service, const std::string& detail);
  int unscripted_ = 0;
  CursorId nextCursor_ = 1;
};

}  // namespace mirvo
