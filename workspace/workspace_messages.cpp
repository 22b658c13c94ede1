#include "workspace/workspace_messages.h"

namespace mirvo {

WorkspaceMessage ReadFailureMessage(const std::string& Path, const std::string& Reason) {
  return {"Error reading file '" + Path + "'\r\n" + Reason, kWarningTitle, true};
}

}  // namespace mirvo
