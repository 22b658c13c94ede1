// Platform services: the one door through which the program reaches message boxes, file dialogs,
// the colour chooser, sounds and the beep, cursors, the screen-font check and child processes.
//
// The interface is free of Qt so that every controller can be tested with the recording double
// (model/platform_services_double.h), which never blocks on a modal box. The Qt implementation is
// app/qt_platform_services.h. Colours are 32-bit integers R + 256·G + 65536·B (255 = pure red),
// the layout the program state and the project file use; paths are plain strings with "/".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Critical, Question, Exclamation, Information };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
  std::string title;  // empty: the box has no title of its own
  std::string text;
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  // The button that Enter presses; none: the toolkit's choice (the first accepting button).
  std::optional<MessageAnswer> defaultAnswer = std::nullopt;
};

struct FileDialogRequest {
  std::string title;
  std::string folder;    // initial folder; empty means the current folder
  std::string fileName;  // proposed file name (save dialog), may be empty
  std::string filter;    // Qt filter syntax, e.g. "Bitmap files (*.bmp);;All files (*)"
};

// Colour as R + 256·G + 65536·B.
using BgrColour = std::int32_t;

// A cursor loaded by LoadCursorFile; 0 is the default cursor.
using CursorId = int;

// Window styles of a started program (the values the callers pass): 1 normal and activated,
// 2 minimised and activated, 6 minimised and not activated. Console children have no window,
// so the styles are recorded but mean nothing on this platform.
constexpr int kWindowNormal = 1;
constexpr int kWindowMinimised = 2;
constexpr int kWindowMinimisedNoActivate = 6;

// A child process: started by absolute path with an argument list, never through a shell,
// with its standard input closed and under a time limit.
struct ProcessRequest {
  std::string program;                 // absolute path of the executable
  std::vector<std::string> arguments;  // each element reaches the child as one argument
  std::string workingFolder;           // empty: the current folder
  int windowStyle = kWindowNormal;
  bool pumpEvents = false;  // process window events in 100 ms slices while waiting
  int timeLimitMs = 0;      // 0 or less: no limit
  // Polled between slices of a pumped wait; returning true kills the child (the program is
  // being closed). Unused for unpumped waits.
  std::function<bool()> abandon;
};

enum class ProcessOutcome { Finished, FailedToStart, TimedOut, Crashed, Abandoned };

struct ProcessResult {
  ProcessOutcome outcome = ProcessOutcome::Finished;
  int exitCode = 0;     // meaningful when outcome is Finished
  std::string message;  // the reason when the run did not finish normally
  bool Succeeded() const { return outcome == ProcessOutcome::Finished && exitCode == 0; }
};

class PlatformServices {
 public:
  virtual ~PlatformServices() = default;

  // A modal message box; returns the button pressed (closing the box counts as Cancel, or as
  // No for Yes/No boxes, or as Ok for an Ok box).
  virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;

  // The open dialog: the chosen absolute paths, empty when cancelled. With multiple = false at
  // most one path comes back.
  virtual std::vector<std::string> OpenFileDialog(const FileDialogRequest& request, bool multiple) = 0;
  // The save dialog: the chosen absolute path, nothing when cancelled.
  virtual std::optional<std::string> SaveFileDialog(const FileDialogRequest& request) = 0;
  // The colour chooser, starting from start; nothing when cancelled.
  virtual std::optional<BgrColour> ChooseColour(BgrColour start) = 0;

  // Plays a wave file in the background; every error (missing file, no audio device) is ignored.
  virtual void PlaySoundFile(const std::string& path) = 0;
  // The plain system beep.
  virtual void Beep() = 0;

  // Loads a cursor file (.cur); 0 when it cannot be read, in which case the default cursor is used.
  virtual CursorId LoadCursorFile(const std::string& path) = 0;
  // Gives the widget with this object name (for example "picCanvas") the cursor; 0 = default.
  virtual void SetWidgetCursor(const std::string& widgetName, CursorId cursor) = 0;
  // The wait (hourglass) cursor for the whole program, and back to the default cursor.
  virtual void ShowWaitCursor() = 0;
  virtual void RestoreDefaultCursor() = 0;

  // The height in pixels of the system text font (16 at the standard 96 DPI); a value below 0
  // means that no screen could be asked.
  virtual int SystemTextHeight() = 0;

  // Processes the window events that are pending (once), for the waits that keep windows alive.
  virtual void ProcessPendingEvents() = 0;

  // Starts a child process and waits for its end (see ProcessRequest).
  virtual ProcessResult RunProcess(const ProcessRequest& request) = 0;
};

// Shows a message box with the given text, title, buttons and icon.
MessageAnswer AskUser(PlatformServices& services, const std::string& text, const std::string& title,
                      MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None);

// The question a save dialog asks before it replaces a file, for a save that writes a name the
// dialog did not ask about: the typed name completed by its extension (Asked: the name the dialog
// returned), or a name the save forms itself (Asked empty). The words, buttons and icon are those
// of Qt's save dialog: "<file name> already exists.\nDo you want to replace it?" under Title (the
// dialog's title), Yes and No with No the default, a warning icon. True when Path may be written:
// no file of that name exists (a folder of that name is left to the writing to report), Path is
// the very name the dialog asked about, or the answer is Yes.
bool MayReplaceFile(PlatformServices& services, const std::string& Path, const std::string& Asked,
                    const std::string& Title);

// The wait cursor for the lifetime of the object.
class WaitCursorScope {
 public:
  explicit WaitCursorScope(PlatformServices& services) : services_(services) { services_.ShowWaitCursor(); }
  ~WaitCursorScope() { services_.RestoreDefaultCursor(); }
  WaitCursorScope(const WaitCursorScope&) = delete;
  WaitCursorScope& operator=(const WaitCursorScope&) = delete;

 private:
  PlatformServices& services_;
};

// Colour helpers for the R + 256·G + 65536·B layout.
constexpr BgrColour RgbToColour(int red, int green, int blue) { return red + 256 * green + 65536 * blue; }
constexpr int ColourRed(BgrColour c) { return c & 0xFF; }
constexpr int ColourGreen(BgrColour c) { return (c >> 8) & 0xFF; }
constexpr int ColourBlue(BgrColour c) { return (c >> 16) & 0xFF; }

}  // namespace mirvo
