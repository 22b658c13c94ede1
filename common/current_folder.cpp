/*
 * Switches the process's working directory through the error-code overload, so a refusal surfaces
 * as CurrentFolderError rather than the library's filesystem_error.
 */
#include "common/current_folder.h"

#include <system_error>

namespace mirvo {

void MakeFolderCurrent(const std::filesystem::path& Folder) {
  std::error_code error;
  std::filesystem::current_path(Folder, error);
  if (error)
    throw CurrentFolderError("The folder \"" + Folder.string() + "\" cannot be made the current folder (" +
                             error.message() + "); check that it exists and may be opened.");
}

}  // namespace mirvo
