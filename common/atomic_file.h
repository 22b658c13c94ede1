// Writing a file the user keeps so that a failure never leaves half a file: the text goes to a
// new temporary file in the same folder, which then replaces the target in one rename.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace mirvo {

// Writes Text byte for byte to Path through a temporary sibling and a rename. An existing file
// stays as it was when anything fails. Throws std::system_error (its code the system's error,
// its what() naming the path) on failure.
void WriteFileAtomically(const std::filesystem::path& Path, std::string_view Text);

}  // namespace mirvo
