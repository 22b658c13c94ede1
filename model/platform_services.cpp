/*
 * Helpers built on ShowMessage alone: one packs its arguments into a request, the other looks at
 * the file system first and asks only when a file would be replaced.
 */
#include "model/platform_services.h"

#include <filesystem>
#include <system_error>

namespace mirvo {

MessageAnswer AskUser(PlatformServices& services, const std::string& text, const std::string& title,
                      MessageButtons buttons, MessageIcon icon) {
  return services.ShowMessage(MessageRequest{title, text, buttons, icon});
}

bool MayReplaceFile(PlatformServices& services, const std::string& Path, const std::string& Asked,
                    const std::string& Title) {
  if (Path == Asked) return true;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(fs::path(Path), ec);
  // A status that cannot be read also returns true without a question, leaving any error to the
  // write itself.
  if (ec || !fs::exists(status) || fs::is_directory(status)) return true;
  MessageRequest question{Title, fs::path(Path).filename().string() + " already exists.\nDo you want to replace it?",
                          MessageButtons::YesNo, MessageIcon::Exclamation};
  question.defaultAnswer = MessageAnswer::No;
  return services.ShowMessage(question) == MessageAnswer::Yes;
}

}  // namespace mirvo
