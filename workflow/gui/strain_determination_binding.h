// The strain determination attached to the main window: the "Strain" button and the options
// "CCS", "PSts", "MCS" (found by their control names) run the driver, which shows the Qt
// dialogs modally over the main window and calls the solver library of the program folder.
#pragma once

#include "model/handler_guard.h"
#include "model/module_shell.h"
#include "model/platform_services.h"
#include "model/program_state.h"
#include "workflow/solver_library.h"
#include "workflow/strain_driver.h"
#include "workflow/gui/fit_dialogs.h"

#include <QObject>

#include <optional>
#include <string>

class QWidget;

namespace mirvo::workflow {

// The dialogs of a run, shown modally over Parent. Stiffness opens frmStiffness (the plane-
// stress dialog's "Stiffness"); without one that button does nothing.
class QtStrainRunWindows : public StrainRunWindows {
 public:
  QtStrainRunWindows(ProgramState& State, PlatformServices& Services, std::string ProgramFolder, QWidget* Parent,
                     StiffnessWindow* Stiffness);
  void ShowFitDialog(FitDialogKind Kind) override;
  void ShowOneDScans() override;
  std::optional<FitUpdate> ShowResultAnalysis(const RunOutputs& SolverRun) override;

 private:
  ProgramState& state_;
  PlatformServices& services_;
  std::string folder_;
  QWidget* parent_;
  StiffnessWindow* stiffness_;
};

class StrainDeterminationBinding : public QObject {
  Q_OBJECT
 public:
  // The solver library and the exchange files are those of the shell's program folder.
  // Neighbours, when given, shows the pattern window's new geometry after an update.
  StrainDeterminationBinding(QWidget* MainWindow, ProgramState& State, PlatformServices& Services, ModuleShell& Shell,
                             StiffnessWindow* Stiffness, StrainDriverNeighbours* Neighbours = nullptr);
  StrainDriver& Driver() { return driver_; }
  SolverLibrary& Library() { return library_; }

 private slots:
  void cmdStrainDetermination_Click();

 private:
  QWidget* main_;
  SolverLibrary library_;
  QtStrainRunWindows windows_;
  StrainDriver driver_;
  HandlerGuard guard_;
};

}  // namespace mirvo::workflow
