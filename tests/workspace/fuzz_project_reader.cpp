// libFuzzer target: the project reader on arbitrary bytes. Whatever it accepts must be within the
// capacities and must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workspace/project_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace mirvo;
  const ProjectReadResult read =
      ReadProjectText(std::string(reinterpret_cast<const char*>(Data), Size), "fuzz.mcpr", "/fuzz");
  if (!read.Ok) {
    if (read.Messages.size() != 1) std::abort();  // a refused file gives exactly one message
    return 0;
  }
  const Project& p = read.Data;
  if (p.ElementCount < 0 || p.ElementCount > kMaxElements) std::abort();
  if (p.SavedPatterns.size() > static_cast<std::size_t>(kMaxSavedPatterns)) std::abort();
  if (p.PatternList.size() != p.SavedPatterns.size() + 1) std::abort();
  std::string written;
  try {
    written = ProjectFileText(p);
  } catch (const WorkspaceError&) {
    return 0;  // a quoted name may hold a comma: readable, but refused for saving
  }
  const ProjectReadResult again = ReadProjectText(written, "again.mcpr", "/fuzz");
  if (!again.Ok || ProjectFileText(again.Data) != written) std::abort();
  return 0;
}
