// Making a folder the current folder, in which the program and the outside programs and
// libraries it calls address their exchange files by bare name. A folder that cannot be entered
// stops the step that needed it: a file written or read elsewhere would be the wrong file.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace mirvo {

// what() is one sentence for the user: the folder, the system's reason, and what to do.
class CurrentFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes Folder the current folder; throws CurrentFolderError when the system refuses (a folder
// that is missing, not a folder, or not to be entered).
void MakeFolderCurrent(const std::filesystem::path& Folder);

}  // namespace mirvo
