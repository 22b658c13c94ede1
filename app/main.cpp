// MirvoCalc: entry point of the desktop program. Creates the application, the program state,
// the platform services and the module shell, hands them to the composition root and runs the
// event loop once the main window's start-up has not ended the program.
#include "app/composition_root.h"
#include "app/qt_platform_services.h"
#include "app/session.h"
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
  std::error_code ignored;
  const std::string launchFolder = std::filesystem::current_path(ignored).string();
  const std::vector<std::string> given(argv + 1, argv + argc);
  // Qt takes "-reverse", "-stylesheet" and its other options out of the arguments it is given:
  // a project of such a name, or any name after "--", must not reach it.
  const mirvo::ArgumentSplit split = mirvo::SplitCommandLine(given, launchFolder);
  std::vector<char*> toolkitArgv{argv[0]};
  for (std::size_t i = 0; i < given.size(); ++i)
    if (split.ToolkitMay[i]) toolkitArgv.push_back(argv[i + 1]);
  int toolkitArgc = static_cast<int>(toolkitArgv.size());
  toolkitArgv.push_back(nullptr);
  QApplication app(toolkitArgc, toolkitArgv.data());  // both live as long as the application
  app.setQuitOnLastWindowClosed(false);               // the main window's unload ends the program
  mirvo::StartUiDumpIfRequested();                    // only with MIRVO_UI_DUMP set (scripts/screenshots)

  // Qt leaves the arguments it does not know in its array, in their order.
  std::vector<bool> left(given.size(), false);
  for (int k = 1; k < toolkitArgc; ++k)
    for (std::size_t i = 0; i < given.size(); ++i)
      if (toolkitArgv[k] == argv[i + 1]) left[i] = true;
  const std::vector<std::string> arguments = mirvo::ProgramArguments(given, split, left);

  auto state = std::make_unique<mirvo::ProgramState>();
  mirvo::QtPlatformServices services;
  mirvo::ModuleShell shell(services, mirvo::AppFolder());
  auto root = std::make_unique<mirvo::CompositionRoot>(*state, services, shell);
  if (!root->Start(arguments, launchFolder)) return 0;
  return app.exec();
}
