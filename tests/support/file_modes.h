// Test support: folder and file modes that hold for the test process, root included. A process
// of root passes by every mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH); while a ModesHold lives,
// those two capabilities are left out of the process's effective set, so that a folder made
// unreadable or read-only with chmod is so for the case's own code too. Without them (any other
// user) nothing changes. FolderUnreadable and FolderReadOnly tell whether a mode now holds; a
// case skips when it does not (a file system that ignores modes).
#pragma once

#include <filesystem>

namespace mirvo::test {

class ModesHold {
 public:
  ModesHold();
  ~ModesHold();
  ModesHold(const ModesHold&) = delete;
  ModesHold& operator=(const ModesHold&) = delete;

 private:
  bool lowered_ = false;
};

// Whether Folder, as its mode now stands, refuses this process a look at its names (mode
// without read) — false where the process passes by modes all the same.
bool FolderUnreadable(const std::filesystem::path& Folder);
// Whether Folder refuses this process a new file (mode without write).
bool FolderReadOnly(const std::filesystem::path& Folder);

// The capabilities that pass by modes left out of the bounding set, so that a program this
// (forked) process executes next runs without them, root or not. False when they could not be.
bool DropModeOverridesForPrograms();

}  // namespace mirvo::test
