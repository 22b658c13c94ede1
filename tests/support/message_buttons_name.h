// Test support: the name of a message box's button set, for the case names of tables over them.
#pragma once

#include "model/platform_services.h"

#include <string>

namespace mirvo::test {

inline std::string ButtonsName(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return "Ok";
    case MessageButtons::OkCancel:
      return "OkCancel";
    case MessageButtons::YesNo:
      return "YesNo";
    case MessageButtons::YesNoCancel:
      return "YesNoCancel";
    case MessageButtons::RetryCancel:
      return "RetryCancel";
  }
  return "Unknown";
}

}  // namespace mirvo::test
