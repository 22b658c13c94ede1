// MirvoCalc: entry point of the desktop program. Owns the program state and the platform
// services, and hands them to the main window, whose start-up may end the program at once.
#include "app/form1.h"
#include "app/module_shell.h"
#include "app/program_state.h"
#include "app/qt_platform_services.h"
#include "core/number_text.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);  // the main window's unload ends the program

  std::error_code ignored;
  const std::string launchFolder = std::filesystem::current_path(ignored).string();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  auto state = std::make_unique<mirvo::ProgramState>();
  mirvo::QtPlatformServices services;
  mirvo::ModuleShell shell(services, mirvo::AppFolder());
  mirvo::Form1 form1(*state, services, shell);
  if (!form1.Form_Load(arguments, launchFolder)) return 0;
  return app.exec();
}
