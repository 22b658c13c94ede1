/*
 * Connects the strain-determination button to its driver and supplies the windows the driver opens
 * during a run. A click reads the three type options and passes them on. The driver can then ask
 * for a fit dialog, the scans or the results, and each of these blocks until the user closes it.
 */
#include "workflow/gui/strain_determination_binding.h"

#include "core/gui/control_lookup.h"

#include "common/exchange_files.h"
#include "workflow/gui/fit_dialogs.h"
#include "workflow/gui/frm_one_d_scans.h"
#include "workflow/gui/frm_result_analysis.h"
#include "workspace/project_file.h"
#include "workspace/workspace_state.h"

#include <QAbstractButton>
#include <QWidget>

namespace mirvo::workflow {

QtStrainRunWindows::QtStrainRunWindows(ProgramState& State, PlatformServices& Services, std::string ProgramFolder,
                                       QWidget* Parent, StiffnessWindow* Stiffness)
    : state_(State), services_(Services), folder_(std::move(ProgramFolder)), parent_(Parent), stiffness_(Stiffness) {}

// Each kind other than Strain opens the plane-stress dialog, the only one that is given the
// stiffness window.
void QtStrainRunWindows::ShowFitDialog(FitDialogKind Kind) {
  if (Kind == FitDialogKind::Strain) {
    Form2 dialog(state_, services_, parent_);
    dialog.exec();
  } else {
    FrmFittingPlaneStress dialog(state_, services_, stiffness_, parent_);
    dialog.exec();
  }
}

void QtStrainRunWindows::ShowOneDScans() {
  // Folder and file name are joined as they stand, so the separator has to be part of one of them.
  FrmOneDScans scans(state_, services_, folder_ + kSensitivityFile, parent_);
  scans.exec();
}

std::optional<FitUpdate> QtStrainRunWindows::ShowResultAnalysis(const RunOutputs& SolverRun) {
  FrmResultAnalysis results(state_, services_, folder_ + kSensitivityFile, parent_);
  // Must precede exec, since the user can ask for the scans as soon as the window is open.
  results.ShowScansOnlyOf(SolverRun);
  results.exec();
  // The update is read after the window has closed but while the object still exists, and is
  // returned by value.
  return results.Model().AcceptedUpdate();
}

StrainDeterminationBinding::StrainDeterminationBinding(QWidget* MainWindow, ProgramState& State,
                                                       PlatformServices& Services, ModuleShell& Shell,
                                                       StiffnessWindow* Stiffness, StrainDriverNeighbours* Neighbours)
    : QObject(MainWindow),
      main_(MainWindow),
      library_(Shell.ProgramFolder()),
      windows_(State, Services, Shell.ProgramFolder(), MainWindow, Stiffness),
      driver_(State, Services, Shell, windows_, library_,
              [&State](const std::string& path) { WriteSolverDataFile(path, ProjectOf(State)); }),
      guard_(&State, Services) {
  if (Neighbours) driver_.SetNeighbours(*Neighbours);
  if (auto* strain = FindControl<QAbstractButton>(MainWindow, Control::cmdStrainDetermination)) {
    strain->setToolTip("Strain determination based on saved lines for all patterns");
    connect(strain, &QAbstractButton::clicked, this,
            guard_.Slot(this, &StrainDeterminationBinding::cmdStrainDetermination_Click));
  }
}

void StrainDeterminationBinding::cmdStrainDetermination_Click() {
  // The options are looked up at each click, and one that is not found stays false. With only the
  // second checked the driver gets {false, true, false}.
  std::array<bool, 3> selected{};
  for (int i = 0; i < 3; ++i)
    if (auto* option = FindControl<QAbstractButton>(main_, ArrayMember(Control::optStrainDetType_0, i)))
      selected[i] = option->isChecked();
  driver_.cmdStrainDetermination_Click(selected);
}

}  // namespace mirvo::workflow
