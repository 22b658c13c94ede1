#include "app/session.h"

#include "common/exchange_files.h"
#include "common/scattering_table.h"
#include "core/reflection_list.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace mirvo {

namespace fs = std::filesystem;

bool IsSmallFonts(PlatformServices& Services) {
  const int height = Services.SystemTextHeight();
  if (height < 0) return true;  // no screen to ask
  return height <= kSmallFontsMaxHeight;
}

namespace {

std::atomic<FolderLockCall> folderLockCall{nullptr};

int LockFolder(int Fd, int Operation) {
  const FolderLockCall call = folderLockCall.load();
  return call != nullptr ? call(Fd, Operation) : ::flock(Fd, Operation);
}

enum class SharedLock { Taken, HeldExclusively, Unavailable };

// The shared lock on Fd; an exclusive holder is waited for, up to the lock's limit. Error is the
// reason of Unavailable.
SharedLock TakeShared(int Fd, int& Error) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgramFolderLock::kExclusiveWaitMs);
  for (;;) {
    if (LockFolder(Fd, LOCK_SH | LOCK_NB) == 0) return SharedLock::Taken;
    if (errno != EWOULDBLOCK && errno != EINTR) {
      Error = errno;
      return SharedLock::Unavailable;
    }
    if (std::chrono::steady_clock::now() >= end) return SharedLock::HeldExclusively;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The lock on Fd made exclusive at once; false with the reason in Error (EWOULDBLOCK: another
// copy holds it).
bool TakeExclusive(int Fd, int& Error) {
  for (;;) {
    if (LockFolder(Fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    Error = errno;
    return false;
  }
}

int OpenFolder(const std::string& Folder) {
  // O_CLOEXEC: a child still running after the program has ended must not keep the folder locked.
  return ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

std::string WithoutTrailingSlash(std::string Folder) {
  if (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder;
}

// Deletes the exchange files of the program folder and writes the run flag with the sound
// setting; true when the flag was written.
bool CleanUpProgramFolder(const ProgramState& State, const std::string& ProgramFolder) {
  std::error_code ignored;
  for (const char* name : kShutdownDeletions) fs::remove(fs::path(ProgramFolder + name), ignored);
  if (!State.ProfileWorkFile.empty()) {
    const fs::path work(State.ProfileWorkFile);
    fs::remove(work.is_absolute() ? work : fs::path(ProgramFolder) / work, ignored);
  }
  return WriteRunFlag(ProgramFolder + kRunFlagFile, State.BeepOn ? kRunFlagSoundsOn : kRunFlagSoundsOff);
}

}  // namespace

std::string NoFolderLockNotice(const std::string& Folder, const std::string& Why) {
  return "MirvoCalc cannot lock its program folder " + Folder + " (" + Why +
         "), so it cannot tell whether other copies of MirvoCalc are running there; it will leave the exchange "
         "files and the run flag file as they are when it ends.";
}

void SetFolderLockCall(FolderLockCall Call) { folderLockCall = Call; }

ProgramFolderLock::~ProgramFolderLock() { Release(); }

void ProgramFolderLock::CannotLock(int Error) {
  Release();
  cannotTell_ = true;
  problem_ = std::strerror(Error);
}

bool ProgramFolderLock::Share() {
  int error = 0;
  switch (TakeShared(fd_, error)) {
    case SharedLock::Taken:
      return true;
    case SharedLock::HeldExclusively:
      busy_ = true;
      Release();
      return false;
    case SharedLock::Unavailable:
      CannotLock(error);
      return false;
  }
  return false;
}

void ProgramFolderLock::Take(const std::string& Folder) {
  Release();
  folder_ = Folder;
  busy_ = false;
  cannotTell_ = false;
  problem_.clear();
  fd_ = OpenFolder(Folder);
  if (fd_ < 0) {
    CannotLock(errno);
    return;
  }
  if (!Share()) return;
  int error = 0;
  if (TakeExclusive(fd_, error)) {
    // Alone. Back to shared: no exclusive lock of another can stand in the way.
    Share();
    return;
  }
  if (error != EWOULDBLOCK) {
    CannotLock(error);
    return;
  }
  busy_ = true;
  // The failed conversion has dropped the shared lock.
  Share();
}

bool ProgramFolderLock::LastToEnd() {
  if (cannotTell_) return false;  // other copies may run unseen: their files stay
  if (fd_ < 0) {
    if (folder_.empty()) return true;
    fd_ = OpenFolder(folder_);  // a copy that could not take the lock at its start tests now
    if (fd_ < 0) {
      CannotLock(errno);
      return false;
    }
  }
  int error = 0;
  if (TakeExclusive(fd_, error)) {
    busy_ = false;
    return true;
  }
  if (error != EWOULDBLOCK) {
    CannotLock(error);
    return false;
  }
  Release();
  busy_ = true;
  return false;
}

void ProgramFolderLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the lock
  fd_ = -1;
}

SessionStart InitSession(ProgramState& State, PlatformServices& Services, const std::string& ProgramFolder,
                         ProgramFolderLock& Lock) {
  State.BeepOn = false;
  // The lock before the flag: a copy that was ending meanwhile has written the flag by the time
  // the lock is had.
  Lock.Take(ProgramFolder);
  if (Lock.CannotTell())
    AskUser(Services, NoFolderLockNotice(WithoutTrailingSlash(ProgramFolder), Lock.Problem()), kAnotherCopyTitle,
            MessageButtons::Ok, MessageIcon::None);
  const std::string flagPath = ProgramFolder + kRunFlagFile;
  const RunFlag flag = ReadRunFlag(flagPath);
  if (flag.present && flag.value == kRunFlagSoundsOn) State.BeepOn = true;
  if (Lock.Busy() || (flag.present && flag.value == kRunFlagRunning)) {
    const MessageAnswer answer =
        AskUser(Services, kAnotherCopyQuestion, kAnotherCopyTitle, MessageButtons::YesNo, MessageIcon::Question);
    if (answer != MessageAnswer::Yes) {
      // Copies that ended while the question was shown found this one and left the clean-up.
      if (Lock.Busy() && Lock.LastToEnd()) CleanUpProgramFolder(State, ProgramFolder);
      Lock.Release();
      return SessionStart::EndAtOnce;
    }
  }
  // " -1" while any copy runs, so that a crash of the last one is told at the next start. A copy
  // that cannot tell whether others run leaves the flag to them.
  if (flag.present && !Lock.CannotTell()) WriteRunFlag(flagPath, kRunFlagRunning);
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
  if (CleanUpProgramFolder(State, ProgramFolder) && State.BeepOn) Shell.PlaySoundNo(9);
}

void EndSession(const ProgramState& State, ModuleShell& Shell, const std::string& ProgramFolder,
                ProgramFolderLock& Lock) {
  ShutdownCleanup(State, Shell, ProgramFolder, !Lock.LastToEnd());
  Lock.Release();
}

std::string ScatteringTableProblem(const std::string& ProgramFolder) {
  return ReadScatteringTable(fs::path(ProgramFolder) / kScatteringTableFile).Problem;
}

std::string ScatteringTableMessage(const std::string& ProgramFolder, const std::string& Problem) {
  return std::string(core::kReflectionListBuildFailedStart) + " the scattering-factor table '" + kScatteringTableFile +
         "' of the program folder " + WithoutTrailingSlash(ProgramFolder) + " " + Problem +
         ". Copy an intact table into that folder and start MirvoCalc again.";
}

std::string ReflectionListFailureMessage(const std::string& Detail) {
  return std::string(core::kReflectionListBuildFailedStart) + " " + Detail + ".";
}

}  // namespace mirvo
