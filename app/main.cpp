// MirvoCalc: entry point of the desktop program. Owns the program state and the platform
// services, and hands them to the main window, whose start-up may end the program at once.
#include "app/form1.h"
#include "workspace/gui/form_pattern.h"
#include "app/frm_options.h"
#include "model/module_shell.h"
#include "model/program_state.h"
#include "app/qt_platform_services.h"
#include "core/gui/calculator_dialogs.h"
#include "common/number_text.h"
#include "core/simulation_tuning.h"
#include "core/gui/tuning_widgets.h"
#include "workspace/gui/pattern_window_binding.h"
#include "workspace/marked_lines.h"
#include "workflow/line_identification.h"

#include <QApplication>

#include <filesystem>
#include <memory>
#include <optional>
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

  // The pattern workspace on the main window and the pattern window; the simulation and the
  // profile tools reach it through the main window's hooks once they are attached.
  mirvo::HookedNeighbourServices neighbours;
  neighbours.setTuningControls = [&form1](bool on) {
    if (form1.setTuningControls) form1.setTuningControls(on);
  };
  neighbours.setProfilesLoaded = [&form1](bool on) {
    if (form1.setProfilesLoaded) form1.setProfilesLoaded(on);
  };
  neighbours.buildReflectionList = [&form1]() {
    if (form1.buildReflectionList) form1.buildReflectionList();
    return true;
  };
  // "Save data" gives each line the Miller indices of its cone under the current orientation.
  neighbours.identifyLineReflection = [&state](const mirvo::ConeVector& cone) -> std::optional<mirvo::core::Hkl> {
    mirvo::core::Vec3 g{};
    bool found = false;
    mirvo::core::Hkl hkl{};
    mirvo::workflow::IdentifyLineReflection(cone, g, found, hkl, state->EulerAngles, state->LatticeBasis,
                                            state->ReciprocalBasis, mirvo::AppFolder());
    if (!found) return std::nullopt;
    return hkl;
  };
  mirvo::PatternWindowBinding workspace(&form1, form1.Pattern(), *state, services, shell, neighbours);
  form1.openProject = [&workspace](const std::string& path) { workspace.Workspace().OpenProject(path); };
  workspace.Workspace().DialogFolderChanged = [&form1](const std::string& folder) { form1.dlgOpenFileInitDir = folder; };
  neighbours.profilePopupVisible = [&workspace]() { return workspace.Controls().IsVisible("picProfile"); };

  // Simulation display and tuning on the workspace's canvas, and the two calculators.
  mirvo::core::HookedTuningNeighbours tuningNeighbours;
  tuningNeighbours.canvasRedrawAll = [&workspace] { workspace.Workspace().CanvasRedrawAll(); };
  tuningNeighbours.eraseAllLineDisks = [&workspace] { workspace.Workspace().EraseAllLineDisks(); };
  tuningNeighbours.markLineAlongCone = [&workspace, &state](const mirvo::core::Vec3& cone) {
    return mirvo::MarkLineAlongCone(*state, cone, &workspace.Workspace().Canvas());
  };
  tuningNeighbours.clearProfilesLoaded = [&neighbours, &state] { neighbours.SetProfilesLoaded(*state, false); };
  mirvo::core::SimulationTuning tuning(*state, workspace.Workspace().Canvas(), services, shell, workspace.Controls(),
                                       tuningNeighbours);
  mirvo::core::SimulationTuningBinding tuningBinding(&form1, tuning, services, [&workspace] {
    if (workspace.picCanvas()) workspace.picCanvas()->update();
  });
  form1.setTuningControls = [&tuning](bool on) { tuning.SetTuningControls(on); };
  neighbours.disablePatternSimulation = [&tuning] { tuning.DisablePatternSimulation(); };
  form1.Options()->latticeCalculator = [&] { mirvo::core::ShowLatticeParamCalc(*state, services, form1.Options()); };
  form1.Options()->orientationCalculator = [&] {
    mirvo::core::ShowOrientationCalculator(*state, services, form1.Options());
  };

  if (!form1.Form_Load(arguments, launchFolder)) return 0;
  return app.exec();
}
