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

// What a copy that cannot lock its program folder says once at its start (Folder without its
// trailing "/", Why the system's reason).
std::string NoFolderLockNotice(const std::string& Folder, const std::string& Why);

// The program folder's lock, held by every copy that runs from the folder from its start-up to
// its end: a shared advisory lock (flock) of the folder itself, which the kernel drops when the
// process ends, however it ends, so that a crashed copy never blocks a later one and no lock
// file has to be cleaned up. A copy tells whether others run there by trying to make its lock
// exclusive: at the start, to ask before it joins them, and at its end, where only the last
// copy to end deletes the exchange files and writes the run flag. Besides the lock, the run flag
// file tells a session that ended abnormally.
//
// A folder that cannot be locked at all (it cannot be opened for reading, or its file system
// refuses flock with ENOLCK, EINVAL, EOPNOTSUPP and the like) leaves the copy unable to tell
// whether others run there (CannotTell()): such a copy never counts itself the last to end.
//
// flock(2) on Linux: a lock belongs to its open file description, so each object is a holder of
// its own, in one process as in several; a failed non-blocking conversion to exclusive drops
// the shared lock the description held, and Take takes it again.
class ProgramFolderLock {
 public:
  ProgramFolderLock() = default;
  ~ProgramFolderLock();
  ProgramFolderLock(const ProgramFolderLock&) = delete;
  ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

  // Takes the shared lock on Folder and tests whether other copies hold it (Busy()). Another
  // copy holds the folder exclusively only for a moment (its own test, or the clean-up of the
  // last copy to end): Take waits for it, up to kExclusiveWaitMs. A folder held exclusively
  // for longer leaves this copy without the lock but Busy(); a folder that cannot be locked at
  // all leaves neither Held() nor Busy(), but CannotTell().
  void Take(const std::string& Folder);
  // The test at the end: true when no other copy holds the folder; the lock is then exclusive
  // until Release, so that a copy starting meanwhile waits for the clean-up. False when another
  // copy holds it: the test has dropped this copy's lock, and it is not taken again, so that of
  // copies ending at the same moment one finds itself the last. False too when the copy cannot
  // tell, since its start or from this test on. True for a lock that was never taken.
  bool LastToEnd();
  // Gives the lock up; the object can take it again.
  void Release();
  bool Held() const { return fd_ >= 0; }
  // Other copies held the folder at the last test.
  bool Busy() const { return busy_; }
  // The folder could not be locked: whether other copies run there is unknown. Problem() is the
  // system's reason.
  bool CannotTell() const { return cannotTell_; }
  const std::string& Problem() const { return problem_; }

  static constexpr int kExclusiveWaitMs = 1000;

 private:
  void CannotLock(int Error);
  // Takes the shared lock on fd_, waiting out a short exclusive holder; false when it is not held
  // afterwards: Busy() beside a copy that holds the folder exclusively for longer, or CannotTell().
  bool Share();

  std::string folder_;
  int fd_ = -1;
  bool busy_ = false;
  bool cannotTell_ = false;
  std::string problem_;
};

// The lock call of every ProgramFolderLock of the process: flock(2), unless a test replaces it
// with one that fails as a file system without locks does (nullptr gives flock(2) back).
using FolderLockCall = int (*)(int Fd, int Operation);
void SetFolderLockCall(FolderLockCall Call);

// Sounds off; takes the lock on the program folder, then reads the run flag file there (1:
// sounds on). A folder that cannot be locked is said once (NoFolderLockNotice, an OK box
// titled as the question below). When other copies hold the folder, or the flag says -1 (a
// session that did not end normally), asks whether to go on: No ends the program at once, the
// flag and the exchange files untouched, unless the copies that held the folder have all ended
// during the question and left their clean-up to this one. Rewrites an existing file to " -1",
// beside other copies too (the last copy to end may be this one), but not where the folder
// cannot be locked: such a copy never rewrites the flag. Then assigns every start value
// (SetDefaults). A missing file is not created here.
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
// another copy that still runs there, or where that cannot be told, the files and the flag may
// be another copy's and stay.
void ShutdownCleanup(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder,
                     bool BesideAnotherCopy = false);

// The end of a copy that ran: the clean-up when it is the last copy to end in the program folder
// (the lock's test; never where the folder cannot be locked), otherwise sound 9 alone; then the
// lock is given up.
void EndSession(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder,
                ProgramFolderLock& Lock);

// The start-up check of the scattering-factor table "f0_WaasKirf.dat" of the program folder,
// by the table's one reader: what is wrong with it, as a phrase after its name ("is missing",
// "is empty", "is not a text file", "is short or damaged: record 12 (line 137) holds ..."), or
// an empty text when it reads as the table.
std::string ScatteringTableProblem(const std::string& ProgramFolder);
// The message of a reflection list that could not be built because of that table's Problem.
std::string ScatteringTableMessage(const std::string& ProgramFolder, const std::string& Problem);
// The message of a reflection list that could not be built for another reason than the table or
// its length: Detail, the build's own reason, after the message's beginning.
std::string ReflectionListFailureMessage(const std::string& Detail);

}  // namespace mirvo
