#include "outside/program/old_outputs.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mirvo::outside {

void RemoveOldOutputs(std::initializer_list<const char*> Names) {
  for (const char* name : Names) {
    std::error_code error;
    std::filesystem::remove(name, error);
    if (error)
      throw std::runtime_error("The old \"" + std::string(name) + "\" cannot be deleted (" + error.message() + ").");
  }
}

}  // namespace mirvo::outside
