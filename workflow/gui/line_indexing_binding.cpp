/*
 * Links the main window and the line-indexing controller in both directions. A click runs the
 * controller's step, and during it the controller calls back through the neighbour interface for
 * the check box and the simulation display.
 */
#include "workflow/gui/line_indexing_binding.h"

#include "core/gui/control_lookup.h"

#include <QAbstractButton>
#include <QWidget>

namespace mirvo::workflow {

// The main window owns this object as its parent, while the other arguments are kept by reference
// and must outlive it.
LineIndexingBinding::LineIndexingBinding(QWidget* MainWindow, LineIndexing& Indexing,
                                         core::SimulationTuning& Simulation, core::CanvasView& PatternCanvas,
                                         const HandlerGuard& Guard)
    : QObject(MainWindow),
      indexing_(Indexing),
      simulation_(Simulation),
      canvasView_(PatternCanvas),
      guard_(Guard),
      index_(FindControl<QAbstractButton>(MainWindow, Control::cmdIndexLines)),
      consistency_(FindControl<QAbstractButton>(MainWindow, Control::chkOrientConsistency)) {
  indexing_.SetNeighbours(*this);
  if (index_) {
    if (index_->toolTip().isEmpty()) index_->setToolTip("Ascribes Miller indices to drawn lines");
    connect(index_, &QAbstractButton::clicked, this, guard_.Slot(this, &LineIndexingBinding::cmdIndexLines_Click));
  }
}

// A missing or already destroyed check box counts as unchecked.
bool LineIndexingBinding::OrientConsistencyChecked() const { return consistency_ && consistency_->isChecked(); }

void LineIndexingBinding::DrawSimulation(bool Overlay) { simulation_.DrawSimulation(Overlay); }

void LineIndexingBinding::SetTuningControls(bool TuningOn) { simulation_.SetTuningControls(TuningOn); }

void LineIndexingBinding::cmdIndexLines_Click() {
  indexing_.cmdIndexLines_Click();
  // Comes after the step so that the view shows what the step has drawn.
  canvasView_.CanvasChanged();
}

}  // namespace mirvo::workflow
