// The Qt side of the pattern-centre fit: the main window's "PCL" (cmdCorrect_PC_CL) and "PC"
// (cmdCorrect_PC_CL0) handed to the PatternCentreFit controller, and the pattern window's canvas
// (picCanvas) repainted after each, since the fit redraws the simulation or the marks into the
// canvas's retained image. Controls are found by object name, so the binding needs nothing of
// the windows' classes.
#pragma once

#include "model/handler_guard.h"
#include "workflow/pc_cl_fit.h"

#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace mirvo::workflow {

class PatternCentreBinding : public QObject {
  Q_OBJECT
 public:
  // MainWindow holds the two buttons, PatternWindow the canvas (either may lack them; a missing
  // control is simply not served). Guard runs the steps.
  PatternCentreBinding(QWidget* MainWindow, QWidget* PatternWindow, PatternCentreFit& Fit, const HandlerGuard& Guard);

 private slots:
  void cmdCorrect_PC_CL_Click();
  void cmdCorrect_PC_CL0_Click();

 private:
  void Repaint();

  PatternCentreFit& fit_;
  QPointer<QWidget> canvas_;
  const HandlerGuard& guard_;
};

}  // namespace mirvo::workflow
