/*
 * Answers each service call from a scripted queue or with a fixed reply, and records what was
 * asked. The methods pass through Log first, which appends to the common call list and may throw
 * the scripted failure; only then do they fill their own record and take an answer. A failed call
 * therefore appears in calls, but leaves the typed records and the queues untouched.
 */
#include "model/platform_services_double.h"

#include <algorithm>

namespace mirvo {

void RecordingPlatformServices::Log(const std::string& service, const std::string& detail) {
  calls.push_back({service, detail});
  if (!failNext.empty() && failNext == service) {
    // Cleared before the throw, so the failure strikes once and a retry of the same service is
    // answered.
    failNext.clear();
    throw ScriptedFailure("the " + service + " service failed (scripted)");
  }
}

std::vector<std::string> RecordingPlatformServices::ServiceNames() const {
  std::vector<std::string> names;
  for (const auto& call : calls) names.push_back(call.service);
  return names;
}

MessageAnswer RecordingPlatformServices::ShowMessage(const MessageRequest& request) {
  std::string soundBefore;
  // Must be read before Log, which appends the ShowMessage call and so becomes the last entry
  // itself. After PlaySoundFile("a.wav") and then this box, soundBefore is "a.wav"; any other call
  // in between, even ProcessPendingEvents, leaves it empty.
  if (!calls.empty() && calls.back().service == "PlaySoundFile") soundBefore = calls.back().detail;
  if (!calls.empty() && calls.back().service == "Beep") soundBefore = "Beep";
  Log("ShowMessage", request.title + "|" + request.text);
  messages.push_back({request, soundBefore});
  if (!messageAnswers.empty()) {
    const MessageAnswer answer = messageAnswers.front();
    messageAnswers.pop_front();
    return answer;
  }
  // Counts only replies the test did not script; the switch then picks the accepting button of
  // each set.
  ++unscripted_;
  switch (request.buttons) {
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
      return MessageAnswer::Ok;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
      return MessageAnswer::Yes;
    case MessageButtons::RetryCancel:
      return MessageAnswer::Retry;
  }
  return MessageAnswer::Ok;
}

std::vector<std::string> RecordingPlatformServices::OpenFileDialog(const FileDialogRequest& request, bool multiple) {
  Log("OpenFileDialog", request.folder + (multiple ? "|multiple" : "|single"));
  fileDialogs.push_back(request);
  if (openAnswers.empty()) {
    ++unscripted_;
    return {};
  }
  std::vector<std::string> answer = openAnswers.front();
  openAnswers.pop_front();
  // Keeps the interface's promise of at most one path, even when the script holds several.
  if (!multiple && answer.size() > 1) answer.resize(1);
  return answer;
}

std::optional<std::string> RecordingPlatformServices::SaveFileDialog(const FileDialogRequest& request) {
  Log("SaveFileDialog", request.folder + "|" + request.fileName);
  fileDialogs.push_back(request);
  if (saveAnswers.empty()) {
    ++unscripted_;
    return std::nullopt;
  }
  // A scripted nullopt is a cancel the test chose, so it is not counted as unscripted, unlike the
  // cancel from an empty queue.
  auto answer = saveAnswers.front();
  saveAnswers.pop_front();
  return answer;
}

std::optional<BgrColour> RecordingPlatformServices::ChooseColour(BgrColour start) {
  Log("ChooseColour", std::to_string(start));
  colourStarts.push_back(start);
  if (colourAnswers.empty()) {
    ++unscripted_;
    return std::nullopt;
  }
  auto answer = colourAnswers.front();
  colourAnswers.pop_front();
  return answer;
}

void RecordingPlatformServices::PlaySoundFile(const std::string& path) {
  Log("PlaySoundFile", path);
  sounds.push_back(path);
}

void RecordingPlatformServices::Beep() {
  Log("Beep", "");
  ++beeps;
}

CursorId RecordingPlatformServices::LoadCursorFile(const std::string& path) {
  Log("LoadCursorFile", path);
  // Ids start at 1 because 0 stands for the default cursor; an unreadable path uses up no id.
  if (std::find(unreadableCursors.begin(), unreadableCursors.end(), path) != unreadableCursors.end()) return 0;
  return nextCursor_++;
}

void RecordingPlatformServices::SetWidgetCursor(const std::string& widgetName, CursorId cursor) {
  Log("SetWidgetCursor", widgetName + "|" + std::to_string(cursor));
  widgetCursors.emplace_back(widgetName, cursor);
}

void RecordingPlatformServices::ShowWaitCursor() {
  Log("ShowWaitCursor", "");
  ++waitCursorDepth;
}

void RecordingPlatformServices::RestoreDefaultCursor() {
  Log("RestoreDefaultCursor", "");
  // Set to 0, not counted down: one restore ends the wait cursor however many times it was shown,
  // so with nested WaitCursorScope objects the inner one already brings the depth to 0.
  waitCursorDepth = 0;
}

int RecordingPlatformServices::SystemTextHeight() {
  Log("SystemTextHeight", std::to_string(systemTextHeight));
  return systemTextHeight;
}

void RecordingPlatformServices::ProcessPendingEvents() {
  Log("ProcessPendingEvents", "");
  ++eventPasses;
  if (onProcessEvents) onProcessEvents();
}

ProcessResult RecordingPlatformServices::RunProcess(const ProcessRequest& request) {
  std::string detail = request.program;
  for (const auto& argument : request.arguments) detail += "|" + argument;
  Log("RunProcess", detail);
  processes.push_back(request);
  // Runs before the result queue is looked at, so the callback can still push the result of this
  // very run.
  if (whileProcessRuns) whileProcessRuns(request);
  // Goes through the service method, so the pass is logged after "RunProcess", counted in
  // eventPasses and runs onProcessEvents. The request's abandon check is not polled here; a test
  // scripts an Abandoned result instead.
  if (request.pumpEvents) ProcessPendingEvents();
  if (processResults.empty()) {
    ++unscripted_;
    return ProcessResult{};
  }
  ProcessResult result = processResults.front();
  processResults.pop_front();
  return result;
}

}  // namespace mirvo
