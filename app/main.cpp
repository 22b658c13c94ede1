// MirvoCalc: entry point of the desktop program. Creates the application, the program state,
// the platform services and the module shell, hands them to the composition root and runs the
// event loop once the main window's start-up has not ended the program.
#include "app/composition_root.h"
#include "app/qt_platform_services.h"
#include "app/window_measures.h"
#include "common/number_text.h"
#include "model/module_shell.h"
#include "model/program_state.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the main window's unload ends the program
  mirvo::StartUiDumpIfRequested();        // only with MIRVO_UI_DUMP set (scripts/screenshots)

  std::error_code ignored;
  const std::string launchFolder = std::filesystem::current_path(ignored).string();
  const std::vector<std::string> arguments(argv + 1, argv + argc);

  auto state = std::make_unique<mirvo::ProgramState>();
  mirvo::QtPlatformServices services;
  mirvo::ModuleShell shell(services, mirvo::AppFolder());
  auto root = std::make_unique<mirvo::CompositionRoot>(*state, services, shell);
  if (!root->Start(arguments, launchFolder)) return 0;
  return app.exec();
}
