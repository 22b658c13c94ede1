#include "model/platform_services.h"

namespace mirvo {

MessageAnswer AskUser(PlatformServices& services, const std::string& text, const std::string& title,
                      MessageButtons buttons, MessageIcon icon) {
  return services.ShowMessage(MessageRequest{title, text, buttons, icon});
}

}  // namespace mirvo
