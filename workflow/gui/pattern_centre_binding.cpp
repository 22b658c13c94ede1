/*
 * Forwards two buttons to the fit controller and repaints the pattern canvas after each step. The
 * canvas is in another window, so it is held by a pointer that Qt clears when the widget is
 * destroyed.
 */
#include "workflow/gui/pattern_centre_binding.h"

#include "core/gui/control_lookup.h"

#include <QAbstractButton>
#include <QWidget>

namespace mirvo::workflow {

PatternCentreBinding::PatternCentreBinding(QWidget* MainWindow, QWidget* PatternWindow, PatternCentreFit& Fit,
                                           const HandlerGuard& Guard)
    : QObject(MainWindow), fit_(Fit), canvas_(FindControl(PatternWindow, Control::picCanvas)), guard_(Guard) {
  if (auto* pcl = FindControl<QAbstractButton>(MainWindow, Control::cmdCorrect_PC_CL)) {
    // A tooltip already set on the button is kept.
    if (pcl->toolTip().isEmpty())
      pcl->setToolTip("Fitting of pattern center, sample-to-detector distance and orientation");
    connect(pcl, &QAbstractButton::clicked, this, guard_.Slot(this, &PatternCentreBinding::cmdCorrect_PC_CL_Click));
  }
  if (auto* pc = FindControl<QAbstractButton>(MainWindow, Control::cmdCorrect_PC_CL0)) {
    if (pc->toolTip().isEmpty()) pc->setToolTip("Fitting of patern center; CL and orientation fixed");
    connect(pc, &QAbstractButton::clicked, this, guard_.Slot(this, &PatternCentreBinding::cmdCorrect_PC_CL0_Click));
  }
}

void PatternCentreBinding::Repaint() {
  // A canvas that was not found or is gone is skipped. update() only schedules the painting, which
  // happens once control is back in the event loop.
  if (canvas_) canvas_->update();
}

void PatternCentreBinding::cmdCorrect_PC_CL_Click() {
  fit_.cmdCorrect_PC_CL_Click();
  Repaint();
}

void PatternCentreBinding::cmdCorrect_PC_CL0_Click() {
  fit_.cmdCorrect_PC_CL0_Click();
  Repaint();
}

}  // namespace mirvo::workflow
