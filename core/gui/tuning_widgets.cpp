/*
 * Creates the tuning buttons and routes mouse events on them to the handlers of SimulationTuning.
 * The binding first builds the frame's content if it is not there yet, then looks up each control
 * and records it in watched_ with a target and an index. From then on eventFilter finds the record
 * of the widget hit, Press or Release picks the handler, and Run calls it through the guard and
 * notifies the canvas. The object names given to the buttons must match the control names, since
 * the lookup goes by them.
 */
#include "core/gui/tuning_widgets.h"

#include "core/gui/control_lookup.h"
#include "core/gui/mouse_codes.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <string>

namespace mirvo::core {

namespace {

// A twip is 1/1440 inch, which makes 15 to a pixel at 96 dpi. The division drops the remainder: a
// left of 1400 becomes pixel 93.
QRect Twips(int left, int top, int width, int height) { return QRect(left / 15, top / 15, width / 15, height / 15); }

QPushButton* MakeButton(QWidget* frame, const char* name, const QString& caption, const char* tooltip, QRect place) {
  auto* b = new QPushButton(caption, frame);
  b->setObjectName(name);
  if (tooltip) b->setToolTip(tooltip);
  b->setGeometry(place);
  // Clicking the button leaves the keyboard focus where it was.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

}  // namespace

// Shrinks in half-point steps until the text fits: from 9 points, a text that needs 7.6 ends at
// 7.5. It stops at 4 points, so a very long text can still be too wide. A font sized in pixels
// reports no point size; it is returned unchanged if it fits, and otherwise shrinks from 8 points.
QFont FitFontToWidth(const QFont& Font, const QString& Text, int Width) {
  QFont fitted = Font;
  double points = Font.pointSizeF() > 0 ? Font.pointSizeF() : 8.0;
  while (points > 4.0 && QFontMetricsF(fitted).horizontalAdvance(Text) > Width) {
    points -= 0.5;
    fitted.setPointSizeF(points);
  }
  return fitted;
}

// Draws through the style with the label's own alignment, palette and enabled state, so only the
// font differs from a plain label's text.
void FittedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(ShownFont());
  style()->drawItemText(&painter, contentsRect(), alignment(), palette(), isEnabled(), text(), foregroundRole());
}

void BuildTuningFrame(QWidget* frame) {
  frame->setFixedSize(1935 / 15, 2655 / 15);
  MakeButton(frame, "cmdTuneCL", "C. L.", "Modification of camera length", Twips(120, 240, 735, 360));
  MakeButton(frame, "cmdTuneStepSize", "21", "Step Size", Twips(1400, 720, 360, 315));
  // The four arrows and the rotation button form a cross, the rotation button in the middle.
  MakeButton(frame, "cmdTuneUpDown_0", QString::fromUtf8("\u25B2"), "Moves the simulated pattern up",
             Twips(735, 720, 480, 495));
  MakeButton(frame, "cmdTuneLeftRight_0", QString::fromUtf8("\u25C0"), "Moves the simulated pattern left",
             Twips(240, 1200, 495, 495));
  MakeButton(frame, "cmdTuneZRotation", QString::fromUtf8("\u21BB"), "Rotates the simulated pattern",
             Twips(735, 1200, 495, 495));
  MakeButton(frame, "cmdTuneLeftRight_1", QString::fromUtf8("\u25B6"), "Moves the simulated pattern right",
             Twips(1200, 1200, 480, 495));
  MakeButton(frame, "cmdTuneUpDown_1", QString::fromUtf8("\u25BC"), "Moves the simulated pattern down",
             Twips(735, 1680, 495, 495));
  MakeButton(frame, "cmdMarkSimLines", "M", "Marks points based on simulated lines", Twips(240, 1845, 315, 315));
  static constexpr const char* kComponents[6] = {"11", "22", "33", "23", "13", "12"};
  // Laid out like the upper triangle of a matrix, 11, 22 and 33 descending to the right. The step
  // of 120 twips is 8 pixels and a button is 9 wide, so neighbours overlap by one pixel.
  static constexpr int kPlaces[6][2] = {{1320, 1800}, {1440, 1920}, {1560, 2040},
                                        {1560, 1920}, {1560, 1800}, {1440, 1800}};
  for (int i = 0; i < 6; ++i) {
    const std::string name = "cmdTuneEpsilon_" + std::to_string(i);
    const std::string tip =
        std::string("Simulation of strain (CCS) or stress (PSts) - ") + kComponents[i] + " component";
    auto* b = MakeButton(frame, name.c_str(), QString(), tip.c_str(), Twips(kPlaces[i][0], kPlaces[i][1], 135, 135));
    b->setVisible(false);
    b->setEnabled(false);
  }
  auto* label = new FittedLabel(frame);
  label->setObjectName("lblCurrentParam");
  label->setGeometry(Twips(120, 2280, 1695, 255));
  label->setVisible(false);
}

SimulationTuningBinding::SimulationTuningBinding(QWidget* MainWindow, SimulationTuning& Tuning,
                                                 const HandlerGuard& Guard, CanvasView& PatternCanvas)
    : main_(MainWindow), tuning_(Tuning), guard_(Guard), canvasView_(PatternCanvas) {
  tuning_.SetDecimalSign(QLocale().decimalPoint().at(0).toLatin1());
  QWidget* frame = FindControl(MainWindow, Control::frmTune);
  // The camera length button serves as the sign that the content exists; building it twice would
  // give two widgets the same name.
  if (frame && !frame->findChild<QWidget*>(ControlObjectName(Control::cmdTuneCL))) BuildTuningFrame(frame);
  Watch(Control::cmdPatternSimulation, Target::Simulate);
  Watch(Control::cmdTuneStepSize, Target::Step);
  for (int i = 0; i < 2; ++i) Watch(ArrayMember(Control::cmdTuneLeftRight_0, i), Target::LeftRight, i);
  for (int i = 0; i < 2; ++i) Watch(ArrayMember(Control::cmdTuneUpDown_0, i), Target::UpDown, i);
  Watch(Control::cmdTuneZRotation, Target::ZRotation);
  Watch(Control::cmdTuneCL, Target::CameraLength);
  for (int i = 0; i < 6; ++i) Watch(ArrayMember(Control::cmdTuneEpsilon_0, i), Target::Epsilon, i);
  Watch(Control::frmTune, Target::Frame);
  // This button and the options below use clicked, as their handlers take no mouse button;
  // keyboard activation reaches them as well.
  if (auto* mark = FindControl<QAbstractButton>(MainWindow, Control::cmdMarkSimLines))
    connect(mark, &QAbstractButton::clicked, this, [this] { Run([this] { tuning_.cmdMarkSimLines_Click(); }); });
  for (int i = 0; i < 3; ++i)
    if (auto* option = FindControl<QAbstractButton>(MainWindow, ArrayMember(Control::optStrainDetType_0, i))) {
      // An option that is already checked sends no click, so its choice is passed on here. The
      // call bypasses Run and leaves the canvas alone.
      if (option->isChecked()) tuning_.optStrainDetType_Click(i);
      connect(option, &QAbstractButton::clicked, this,
              [this, i] { Run([this, i] { tuning_.optStrainDetType_Click(i); }); });
    }
}

SimulationTuningBinding::~SimulationTuningBinding() {
  for (auto& w : watched_)
    if (w.widget) w.widget->removeEventFilter(this);
}

void SimulationTuningBinding::Watch(Control control, Target target, int index) {
  QWidget* widget = FindControl(main_, control);
  if (!widget) return;  // reported: nothing to bind
  widget->installEventFilter(this);
  watched_.push_back({widget, target, index});
}

// The canvas is notified after each handler, whether or not it changed anything, so a handler run
// this way need not do it.
void SimulationTuningBinding::Run(const std::function<void()>& handler) {
  guard_.Run(handler);
  canvasView_.CanvasChanged();
}

void SimulationTuningBinding::Press(const Watched& w, int b) {
  switch (w.target) {
    case Target::Simulate:
      Run([&] { tuning_.cmdPatternSimulation_MouseDown(b, 0, 0, 0); });
      break;
    case Target::Step:
      Run([&] { tuning_.cmdTuneStepSize_MouseDown(b, 0, 0, 0); });
      break;
    case Target::LeftRight:
      Run([&] { tuning_.cmdTuneLeftRight_MouseDown(w.index, b, 0, 0, 0); });
      break;
    case Target::UpDown:
      Run([&] { tuning_.cmdTuneUpDown_MouseDown(w.index, b, 0, 0, 0); });
      break;
    case Target::ZRotation:
      Run([&] { tuning_.cmdTuneZRotation_MouseDown(b, 0, 0, 0); });
      break;
    case Target::CameraLength:
      Run([&] { tuning_.cmdTuneCL_MouseDown(b, 0, 0, 0); });
      break;
    case Target::Epsilon:
      Run([&] { tuning_.cmdTuneEpsilon_MouseDown(w.index, b, 0, 0, 0); });
      break;
    case Target::Frame:
      break;
  }
}

// Only these two targets have a release handler; for the others the press is the whole action.
void SimulationTuningBinding::Release(const Watched& w, int b) {
  if (w.target == Target::Simulate) Run([&] { tuning_.cmdPatternSimulation_MouseUp(b, 0, 0, 0); });
  if (w.target == Target::Epsilon) Run([&] { tuning_.cmdTuneEpsilon_MouseUp(w.index, b, 0, 0, 0); });
}

bool SimulationTuningBinding::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return false;
  for (const Watched& w : watched_) {
    if (w.widget != watched) continue;
    // An event filter also sees mouse events sent to a disabled widget, so without this check its
    // handler would run. Returning true ends the event here.
    if (!w.widget->isEnabled()) return true;
    const int button = MouseButtonCode(static_cast<QMouseEvent*>(event)->button());
    // The frame reacts to a double click alone; its other mouse events pass through untouched.
    if (w.target == Target::Frame) {
      if (type == QEvent::MouseButtonDblClick) Run([this] { tuning_.frmTune_DblClick(); });
      return false;
    }
    if (type == QEvent::MouseButtonRelease) {
      Release(w, button);
    } else {
      // A double click counts as a press: Qt sends press, release, double click, release for two
      // quick clicks, and the second would otherwise be lost.
      Press(w, button);
    }
    return false;  // the button still shows itself pressed
  }
  return false;
}

}  // namespace mirvo::core
