// Process, pause, sound and path utilities shared by the whole main program: starting a program
// of the program folder and waiting for it (ShellAndWait, RunAndGetExitCode), short pauses that
// keep the windows alive (Pause), the numbered sounds (PlaySoundNo), and splitting a path at its
// last separator (SplitAtLast, ReverseText).
//
// Children are found by absolute path in the program folder (never by a search that could run a
// planted program), get an argument list (no shell), run in the program folder with standard
// input closed, and, for ShellAndWait, under a time limit. The program folder is given with its
// trailing "/" (as AppFolder gives it). Every wait that processes window events counts in
// WaitDepth() and ends early once the abandon check says the program is closing.
#pragma once

#include "model/platform_services.h"

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvo {

// A child could not be started, or (RunChecked) did not finish successfully. what() is a
// sentence for the user.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The offset that turns a start error number into RunAndGetExitCode's result.
constexpr int kStartErrorBase = -2147221504;
// The error number of a program that cannot be found or started.
constexpr int kFileNotFoundError = 53;
// The default time limit of ShellAndWait: generous, a run of the indexing chain takes minutes.
constexpr int kDefaultChildTimeLimitMs = 30 * 60 * 1000;

class ModuleShell {
 public:
  ModuleShell(PlatformServices& services, std::string programFolder);

  // The absolute path of a program of the program folder. A trailing ".exe" (the Windows names
  // of the programs) is dropped. Throws ProcessError for a name with a folder.
  std::string ProgramPath(const std::string& program) const;

  // Starts the program with the arguments and waits for its end: in 100 ms slices with window
  // events processed in between when pumpEvents is set, otherwise in one blocking wait. Throws
  // ProcessError when the program cannot be started; otherwise returns how it ended (the time
  // limit stops a child that runs too long).
  ProcessResult ShellAndWait(const std::string& program, const std::vector<std::string>& arguments, int windowStyle,
                             bool pumpEvents);
  // ShellAndWait that also throws ProcessError unless the child ended with exit code 0.
  void RunChecked(const std::string& program, const std::vector<std::string>& arguments, int windowStyle,
                  bool pumpEvents);

  // Starts the program and waits for its end with window events processed, without a time limit
  // (the help viewer stays open as long as the user reads). Returns the exit code; a start
  // failure gives kStartErrorBase + kFileNotFoundError, never an exception. A window style
  // outside 0..6 becomes 6.
  int RunAndGetExitCode(const std::string& program, const std::vector<std::string>& arguments,
                        int windowStyle = kWindowMinimisedNoActivate);

  // Processes window events at least once, and until more than Milliseconds have passed (or the
  // program is closing).
  void Pause(int Milliseconds);

  // Plays the program folder's "Sounds/sound" + N + ".wav" in the background; errors are ignored.
  // Callers test BeepOn first.
  void PlaySoundNo(int N);

  // How many waits that process events are under way (they nest: a pause during a help wait).
  int WaitDepth() const { return waitDepth_; }
  // Polled by those waits; when it returns true they end at once and stop their child.
  void SetAbandonCheck(std::function<bool()> check) { abandon_ = std::move(check); }
  // Called each time the last of the nested waits that process events has ended.
  void SetWaitsEnded(std::function<void()> ended) { waitsEnded_ = std::move(ended); }
  void SetTimeLimitMs(int limitMs) { timeLimitMs_ = limitMs; }
  int TimeLimitMs() const { return timeLimitMs_; }
  const std::string& ProgramFolder() const { return programFolder_; }

 private:
  ProcessResult Run(const std::string& program, const std::vector<std::string>& arguments, int windowStyle,
                    bool pumpEvents, int timeLimitMs);
  bool Abandoned() const { return abandon_ && abandon_(); }
  void EndWait();

  PlatformServices& services_;
  std::string programFolder_;
  std::function<bool()> abandon_;
  std::function<void()> waitsEnded_;
  int timeLimitMs_ = kDefaultChildTimeLimitMs;
  int waitDepth_ = 0;
};

// Folder (element 0) and name (element 1) of Text split at its last Delimiter, which belongs to
// neither part. A text without the delimiter is a bare name: element 0 is empty and element 1 is
// the whole text.
std::array<std::string, 2> SplitAtLast(const std::string& Text, const std::string& Delimiter);

// SplitAtLast at the last "/" or "\", whichever comes later: paths stored by Windows copies of the
// program carry "\", ours "/".
std::array<std::string, 2> SplitPath(const std::string& Text);

// The characters of Text from the last to the first; a UTF-8 sequence stays one character.
std::string ReverseText(const std::string& Text);

}  // namespace mirvo
