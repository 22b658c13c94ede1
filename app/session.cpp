#include "app/session.h"

#include "common/exchange_files.h"

#include <filesystem>
#include <system_error>

namespace mirvo {

namespace fs = std::filesystem;

bool IsSmallFonts(PlatformServices& Services) {
  const int height = Services.SystemTextHeight();
  if (height < 0) return true;  // no screen to ask
  return height <= kSmallFontsMaxHeight;
}

SessionStart InitSession(ProgramState& State, PlatformServices& Services, const std::string& ProgramFolder) {
  State.BeepOn = false;
  const std::string flagPath = ProgramFolder + kRunFlagFile;
  const RunFlag flag = ReadRunFlag(flagPath);
  if (flag.present) {
    if (flag.value == kRunFlagSoundsOn) {
      State.BeepOn = true;
    } else if (flag.value == kRunFlagRunning) {
      const MessageAnswer answer =
          AskUser(Services, kAnotherCopyQuestion, kAnotherCopyTitle, MessageButtons::YesNo, MessageIcon::Question);
      if (answer != MessageAnswer::Yes) return SessionStart::EndAtOnce;
    }
    WriteRunFlag(flagPath, kRunFlagRunning);
  }
  SetDefaults(State);  // leaves BeepOn as the flag set it
  return SessionStart::Continue;
}

std::optional<std::string> CommandLineProject(const std::vector<std::string>& Arguments,
                                              const std::string& LaunchFolder) {
  if (Arguments.empty()) return std::nullopt;
  std::string line;
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += Arguments[i];
  }
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const std::size_t last = line.find_last_not_of(' ');
  std::string path = line.substr(first, last - first + 1);
  if (!path.empty() && path.front() == '"') {
    // Only a closing quote is removed from the end: an unclosed quote keeps the name whole.
    if (path.size() > 1 && path.back() == '"') path.pop_back();
    path.erase(0, 1);
  }
  if (!path.empty() && fs::path(path).is_relative() && !LaunchFolder.empty()) {
    path = (fs::path(LaunchFolder) / path).lexically_normal().string();
  }
  return path;
}

void ShutdownCleanup(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder) {
  std::error_code ignored;
  for (const char* name : kShutdownDeletions) fs::remove(fs::path(ProgramFolder + name), ignored);
  if (!State.ProfileWorkFile.empty()) {
    const fs::path work(State.ProfileWorkFile);
    fs::remove(work.is_absolute() ? work : fs::path(ProgramFolder) / work, ignored);
  }
  const bool written = WriteRunFlag(ProgramFolder + kRunFlagFile,
                                    State.BeepOn ? kRunFlagSoundsOn : kRunFlagSoundsOff);
  if (written && State.BeepOn) Shell.PlaySoundNo(9);
}

}  // namespace mirvo
