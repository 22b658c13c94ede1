// Start and end of a session without the windows: the screen-font check, the lock on the program
// folder, the run flag file and the start values (InitSession), the command line, and the
// clean-up at exit.
//
// The run flag file and the exchange files are always addressed in the program folder (given
// with its trailing "/"), whatever folder the program was started from.
#pragma once

#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvo {

inline constexpr char kFontNoteTitle[] = "Note on settings!";
// The three pieces are joined by one carriage return.
inline const std::string kFontNoteText =
    "     This program is designed to be used with normal/small fonts (default scale of 96DPI).\r" +
    std::string(55, ' ') + "MirvoCalc will exit!\r" +
    "Adjust font size (to 96DPI) in the screen settings of this computer and start MirvoCalc again.";
inline constexpr char kAnotherCopyTitle[] = "Warning!";
inline constexpr char kAnotherCopyQuestion[] =
    "  Another copy of MirvoCalc is running or previous session was terminated in a non-standard way! "
    "Continue?  ";
inline constexpr char kExitTitle[] = "Closing";
// The help viewer of the program folder and our HTML user guide beside it.
inline constexpr char kHelpViewerProgram[] = "hh";
inline constexpr char kHelpFileName[] = "MirvoCalc.html";
inline constexpr char kExitQuestion[] = "  Exit program ?";

// The largest system text height of a screen with small fonts (96 DPI).
constexpr int kSmallFontsMaxHeight = 16;

// True when the screen uses small fonts (or cannot be asked).
bool IsSmallFonts(PlatformServices& Services);

enum class SessionStart { Continue, EndAtOnce };

// A lock on the program folder, held from the start-up to the end of the program, that tells a
// second copy started in the same folder that the exchange files there are in use. It is an
// advisory lock (flock) on the folder itself, which the kernel drops when the process ends,
// however it ends: a crashed copy leaves nothing that could block the next start, and no lock
// file has to be cleaned up. The run flag file still tells a crashed session.
class ProgramFolderLock {
 public:
  ProgramFolderLock() = default;
  ~ProgramFolderLock();
  ProgramFolderLock(const ProgramFolderLock&) = delete;
  ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

  // Takes the lock on Folder unless another process holds it (then Busy() is true). A folder that
  // cannot be locked at all (cannot be opened, or a file system without locks) leaves neither
  // Held() nor Busy(): the run flag file alone then tells another copy, as it did before.
  void Take(const std::string& Folder);
  // Gives the lock up; the object can take it again.
  void Release();
  bool Held() const { return fd_ >= 0; }
  bool Busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

// Sounds off; takes the lock on the program folder; reads the run flag file there (1: sounds
// on). When another copy holds the lock, or the flag says -1 (a copy running without the lock,
// or a session that did not end normally), asks whether to go on: No ends the program at once,
// the file untouched. Rewrites an existing file to " -1" unless another copy holds the lock
// (the flag is that copy's); then assigns every start value (SetDefaults). A missing file is
// not created here.
SessionStart InitSession(ProgramState& State, PlatformServices& Services, const std::string& ProgramFolder,
                         ProgramFolderLock& Lock);

// main's command line before the toolkit reads its own options from it ("-reverse",
// "-stylesheet", "-style" and the like): ToolkitMay[i] tells whether argument i (after the
// program name) may be read as one. Never an argument after the first "--", which ends the
// toolkit's options and is dropped, nor one that names an existing file (a relative name from
// LaunchFolder), whatever it is called.
struct ArgumentSplit {
  std::vector<bool> ToolkitMay;
  std::size_t Separator = 0;  // the index of the first "--", or the number of arguments
};
ArgumentSplit SplitCommandLine(const std::vector<std::string>& Arguments, const std::string& LaunchFolder);

// The program's arguments once the toolkit has read its options, in their order: those the
// toolkit was not to see, and those it was given and left (LeftByToolkit[i], one per argument).
std::vector<std::string> ProgramArguments(const std::vector<std::string>& Arguments, const ArgumentSplit& Split,
                                          const std::vector<bool>& LeftByToolkit);

// The project path of the command line, or nothing when there is no argument. The arguments
// after the program name are joined by blanks, trimmed, and one pair of surrounding double
// quotes is removed (a closing quote only when there is one). A relative path is taken
// relative to LaunchFolder, the folder the program was started from; blanks only give "".
std::optional<std::string> CommandLineProject(const std::vector<std::string>& Arguments,
                                              const std::string& LaunchFolder);

// The clean-up of a normal end: deletes the exchange files of the program folder in their fixed
// order, then the profile working file, and writes the run flag file with the sound setting
// (playing sound 9 when sounds are on). Missing files and write failures are silent. Beside
// another copy that holds the folder's lock, the files and the flag are that copy's and stay.
void ShutdownCleanup(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder,
                     bool BesideAnotherCopy = false);

// What is wrong with the scattering-factor table "f0_WaasKirf.dat" of the program folder, as a
// phrase after its name ("is missing", "is empty", "is not a text file", "is short or
// damaged: ..."), or an empty text when it reads as the table: a text file with its header and
// every record.
std::string ScatteringTableProblem(const std::string& ProgramFolder);
// The message of a reflection list that could not be built because of that table's Problem.
std::string ScatteringTableMessage(const std::string& ProgramFolder, const std::string& Problem);

}  // namespace mirvo
