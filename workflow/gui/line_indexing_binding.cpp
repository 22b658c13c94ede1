#include "workflow/gui/line_indexing_binding.h"

#include <QAbstractButton>
#include <QWidget>

namespace mirvo::workflow {

LineIndexingBinding::LineIndexingBinding(QWidget* MainWindow, LineIndexing& Indexing,
                                         std::function<void(bool)> DrawSimulation,
                                         std::function<void(bool)> SetTuningControls,
                                         std::function<void()> CanvasChanged)
    : QObject(MainWindow),
      indexing_(Indexing),
      index_(MainWindow->findChild<QAbstractButton*>("cmdIndexLines")),
      consistency_(MainWindow->findChild<QAbstractButton*>("chkOrientConsistency")),
      draw_(std::move(DrawSimulation)),
      tuning_(std::move(SetTuningControls)),
      canvasChanged_(std::move(CanvasChanged)) {
  indexing_.SetNeighbours(*this);
  if (index_) {
    if (index_->toolTip().isEmpty()) index_->setToolTip("Ascribes Miller indices to drawn lines");
    connect(index_, &QAbstractButton::clicked, this, &LineIndexingBinding::cmdIndexLines_Click);
  }
}

bool LineIndexingBinding::OrientConsistencyChecked() const { return consistency_ && consistency_->isChecked(); }

void LineIndexingBinding::DrawSimulation(bool Overlay) {
  if (draw_) draw_(Overlay);
}

void LineIndexingBinding::SetTuningControls(bool TuningOn) {
  if (tuning_) tuning_(TuningOn);
}

void LineIndexingBinding::cmdIndexLines_Click() {
  indexing_.cmdIndexLines_Click();
  if (canvasChanged_) canvasChanged_();
}

}  // namespace mirvo::workflow
