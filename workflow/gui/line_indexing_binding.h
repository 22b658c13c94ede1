// The Qt side of line indexing: the main window's "Indexing" button (cmdIndexLines) and its
// check box chkOrientConsistency, handed to the LineIndexing controller. Controls are found by
// object name in the main window, so the binding needs nothing of the main window's class.
#pragma once

#include "workflow/line_indexing.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QWidget;

namespace mirvo::workflow {

class LineIndexingBinding : public QObject, public LineIndexingNeighbours {
  Q_OBJECT
 public:
  // MainWindow holds "cmdIndexLines" and "chkOrientConsistency". The binding becomes the
  // controller's neighbours: the check box is read from the widget, the simulation display goes
  // to the two functions (unset ones do nothing). CanvasChanged repaints the pattern window's
  // canvas after a step.
  LineIndexingBinding(QWidget* MainWindow, LineIndexing& Indexing, std::function<void(bool)> DrawSimulation,
                      std::function<void(bool)> SetTuningControls, std::function<void()> CanvasChanged);

  bool OrientConsistencyChecked() const override;
  void DrawSimulation(bool Overlay) override;
  void SetTuningControls(bool TuningOn) override;

 private slots:
  void cmdIndexLines_Click();

 private:
  LineIndexing& indexing_;
  QPointer<QAbstractButton> index_;
  QPointer<QAbstractButton> consistency_;
  std::function<void(bool)> draw_;
  std::function<void(bool)> tuning_;
  std::function<void()> canvasChanged_;
};

}  // namespace mirvo::workflow
