// The Qt side of line indexing: the main window's "Indexing" button (cmdIndexLines) and its
// check box chkOrientConsistency, handed to the LineIndexing controller. Controls are found by
// object name in the main window, so the binding needs nothing of the main window's class.
#pragma once

#include "core/canvas.h"
#include "core/simulation_tuning.h"
#include "model/handler_guard.h"
#include "workflow/line_indexing.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace mirvo::workflow {

class LineIndexingBinding : public QObject, public LineIndexingNeighbours {
  Q_OBJECT
 public:
  // MainWindow holds "cmdIndexLines" and "chkOrientConsistency". The binding becomes the
  // controller's neighbours: the check box is read from the widget, the simulation display is
  // Simulation's. PatternCanvas is told after a step, which may have drawn on the canvas; Guard
  // runs the step.
  LineIndexingBinding(QWidget* MainWindow, LineIndexing& Indexing, core::SimulationTuning& Simulation,
                      core::CanvasView& PatternCanvas, const HandlerGuard& Guard);

  bool OrientConsistencyChecked() const override;
  void DrawSimulation(bool Overlay) override;
  void SetTuningControls(bool TuningOn) override;

 private slots:
  void cmdIndexLines_Click();

 private:
  LineIndexing& indexing_;
  core::SimulationTuning& simulation_;
  core::CanvasView& canvasView_;
  const HandlerGuard& guard_;
  QPointer<QAbstractButton> index_;
  QPointer<QAbstractButton> consistency_;
};

}  // namespace mirvo::workflow
