// The Qt side of ab-initio indexing: the Settings dialog's button "cmdAbInitioIndexing" handed to
// the AbInitioIndexing controller, the candidate window frmAbInitioResults shown modally over the
// dialog, and the chosen lattice and orientation passed on to the dialog's working copy. The
// button is found by object name, so the binding needs nothing of the dialog's class.
#pragma once

#include "model/handler_guard.h"
#include "workflow/abinitio_indexing.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace mirvo::workflow {

class AbInitioIndexingBinding : public QObject, public AbInitioNeighbours {
  Q_OBJECT
 public:
  // SettingsDialog holds "cmdAbInitioIndexing" and parents the candidate window; WorkingCopy is
  // the dialog's working copy. The binding becomes the controller's neighbours. Guard runs the step.
  AbInitioIndexingBinding(QWidget* SettingsDialog, AbInitioIndexing& Indexing, AbInitioWorkingCopy& WorkingCopy,
                          const HandlerGuard& Guard);

  CandidateChoice ShowCandidates(const std::vector<std::string>& Captions) override;
  void SetWorkingSolution(const Matrix3& Lattice, const std::array<double, 3>& EulerAngles) override;

 private slots:
  void cmdAbInitioIndexing_Click();

 private:
  QPointer<QWidget> dialog_;
  AbInitioIndexing& indexing_;
  AbInitioWorkingCopy& workingCopy_;
  QPointer<QAbstractButton> button_;
  const HandlerGuard& guard_;
};

}  // namespace mirvo::workflow
