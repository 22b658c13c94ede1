// Start and end of a session without the windows: the screen-font check, the run flag file and
// the start values (InitSession), the command-line project, and the clean-up at exit.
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

// Sounds off; reads the run flag file of the program folder (1: sounds on; -1: asks whether to
// go on, and No ends the program at once, the file untouched); rewrites an existing file to
// " -1"; then assigns every start value (SetDefaults). A missing file is not created here.
SessionStart InitSession(ProgramState& State, PlatformServices& Services, const std::string& ProgramFolder);

// The project path of the command line, or nothing when there is no argument. The arguments
// after the program name are joined by blanks, trimmed, and one pair of surrounding double
// quotes is removed (a closing quote only when there is one). A relative path is taken
// relative to LaunchFolder, the folder the program was started from; blanks only give "".
std::optional<std::string> CommandLineProject(const std::vector<std::string>& Arguments,
                                              const std::string& LaunchFolder);

// The clean-up of a normal end: deletes the exchange files of the program folder in their fixed
// order, then the profile working file, and writes the run flag file with the sound setting
// (playing sound 9 when sounds are on). Missing files and write failures are silent.
void ShutdownCleanup(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder);

}  // namespace mirvo
