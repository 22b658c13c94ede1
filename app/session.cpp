#include "app/session.h"

#include "common/exchange_files.h"
#include "common/text_item_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace mirvo {

namespace fs = std::filesystem;

bool IsSmallFonts(PlatformServices& Services) {
  const int height = Services.SystemTextHeight();
  if (height < 0) return true;  // no screen to ask
  return height <= kSmallFontsMaxHeight;
}

ProgramFolderLock::~ProgramFolderLock() { Release(); }

void ProgramFolderLock::Take(const std::string& Folder) {
  Release();
  busy_ = false;
  // O_CLOEXEC: a child still running after the program has ended must not keep the folder locked.
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd;
    return;
  }
  busy_ = errno == EWOULDBLOCK;
  ::close(fd);
}

void ProgramFolderLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the lock
  fd_ = -1;
}

SessionStart InitSession(ProgramState& State, PlatformServices& Services, const std::string& ProgramFolder,
                         ProgramFolderLock& Lock) {
  State.BeepOn = false;
  Lock.Take(ProgramFolder);
  const std::string flagPath = ProgramFolder + kRunFlagFile;
  const RunFlag flag = ReadRunFlag(flagPath);
  if (flag.present && flag.value == kRunFlagSoundsOn) State.BeepOn = true;
  if (Lock.Busy() || (flag.present && flag.value == kRunFlagRunning)) {
    const MessageAnswer answer =
        AskUser(Services, kAnotherCopyQuestion, kAnotherCopyTitle, MessageButtons::YesNo, MessageIcon::Question);
    if (answer != MessageAnswer::Yes) {
      Lock.Release();
      return SessionStart::EndAtOnce;
    }
  }
  if (flag.present && !Lock.Busy()) WriteRunFlag(flagPath, kRunFlagRunning);
  SetDefaults(State);  // leaves BeepOn as the flag set it
  return SessionStart::Continue;
}

ArgumentSplit SplitCommandLine(const std::vector<std::string>& Arguments, const std::string& LaunchFolder) {
  ArgumentSplit split;
  split.Separator = Arguments.size();
  split.ToolkitMay.assign(Arguments.size(), false);
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    if (Arguments[i] == "--") {
      split.Separator = i;
      break;
    }
    std::error_code error;
    fs::path name(Arguments[i]);
    if (name.is_relative() && !LaunchFolder.empty()) name = fs::path(LaunchFolder) / name;
    split.ToolkitMay[i] = Arguments[i].empty() || !fs::exists(name, error);
  }
  return split;
}

std::vector<std::string> ProgramArguments(const std::vector<std::string>& Arguments, const ArgumentSplit& Split,
                                          const std::vector<bool>& LeftByToolkit) {
  std::vector<std::string> program;
  for (std::size_t i = 0; i < Arguments.size(); ++i) {
    if (i == Split.Separator) continue;
    const bool toolkitMay = i < Split.ToolkitMay.size() && Split.ToolkitMay[i];
    const bool left = i < LeftByToolkit.size() && LeftByToolkit[i];
    if (!toolkitMay || left) program.push_back(Arguments[i]);
  }
  return program;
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

void ShutdownCleanup(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder,
                     bool BesideAnotherCopy) {
  if (BesideAnotherCopy) {
    if (State.BeepOn) Shell.PlaySoundNo(9);
    return;
  }
  std::error_code ignored;
  for (const char* name : kShutdownDeletions) fs::remove(fs::path(ProgramFolder + name), ignored);
  if (!State.ProfileWorkFile.empty()) {
    const fs::path work(State.ProfileWorkFile);
    fs::remove(work.is_absolute() ? work : fs::path(ProgramFolder) / work, ignored);
  }
  const bool written = WriteRunFlag(ProgramFolder + kRunFlagFile, State.BeepOn ? kRunFlagSoundsOn : kRunFlagSoundsOff);
  if (written && State.BeepOn) Shell.PlaySoundNo(9);
}

std::string ScatteringTableProblem(const std::string& ProgramFolder) {
  const fs::path path = fs::path(ProgramFolder) / kScatteringTableFile;
  std::ifstream file(path, std::ios::binary);
  if (!file) return "is missing";
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return "is empty";
  for (const char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F) return "is not a text file";
  }
  try {
    TextItemReader reader = TextItemReader::FromText(bytes, kScatteringTableFile);
    reader.SkipItems(kScatteringTableHeaderItems + 4 * kScatteringTableRecords);
  } catch (const TextReadError& e) {
    return std::string("is short or damaged: ") + e.what();
  }
  return "";
}

std::string ScatteringTableMessage(const std::string& ProgramFolder, const std::string& Problem) {
  std::string folder = ProgramFolder;
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return std::string("Error: cannot create HKL list; the scattering-factor table '") + kScatteringTableFile +
         "' of the program folder " + folder + " " + Problem + ". Copy an intact table into that folder and start " +
         "MirvoCalc again.";
}

}  // namespace mirvo
