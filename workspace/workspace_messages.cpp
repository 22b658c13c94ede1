#include "workspace/workspace_messages.h"

#include "common/whole_file.h"

namespace mirvo {

WorkspaceMessage ReadFailureMessage(const std::string& Path, const std::string& Reason) {
  return {"Error reading file '" + Path + "'\r\n" + Reason, kWarningTitle, true};
}

std::string ReadFailureReason(const WholeFileError& Error) {
  return Error.Refused() ? "The file " + Error.Problem() + "." : "The file cannot be opened.";
}

}  // namespace mirvo
