/*
 * Carries the click on the dialog's button to the controller, and answers the controller's calls
 * for a candidate choice and for storing the chosen solution. The constructor registers the
 * binding with the controller, so those calls can arrive as soon as a click starts the step. The
 * controller, the working copy and the guard are held by reference and must outlive the binding.
 */
#include "workflow/gui/abinitio_indexing_binding.h"

#include "core/gui/control_lookup.h"

#include "workflow/gui/frm_abinitio_results.h"

#include <QAbstractButton>
#include <QWidget>

namespace mirvo::workflow {

AbInitioIndexingBinding::AbInitioIndexingBinding(QWidget* SettingsDialog, AbInitioIndexing& Indexing,
                                                 AbInitioWorkingCopy& WorkingCopy, const HandlerGuard& Guard)
    : QObject(SettingsDialog),
      dialog_(SettingsDialog),
      indexing_(Indexing),
      workingCopy_(WorkingCopy),
      button_(FindNamed<QAbstractButton>(SettingsDialog, "cmdAbInitioIndexing")),
      guard_(Guard) {
  indexing_.SetNeighbours(*this);
  if (button_)
    connect(button_, &QAbstractButton::clicked, this,
            guard_.Slot(this, &AbInitioIndexingBinding::cmdAbInitioIndexing_Click));
}

CandidateChoice AbInitioIndexingBinding::ShowCandidates(const std::vector<std::string>& Captions) {
  // The window lives on the stack, so its choice is read after exec() returns and before it is
  // destroyed.
  FrmAbInitioResults window(Captions, dialog_);
  window.exec();
  return window.Choice();
}

void AbInitioIndexingBinding::SetWorkingSolution(const Matrix3& Lattice, const std::array<double, 3>& EulerAngles) {
  workingCopy_.SetWorkingSolution(Lattice, EulerAngles);
}

void AbInitioIndexingBinding::cmdAbInitioIndexing_Click() { indexing_.cmdAbInitioIndexing_Click(); }

}  // namespace mirvo::workflow
