// The Qt side of the simulation display and tuning: the buttons and the label of the tuning
// frame frmTune, and the binding that hands the mouse events of "Simulate pattern", the tuning
// buttons, the frame's double-click and the strain-mode options to the SimulationTuning
// controller. Controls are found by their enumerator's object name in the main window
// (core/gui/control_lookup.h, which reports a miss), so the binding needs nothing of the main
// window's class.
//
// Places are the frame's layout positions in twips divided by 15 (pixels at 96 DPI), within
// the frame. Mouse buttons map to 1 left, 2 right, 4 middle, 0 any other. Disabled controls get
// no events, and a double-click on a button counts as a second press.
#pragma once

#include "model/control_names.h"
#include "model/handler_guard.h"
#include "core/simulation_tuning.h"

#include <QFont>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QWidget;

namespace mirvo::core {

// The largest font, no larger than Font and no smaller than 4 points, in which Text fits Width
// pixels; Font itself when the text fits already.
QFont FitFontToWidth(const QFont& Font, const QString& Text, int Width);

// The label under the tuning buttons: its texts (a beam direction with three-digit negative
// indices, the mode texts padded with 27 or 28 blanks) are wider than the label in the usual
// dialog fonts, so each text is drawn in the font that fits, never clipped.
class FittedLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  // The font the current text is drawn in.
  QFont ShownFont() const { return FitFontToWidth(font(), text(), contentsRect().width()); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Fills the frame (object name "frmTune") with the tuning buttons and the label and gives it the
// frame's size; the strain buttons start hidden and disabled, the label empty and hidden.
void BuildTuningFrame(QWidget* frmTune);

class SimulationTuningBinding : public QObject {
  Q_OBJECT
 public:
  // MainWindow holds "cmdPatternSimulation", "frmTune" (filled here when still empty) and the
  // options "optStrainDetType_0..2". PatternCanvas shows the canvas the simulation draws on and
  // is told after every handler; Guard runs the handlers.
  SimulationTuningBinding(QWidget* MainWindow, SimulationTuning& Tuning, const HandlerGuard& Guard,
                          CanvasView& PatternCanvas);
  ~SimulationTuningBinding() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Target { Simulate, Step, LeftRight, UpDown, ZRotation, CameraLength, Epsilon, Frame };
  struct Watched {
    QPointer<QWidget> widget;
    Target target;
    int index;
  };
  void Watch(Control control, Target target, int index = 0);
  void Run(const std::function<void()>& handler);
  void Press(const Watched& w, int button);
  void Release(const Watched& w, int button);

  QPointer<QWidget> main_;
  SimulationTuning& tuning_;
  const HandlerGuard& guard_;
  CanvasView& canvasView_;
  std::vector<Watched> watched_;
};

}  // namespace mirvo::core
